// Stream descriptions from outside: a stream_format block and codec
// configurations of any bytes must build a type or none, never read past
// what they were given.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "plugins/source_media_types/media_type_builders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int selector = data[0];
  const std::vector<std::uint8_t> rest(data + 1, data + size);
  CMediaType mt;

  stream_format format{};
  std::memcpy(&format, rest.data(), std::min(rest.size(), sizeof format));
  make_adapter_media_type(format, &mt);

  video_description video;
  video.codec_type = 2 + selector % 4;
  video.width = 176;
  video.height = 144;
  video.frame_rate = selector;
  video.config = rest.data();
  video.config_length = rest.size();
  make_video_media_type(video, &mt, selector & 0x80 ? description_source::relay : description_source::rtsp);

  audio_description audio;
  audio.codec_type = 8 + selector % 9;
  audio.sample_rate = 8000 * (1 + selector % 12);
  audio.channels = 1 + selector % 8;
  audio.config = rest.data();
  audio.config_length = rest.size();
  REFERENCE_TIME duration = 0;
  make_audio_media_type(audio, &mt, selector & 0x80 ? description_source::relay : description_source::rtsp, &duration);
  return 0;
}
