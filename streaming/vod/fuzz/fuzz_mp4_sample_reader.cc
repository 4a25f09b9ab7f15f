// Opens the input as an MP4 file, describes it, builds its session
// description and reads every sample of both tracks (bounded).
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "streaming/vod/mp4_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  av_log_set_level(AV_LOG_QUIET);
  QWVODSESION::CMP4File file;
  if (file.OpenMemory(data, size) != 0) return 0;
  file.video().in_use = 1;
  file.audio().in_use = 1;
  file.BuildSdp(0, 0);
  std::vector<std::uint8_t> buffer;
  QWVODSESION::tMp4Sample sample;
  for (QWVODSESION::tTrackInfo* t : {&file.video(), &file.audio()}) {
    for (std::uint32_t n = 1; n <= 2000 && file.ReadSample(t->track_id, n, &buffer, &sample); ++n) {
    }
    std::uint32_t id = 0;
    file.GetSampleIdFromTime(1000, t->track_id, &id);
  }
  file.BuildSdp(500, 1000);
  file.ReadSample(file.video().track_id, 1, &buffer, &sample);
  return 0;
}
