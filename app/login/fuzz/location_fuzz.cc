// The header block of a 302 answer from the service: the Location found in
// it is one line without its blanks, and the same-host check never throws.
#include <cstdint>
#include <string_view>

#include "app/login/redirect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view block(reinterpret_cast<const char*>(data), size);
  if (const auto location = FindLocation(block)) {
    if (location->empty() || location->find_first_of("\r\n") != std::string::npos) __builtin_trap();
    if (location->front() == ' ' || location->back() == ' ') __builtin_trap();
    (void)SameHost("https://127.0.0.1:41443/", *location);
  }
  return 0;
}
