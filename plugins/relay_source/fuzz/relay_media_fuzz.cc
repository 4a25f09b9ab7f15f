// Arbitrary bytes as a relay media message handed to Mirrat, through every
// reader and the frame assembler, so a read past the input shows.
#include <cstddef>
#include <cstdint>

#include "plugins/relay_source/frame_assembler.h"
#include "plugins/relay_source/relay_media.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static frame_assembler h264(64 * 64 * 8, true);
  static frame_assembler other(16 * 16 * 8, false);
  const auto message = split_relay_media(data, static_cast<unsigned>(size));
  if (!message) return 0;
  volatile std::uint32_t sink = 0;
  if (const auto audio = read_audio_frames(*message)) {
    for (auto frame : audio->frames) {
      for (std::uint8_t b : frame) sink = sink + b;
    }
  }
  if (const auto fragment = read_video_fragment(*message)) {
    for (frame_assembler* a : {&h264, &other}) {
      if (const auto frame = a->add(fragment->time_stamp, fragment->bytes, fragment->last)) {
        for (std::uint8_t b : *frame) sink = sink + b;
      }
    }
  }
  if (const auto info = read_video_info(*message)) sink = sink + static_cast<std::uint32_t>(info->width);
  return 0;
}
