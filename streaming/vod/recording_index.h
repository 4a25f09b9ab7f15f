// The index of a recording (".iti"): big-endian boxes (4-byte size that
// counts the 8-byte head, 4-character type). The reader walks: the first
// "free" box (a container), inside it "dura" (the duration), then "ptrc",
// whose child boxes run to the end of the file: "ptvi" (video description),
// "ptso" (audio description) and "ptme" (key-frame table).
//
// A pure parser over the bytes of the whole file; every size is checked
// against the bytes there are before anything is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QWVODSESION {

struct tKeyEntry {
  std::uint32_t time;      // milliseconds
  std::uint32_t position;  // of the key frame's record in the data file
};

struct tRecordingIndex {
  std::uint32_t duration = 0;  // milliseconds
  bool has_video = false;      // an H.264 description ("avc1"/"264b")
  int width = 0;
  int height = 0;
  std::uint32_t profile_idc = 0;
  std::uint32_t level_idc = 0;
  std::string sprop;       // sprop-parameter-sets text
  bool has_audio = false;  // an "mp4a" description
  int channels = 0;
  int bitrate = 0;
  std::vector<tKeyEntry> keys;  // ascending time
};

// A child payload larger than this is outside the format.
constexpr std::size_t kMaxIndexPayload = 131072;

enum class IndexResult {
  kOk,         // read to the end (or nothing to read: no "free", "dura" or "ptrc")
  kTruncated,  // a box runs past the end of the file: what was read before stays
  kMalformed,  // a box shorter than its head or a payload over kMaxIndexPayload
};

IndexResult ParseRecordingIndex(const std::uint8_t* data, std::size_t size, tRecordingIndex* out);

// The 9-byte head of a data-file (".itd") record.
struct tRecordHead {
  char kind = 0;  // 'I' key frame, 'P' other video, 'A' audio; others count as video
  std::uint32_t timestamp = 0;
  std::uint32_t length = 0;
};
constexpr std::size_t kRecordHeadSize = 9;
bool ParseRecordHead(const std::uint8_t* data, std::size_t size, tRecordHead* out);

}  // namespace QWVODSESION
