// URLs that the service hands out (server URL, one-time-password URL, a
// redirect's Location) split into host, port and path.
#include <cstdint>
#include <string_view>

#include "app/web/url_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  UrlParts parts;
  if (SplitUrl(url, parts)) {
    if (parts.host.empty() || parts.port < 1 || parts.port > 65535) __builtin_trap();
    if (parts.path.empty() || parts.path.front() != '/') __builtin_trap();
    if (parts.host.find_first_of("/@ \r\n") != std::string::npos) __builtin_trap();
  } else if (!parts.host.empty()) {
    __builtin_trap();
  }
  return 0;
}
