// The SPS parser over arbitrary NAL payloads, reusing one context so
// earlier sets stay in their slots as they do in a player.
#include <cstddef>
#include <cstdint>

#include "streaming/base/h264_sps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tSpsContext ctx{};
  int w = 0, h = 0;
  std::uint8_t refs = 0;
  const int status = ParseH264SpsNal(&ctx, data, size, &w, &h, &refs);
  if ((status == 0 || status == 3) && (w <= 0 || h <= 0 || w > 65536 || h > 131072)) __builtin_trap();
  return 0;
}
