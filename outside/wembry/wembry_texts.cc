/*
 * Cuts the adapter's texts into their fields, working from left to right on string views and
 * copying the pieces into strings at the end. Each of the three parsers fills a local result or
 * checks all its fields first and writes to out only on success, so a refused text leaves the
 * caller's value as it was.
 */
#include "outside/wembry/wembry_texts.h"

#include <strings.h>

#include <charconv>

namespace {

// The text before the first separator; the rest after it is left in text.
std::string_view take_until(std::string_view& text, char separator, bool* found) {
  // Without a separator the whole text is the piece and nothing is left: "a#b" gives "a" and
  // leaves "b", then gives "b" with found false.
  const std::size_t at = text.find(separator);
  *found = at != std::string_view::npos;
  const std::string_view piece = text.substr(0, at);
  text = *found ? text.substr(at + 1) : std::string_view();
  return piece;
}

bool parse_number(std::string_view text, unsigned limit, unsigned* out) {
  if (text.empty()) return false;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing characters such as "554x"; signs, spaces and values too big for
  // unsigned fail as well.
  if (error != std::errc() || end != text.data() + text.size() || value > limit) return false;
  *out = value;
  return true;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

bool parse_access_text(std::string_view text, wembry_access* out) {
  bool found = false;
  // The first two fields must be present, but their values are not looked at. Keys and agent may
  // be empty as long as all four separators are there.
  for (int i = 0; i < 2; ++i) {
    take_until(text, '#', &found);
    if (!found) return false;
  }
  const std::string_view key1 = take_until(text, '#', &found);
  if (!found) return false;
  const std::string_view key2 = take_until(text, '#', &found);
  if (!found) return false;
  *out = wembry_access{std::string(key1), std::string(key2), std::string(text)};
  return true;
}

bool parse_open_text(std::string_view text, wembry_open* out) {
  bool found = false;
  unsigned timeout = 0;
  // A missing ";" is accepted here: "5000" alone gives an empty driver, which is enough for plain
  // RTSP but makes load_tls_driver fail.
  if (!parse_number(take_until(text, ';', &found), kMaxReceiveTimeoutMs, &timeout)) return false;
  wembry_open parsed;
  parsed.receive_timeout_ms = static_cast<int>(timeout);
  parsed.driver = std::string(take_until(text, ';', &found));
  parsed.driver_settings = std::string(text);
  *out = std::move(parsed);
  return true;
}

bool parse_target(std::string_view url, wembry_target* out) {
  wembry_target target;
  std::string_view rest;
  if (starts_with_nocase(url, "rtsps://")) {
    target.tls = true;
    rest = url.substr(8);
  } else if (starts_with_nocase(url, "rtsp://")) {
    rest = url.substr(7);
  } else {
    return false;
  }
  // Cut first, so that an "@" or ":" in the path or query is not taken for part of the server's
  // address.
  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  const std::string_view tail = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  // The last "@" counts, so a password may contain one: "u:p@q@cam" has the host "cam".
  const std::size_t at = authority.rfind('@');
  target.has_credentials = at != std::string_view::npos;
  std::string_view host_port = target.has_credentials ? authority.substr(at + 1) : authority;

  std::string_view port_text;
  if (!host_port.empty() && host_port.front() == '[') {
    const std::size_t close = host_port.find(']');
    if (close == std::string_view::npos) return false;
    // For "[::1]:8554" close is 4, so the host is "::1" and the port text "8554".
    target.host = std::string(host_port.substr(1, close - 1));
    const std::string_view after = host_port.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port_text = after.substr(1);
    }
  } else {
    // An IPv6 address without brackets fails: "fe80::1" splits into "fe80" and ":1", which is no
    // number.
    const std::size_t colon = host_port.find(':');
    target.host = std::string(host_port.substr(0, colon));
    if (colon != std::string_view::npos) port_text = host_port.substr(colon + 1);
  }
  if (target.host.empty()) return false;
  unsigned port = target.tls ? kRtspsPort : kRtspPort;
  // An empty port, as in "cam:", keeps the default; 0 is refused.
  if (!port_text.empty() && (!parse_number(port_text, 65535, &port) || port == 0)) return false;
  target.port = static_cast<int>(port);
  target.client_url = "rtsp://" + std::string(authority) + std::string(tail);
  *out = std::move(target);
  return true;
}
