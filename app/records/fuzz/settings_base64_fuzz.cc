// Decoding a remembered-password text of any bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/records/settings.h"

// Feeds arbitrary bytes to the Base64 decoder and aborts when the output outgrows three bytes per
// four characters, plus one.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string bytes = Base64Decode(text);
  if (bytes.size() > size * 3 / 4 + 1) std::abort();
  return 0;
}
