// Where the discovery request of a log-in goes, worked out from the
// discovery-server address the user typed. A pure function, so every kind
// of address is tested without a network.
#pragma once

#include <string>

#include "platform/core/cstring.h"

// The port of the discovery web service, for addresses that name none.
inline constexpr char kDiscoveryPort[] = "41443";
// Put in front of a host name that begins with "www.".
inline constexpr char kDiscoveryHostPrefix[] = "discovery.";

struct DiscoveryTarget {
  enum Kind {
    kInvalid,  // nothing can be asked at this address
    kNumeric,  // a numeric address: host and port
    kUrl,      // a URL: url
  };
  Kind kind = kInvalid;
  std::string host;
  std::string port;
  std::string url;
};

// Blanks around the address are dropped first. A numeric address is asked
// on port 41443, or on the port it names
// ("10.1.2.3:8443"). A text with "://" is taken as the service's URL as it
// stands. Anything else is a host name, asked at "http://", the name (with
// the prefix above when it begins with "www."), ":41443" unless the name
// carries its own port, and "/api/api.svc". Every result must split as a
// URL of the web layer; blanks, control characters, empty hosts and bad
// ports give kInvalid.
DiscoveryTarget MakeDiscoveryTarget(const CString& address);
