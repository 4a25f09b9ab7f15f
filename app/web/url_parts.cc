/*
 * Cuts an http or https URL into host, port and path. SplitUrl checks the characters and the
 * scheme, which sets the default port, then drops the fragment and passes the part before the path
 * to SplitAuthority, which uses ParsePort. The result is built in a local copy, so a refused URL
 * leaves the caller with an empty UrlParts.
 */
#include "app/web/url_parts.h"

#include <algorithm>
#include <cctype>

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool ParsePort(std::string_view text, int& port) {
  // Five digits give at most 99999, so the sum cannot overflow an int before the range check.
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

// Splits "host[:port]" (host possibly "[v6]") into its parts.
bool SplitAuthority(std::string_view authority, UrlParts& parts) {
  // The last "@" ends the user part, so "a@b@host" gives "host".
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
  } else {
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
  }
  if (host.empty() || host.find_first_of("[]@/") != std::string_view::npos) return false;
  // An empty port, as in "host:", keeps the default that SplitUrl put into parts.port.
  if (!port.empty() && !ParsePort(port, parts.port)) return false;
  parts.host.assign(host);
  return true;
}

}  // namespace

bool SplitUrl(std::string_view url, UrlParts& parts) {
  parts = UrlParts();
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and be refused as
  // control characters.
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; })) {
    return false;
  }
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return false;
  const std::string_view scheme = url.substr(0, scheme_end);
  int default_port = 0;
  if (EqualsNoCase(scheme, "https")) {
    default_port = 443;
  } else if (EqualsNoCase(scheme, "http")) {
    default_port = 80;
  } else {
    return false;
  }
  std::string_view rest = url.substr(scheme_end + 3);
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) rest = rest.substr(0, hash);
  const std::size_t path_start = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, path_start);
  UrlParts split;
  split.port = default_port;
  if (!SplitAuthority(authority, split)) return false;
  if (path_start != std::string_view::npos) split.path.assign(rest.substr(path_start));
  if (split.path.empty() || split.path.front() != '/') split.path.insert(0, "/");
  parts = std::move(split);
  return true;
}
