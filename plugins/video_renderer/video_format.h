// The readers of what reaches the video render filter from outside: the
// format block of a connection, the video-size command and the mirror
// options. Pure functions over byte spans; every length is checked before
// it is read and every size is bounded before anything is allocated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/media/com.h"

namespace velloc {

// The largest picture a source may announce, as the sources bound it.
constexpr int kMaxSide = 8192;
constexpr long long kMaxArea = 4096LL * 2160;

// True for 1..kMaxSide on each side and at most kMaxArea pixels.
bool valid_video_size(long long width, long long height);

struct video_header {
  std::array<std::uint8_t, 40> bytes{};  // the BITMAPINFOHEADER as given
  int width = 0;                         // |biWidth|
  int height = 0;                        // |biHeight|
  std::int32_t stored_height = 0;        // biHeight, sign kept
};

enum class format_status { ok, no_header, bad_size };

// The BITMAPINFOHEADER of a FORMAT_VideoInfo (at offset 48) or
// FORMAT_VideoInfo2 (at offset 72) block. no_header for another format
// type, a block too short for the header or a header size other than 40;
// bad_size for a picture outside valid_video_size.
format_status read_video_format(const GUID& format_type, const std::uint8_t* format, std::size_t length,
                                video_header* out);

// The 4222 payload: up to three 32-bit integers (width, height, rotation),
// each read only while four bytes remain; a missing one is 0.
struct video_size_command {
  int width = 0;
  int height = 0;
  int rotation = 0;
};
video_size_command read_video_size(const std::uint8_t* data, std::size_t size);

// The mirror flags of an option block ("rcfh", "rcfv": the first value
// byte, non-zero to mirror). A malformed block sets neither.
struct mirror_options {
  bool horizontal = false;
  bool vertical = false;
};
mirror_options read_mirror_options(const std::uint8_t* block, std::size_t size);

}  // namespace velloc
