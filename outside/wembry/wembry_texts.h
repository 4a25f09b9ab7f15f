// The texts the adapter source hands to the outside RTSP library, parsed:
// the access text, the open text and the source URL.
#pragma once

#include <string>
#include <string_view>

// "2#2#<key1>#<key2>#<agent>": the two authentication keys and the agent
// text (which keeps any further "#").
struct wembry_access {
  std::string key1;
  std::string key2;
  std::string agent;
};
bool parse_access_text(std::string_view text, wembry_access* out);

// "<receive time-out ms>;<configuration text>", the configuration text
// being "<TLS driver module>;<driver settings>" (";" alone for plain RTSP).
struct wembry_open {
  int receive_timeout_ms = 0;
  std::string driver;
  std::string driver_settings;
};
// The longest receive time-out taken: a day.
constexpr unsigned kMaxReceiveTimeoutMs = 24u * 3600u * 1000u;
bool parse_open_text(std::string_view text, wembry_open* out);

// "rtsp://[user[:password]@]host[:port][/path...]", or "rtsps://" for RTSP
// over TLS; host may be a bracketed IPv6 address.
struct wembry_target {
  bool tls = false;
  std::string host;  // without brackets
  int port = 0;      // 554, or 322 for rtsps, when the URL names none
  bool has_credentials = false;
  std::string client_url;  // the same URL with scheme "rtsp", for the RTSP client
};
constexpr int kRtspPort = 554;
constexpr int kRtspsPort = 322;
bool parse_target(std::string_view url, wembry_target* out);
