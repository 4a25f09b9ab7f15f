/*
 * Turns raw bytes from a connection, a command and an option block into plain structs, keeping no
 * state between calls. The format reader rejects a bad block with a status, while the other two
 * readers leave zero or false for whatever is missing. The size check is shared with the render
 * filter, which applies it to commanded sizes too.
 */
#include "plugins/video_renderer/video_format.h"

#include <cstdlib>
#include <cstring>

#include "platform/media/guids.h"
#include "plugins/interface/option_block.h"

namespace velloc {

namespace {

constexpr std::size_t kHeaderSize = 40;
constexpr std::size_t kVideoInfoHeaderAt = 48;
constexpr std::size_t kVideoInfo2HeaderAt = 72;

// Copies instead of casting because p may be unaligned. The caller must have checked that four
// bytes are there.
std::int32_t read_i32(const std::uint8_t* p) {
  std::int32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

// The sides are tested before the product, so the multiplication cannot overflow. 4096 x 2160 just
// passes; 8192 x 8192 passes the side test but fails on area.
bool valid_video_size(long long width, long long height) {
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxArea;
}

format_status read_video_format(const GUID& format_type, const std::uint8_t* format, std::size_t length,
                                video_header* out) {
  std::size_t at = 0;
  if (format_type == FORMAT_VideoInfo)
    at = kVideoInfoHeaderAt;
  else if (format_type == FORMAT_VideoInfo2)
    at = kVideoInfo2HeaderAt;
  else
    return format_status::no_header;
  // The block must hold at least 48 + 40 = 88 bytes for FORMAT_VideoInfo, or 72 + 40 = 112 for
  // FORMAT_VideoInfo2.
  if (format == nullptr || length < at + kHeaderSize) return format_status::no_header;
  const std::uint8_t* header = format + at;
  if (read_i32(header) != static_cast<std::int32_t>(kHeaderSize)) return format_status::no_header;
  // Widened before the absolute value: -2147483648 has no positive 32-bit counterpart, but here
  // becomes 2147483648 and is refused as too large.
  const long long width = std::llabs(static_cast<long long>(read_i32(header + 4)));
  const long long height = std::llabs(static_cast<long long>(read_i32(header + 8)));
  if (!valid_video_size(width, height)) return format_status::bad_size;
  // A null out makes this a check only; on failure out is never written.
  if (out != nullptr) {
    std::memcpy(out->bytes.data(), header, kHeaderSize);
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    out->stored_height = read_i32(header + 8);
  }
  return format_status::ok;
}

video_size_command read_video_size(const std::uint8_t* data, std::size_t size) {
  video_size_command c;
  int* fields[3] = {&c.width, &c.height, &c.rotation};
  // With size 10, width needs 4 bytes and height 8, so both are read; rotation needs 12 and stays
  // 0.
  for (std::size_t i = 0; i < 3 && data != nullptr && size >= (i + 1) * 4; ++i) *fields[i] = read_i32(data + i * 4);
  return c;
}

mirror_options read_mirror_options(const std::uint8_t* block, std::size_t size) {
  mirror_options m;
  const option_reader reader(block, size);
  if (const option_entry* e = reader.find("rcfh"); e != nullptr && !e->value.empty()) m.horizontal = e->value[0] != 0;
  if (const option_entry* e = reader.find("rcfv"); e != nullptr && !e->value.empty()) m.vertical = e->value[0] != 0;
  return m;
}

}  // namespace velloc
