// Decoding arbitrary text into a buffer of a capacity taken from the input.
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t capacity = data[0] % 40;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::uint8_t> out(capacity);
  const std::size_t n = zelbase::hex_decode(text, out.data(), out.size());
  // Two digits make one byte, so 7 characters may yield at most 3 bytes, and the capacity caps
  // that further.
  if (n > capacity || n > text.size() / 2) __builtin_trap();
  const std::string encoded = zelbase::hex_encode(out.data(), n);
  std::vector<std::uint8_t> back(n);
  // The re-encoded text must decode to n bytes again in a buffer with no room to spare.
  if (zelbase::hex_decode(encoded, back.data(), back.size()) != n) __builtin_trap();
  return 0;
}
