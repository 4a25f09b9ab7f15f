// Test fixture: damaged and unusual MP4 files for the VOD tests, made from
// one second of ffmpeg output (see test_media.h) and written to a folder.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "streaming/vod/tests/test_media.h"

namespace QWVODSESION::testing_support {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the server may do with a file: refuse it, play it, or either.
enum class Expect { kRefused, kPlayed, kEither };

struct HostileFile {
  const char* name;
  Expect expect;
};

inline constexpr HostileFile kHostileFiles[] = {
    {"empty.mp4", Expect::kRefused},
    {"garbage.mp4", Expect::kRefused},
    {"cut_index.mp4", Expect::kRefused},          // the index is lost with the second half
    {"cut_after_index.mp4", Expect::kEither},     // the index names samples past the end
    {"fragmented.mp4", Expect::kEither},
    {"moov_last.mp4", Expect::kPlayed},
    {"huge_sample.mp4", Expect::kEither},         // one sample far beyond the file
    {"huge_fixed_size.mp4", Expect::kEither},     // one size for all, far beyond the file
};

// Writes the files of kHostileFiles and "good.mp4" to `folder`; false
// when ffmpeg could not make the media.
inline bool WriteHostileFiles(const std::string& folder) {
  const std::string kShort =
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -f lavfi -i sine=frequency=440:duration=1 "
      "-c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p -c:a aac -ac 1 ";
  const std::string front = Make("hostile_front.mp4", kShort + "-movflags +faststart");
  const std::string back = Make("hostile_back.mp4", kShort);
  const std::string frag = Make("hostile_frag.mp4", kShort + "-movflags frag_keyframe+empty_moov");
  if (front.empty() || back.empty() || frag.empty()) return false;
  auto put = [&](const char* name, const std::string& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
  };
  const std::string whole_front = ReadAll(front), whole_back = ReadAll(back);
  put("empty.mp4", "");
  put("good.mp4", whole_front);
  put("moov_last.mp4", whole_back);
  put("fragmented.mp4", ReadAll(frag));
  put("cut_after_index.mp4", whole_front.substr(0, whole_front.size() / 2));
  put("cut_index.mp4", whole_back.substr(0, whole_back.size() / 2));
  put("garbage.mp4", std::string(4096, '\x5a'));
  // The sample-size box: head, version and flags, the size of every
  // sample (0: each has its own), the count, then the sizes.
  const std::size_t stsz = whole_front.find("stsz");
  if (stsz == std::string::npos || stsz + 24 > whole_front.size()) return false;
  std::string huge = whole_front;
  huge.replace(stsz + 16, 4, "\x7f\xff\xff\x00", 4);
  put("huge_sample.mp4", huge);
  std::string fixed = whole_front;
  fixed.replace(stsz + 8, 4, "\x40\x00\x00\x00", 4);
  put("huge_fixed_size.mp4", fixed);
  return true;
}

}  // namespace QWVODSESION::testing_support
