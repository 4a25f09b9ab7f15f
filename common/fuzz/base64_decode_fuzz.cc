// Decoding arbitrary text into a buffer exactly as large as the limit.
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks a limit from 0 to 63, so 70 gives 6, and the remaining bytes are the
  // text.
  const std::size_t limit = data[0] % 64;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::uint8_t> out(limit);
  const std::size_t n = zelbase::base64_decode(limit, text, out.data());
  if (n > limit) __builtin_trap();
  const std::string encoded = zelbase::base64_encode(out.data(), n);
  std::vector<std::uint8_t> back(n);
  // Decoding the re-encoded bytes with n as the limit must return all n unchanged, whatever the
  // original text looked like.
  if (zelbase::base64_decode(n, encoded, back.data()) != n || back != std::vector<std::uint8_t>(out.begin(), out.begin() + n)) {
    __builtin_trap();
  }
  return 0;
}
