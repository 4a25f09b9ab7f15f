// Arbitrary text as the session description a talker sends with its lock,
// through the parser and both media descriptions Mirrat builds from it.
#include <cstdint>
#include <string_view>

#include "plugins/relay_source/relay_sdp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const sdp_record sdp = parse_relay_sdp(std::string_view(reinterpret_cast<const char*>(data), size));
  if (sdp.media.size() > 2) __builtin_trap();
  audio_description_of(sdp);
  video_description_of(sdp);
  return 0;
}
