// Splitting a URL that a server or the settings gave into the host, port
// and path of a request. A pure function over text, so every URL from
// outside goes through one checked parser.
#pragma once

#include <string>
#include <string_view>

struct UrlParts {
  std::string host;
  int port = 0;
  std::string path;  // path and query as written, "/" when the URL has none
};

// "scheme://[user[:password]@]host[:port][/path][?query][#fragment]", the
// scheme "http" or "https" in any case (port 80 or 443 by default); an IPv6
// host is written in brackets and kept without them. The user part and the
// fragment are dropped. Returns false (and leaves the host empty) for
// anything else: no scheme, another scheme, an empty host, a port that is
// not a number from 1 to 65535, or control characters and blanks.
bool SplitUrl(std::string_view url, UrlParts& parts);
