// Arbitrary bytes as the video-size announcement of a message 113, of both
// kinds and in both length orders (Tellan's kind '1' as it arrives,
// Mirrat's kind '0' as the engine hands it on): a read past the input
// shows under the sanitizers.
#include <cstdint>

#include "common/relay/relay_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (relay::length_order order : {relay::length_order::network, relay::length_order::host}) {
    for (char kind : {'0', '1'}) {
      if (const auto change = relay::parse_video_size_change({data, size}, kind, order)) {
        volatile std::uint32_t sink = static_cast<std::uint32_t>(change->width) +
                                      static_cast<std::uint32_t>(change->height) +
                                      static_cast<std::uint32_t>(change->rotation) + change->rtp_time;
        (void)sink;
      }
    }
  }
  return 0;
}
