// The readers of the video renderer over arbitrary bytes: a format block of
// either video format type, the video-size command and the mirror options.
#include <cstddef>
#include <cstdint>

#include "platform/media/guids.h"
#include "plugins/video_renderer/video_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velloc::video_header header;
  if (velloc::read_video_format(FORMAT_VideoInfo, data, size, &header) == velloc::format_status::ok &&
      !velloc::valid_video_size(header.width, header.height))
    __builtin_trap();
  velloc::read_video_format(FORMAT_VideoInfo2, data, size, &header);
  const velloc::video_size_command c = velloc::read_video_size(data, size);
  (void)c;
  velloc::read_mirror_options(data, size);
  return 0;
}
