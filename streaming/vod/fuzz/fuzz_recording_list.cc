// The recording-list service's two replies over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "streaming/vod/recording_list.h"

// The input becomes one string by its length, so zero bytes inside it don't end it early. The
// three parsers read that same text and their results are ignored.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<QWVODSESION::tVodFileEntry> list;
  QWVODSESION::ParseRecordingList(text, 0, &list);
  std::string start;
  QWVODSESION::ParseRecordStart(text, &start);
  std::time_t t = 0;
  QWVODSESION::ReadServiceTime(text, &t);
  return 0;
}
