// Arbitrary bytes as a relay media message handed to Mirrat, read as Mirrat
// reads it (the shared relay reader, length in host order) and the video
// fragments joined by the frame assembler, so a read past the input or a
// frame past its buffer shows.
#include <cstddef>
#include <cstdint>

#include "common/relay/relay_parser.h"
#include "plugins/relay_source/frame_assembler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static frame_assembler h264(64 * 64 * 8, true);
  static frame_assembler other(16 * 16 * 8, false);
  relay::parsed_message message;
  if (relay::parse_relay_message({data, size}, relay::length_order::host, message) != relay::parse_status::ok) return 0;
  if (message.type != relay::KVR_MSG_MEDIA_39 || message.frames.empty()) return 0;
  volatile std::uint32_t sink = 0;
  for (frame_assembler* a : {&h264, &other}) {
    if (const auto frame = a->add(message.time_stamp, message.frames.front(), message.flag != 0)) {
      for (std::uint8_t b : *frame) sink = sink + b;
    }
  }
  return 0;
}
