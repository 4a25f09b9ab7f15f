// The recording index parser and the record head over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "streaming/vod/recording_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QWVODSESION::tRecordingIndex index;
  QWVODSESION::ParseRecordingIndex(data, size, &index);
  QWVODSESION::tRecordHead head;
  QWVODSESION::ParseRecordHead(data, size, &head);
  return 0;
}
