#include "app/login/discovery_target.h"

#include <cctype>
#include <charconv>

#include "app/records/identifiers.h"
#include "app/web/url_parts.h"

namespace {

// "1..65535" and nothing else.
bool IsPort(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return !text.empty() && result.ec == std::errc() && result.ptr == end && value >= 1 && value <= 65535 &&
         text[0] != '+' && text[0] != '-';
}

// A URL that names no path ("https://host", "https://host:port/") means
// the service's web API at that server.
DiscoveryTarget UrlTarget(const std::string& url) {
  UrlParts parts;
  if (!SplitUrl(url, parts)) return {};
  DiscoveryTarget target;
  target.kind = DiscoveryTarget::kUrl;
  target.url = url;
  if (parts.path == "/") {
    if (target.url.back() == '/') target.url.pop_back();
    target.url += "/api/api.svc";
  }
  return target;
}

// Blanks and tabs around the typed text are not part of the address.
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Letters, digits, '-', '.' and '_': a host name and nothing that would
// turn the rest of the text into a path, a query or a user part.
bool IsHostName(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!std::isalnum(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

}  // namespace

DiscoveryTarget MakeDiscoveryTarget(const CString& address) {
  const std::string text = Trimmed(address.str());
  if (text.empty()) return {};
  if (IsIPAddress(CString(text))) return {DiscoveryTarget::kNumeric, text, kDiscoveryPort, {}};
  if (text.find("://") != std::string::npos) return UrlTarget(text);

  const std::size_t colon = text.rfind(':');
  const bool has_port = colon != std::string::npos;
  if (has_port) {
    const std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (!IsPort(port)) return {};
    if (IsIPAddress(CString(host))) return {DiscoveryTarget::kNumeric, host, port, {}};
  }
  if (!IsHostName(has_port ? text.substr(0, colon) : text)) return {};
  std::string url = "http://";
  if (text.compare(0, 4, "www.") == 0) url += kDiscoveryHostPrefix;
  url += text;
  if (!has_port) url += std::string(":") + kDiscoveryPort;
  url += "/api/api.svc";
  return UrlTarget(url);
}
