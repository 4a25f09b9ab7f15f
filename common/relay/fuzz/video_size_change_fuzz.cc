// Arbitrary bytes as the video-size announcement Tellan reads from the
// relay: a read past the input shows under the sanitizers.
#include <cstdint>

#include "common/relay/relay_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const auto change = relay::parse_video_size_change({data, size})) {
    volatile std::uint32_t sink = static_cast<std::uint32_t>(change->width) +
                                  static_cast<std::uint32_t>(change->height) +
                                  static_cast<std::uint32_t>(change->rotation);
    (void)sink;
  }
  return 0;
}
