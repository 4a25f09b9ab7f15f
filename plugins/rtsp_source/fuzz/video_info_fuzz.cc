// Arbitrary bytes as the video-size announcement Tellan reads from the
// relay: a read past the input shows under the sanitizers.
#include <cstdint>

#include "plugins/rtsp_source/tellan_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const auto change = parse_video_info(data, size)) {
    volatile std::uint32_t sink = static_cast<std::uint32_t>(change->width) +
                                  static_cast<std::uint32_t>(change->height) +
                                  static_cast<std::uint32_t>(change->rotation);
    (void)sink;
  }
  return 0;
}
