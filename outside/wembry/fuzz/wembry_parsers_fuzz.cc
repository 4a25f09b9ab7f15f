// Every text the library takes from the adapter, and the RTSP client's
// media descriptions, from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "outside/tls_driver/tls_settings.h"
#include "outside/wembry/wembry_texts.h"
#include "outside/wembry/wembry_tracks.h"

// Runs one input through the access, open and target parsers, then lays the same bytes over the
// audio and video descriptions; results are not compared, so only a crash or sanitizer report is a
// finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  wembry_access access;
  parse_access_text(text, &access);
  wembry_open open;
  if (parse_open_text(text, &open)) parse_tls_settings(open.driver_settings);
  wembry_target target;
  parse_target(text, &target);

  stream_format format{};
  tAudioMediaInfo audio{};
  // A short input leaves the tail of the structure zero; a long one is cut at its size.
  std::memcpy(&audio, data, std::min(size, sizeof audio));
  audio_track_format(audio, &format);
  tVideoMediaInfo video{};
  std::memcpy(&video, data, std::min(size, sizeof video));
  video_track_format(video, &format);
  return 0;
}
