/*
 * Splits a relay media message into type, flag and body, then reads the body as audio frames, a
 * video fragment or a size change. split_relay_media runs first, and each reader refuses types
 * that are not its own. The body is a view into the caller's bytes, which must outlive it.
 */
#include "plugins/relay_source/relay_media.h"
#include "common/byte_cursor.h"

#include <cstring>

namespace {

constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kMaxBody = 4096;

using cursor = zelbase::byte_cursor;

// Lengths up to a 0, then the frames back to back, all inside the body.
bool read_frame_list(cursor& in, std::vector<std::span<const std::uint8_t>>& frames) {
  // The lengths all come before the first frame, so they are collected first: 3, 2, 0 and five
  // bytes give frames of 3 and 2. A missing 0 fails; a 0 at once gives an empty list.
  std::vector<std::uint16_t> lengths;
  for (;;) {
    std::uint16_t length = 0;
    if (!in.b16(length)) return false;
    if (length == 0) break;
    lengths.push_back(length);
  }
  for (std::uint16_t length : lengths) {
    if (in.left() < length) return false;
    frames.push_back(in.take(length));
  }
  return true;
}

}  // namespace

std::optional<relay_media_message> split_relay_media(const std::uint8_t* data, unsigned size) {
  if (data == nullptr || size < kHeaderSize) return std::nullopt;
  std::uint16_t length = 0;
  std::memcpy(&length, data + 2, sizeof length);
  // The size test above keeps the subtraction from wrapping. With size 20 a length up to 16
  // passes, and bytes past the stated length are left out.
  if (length > kMaxBody || length > size - kHeaderSize) return std::nullopt;
  return relay_media_message{data[0], data[1], {data + kHeaderSize, length}};
}

std::optional<relay_audio_frames> read_audio_frames(const relay_media_message& message) {
  cursor in(message.body);
  relay_audio_frames out;
  switch (message.type) {
    case 37:
      if (!in.b32(out.time_stamp)) return std::nullopt;
      out.frames.push_back(in.take(in.left()));
      return out;
    case 36: {
      std::uint32_t unused = 0;
      // Type 36 has two texts and a 32-bit value ahead of the layout it shares with 38.
      if (!in.skip_text() || !in.skip_text() || !in.b32(unused)) return std::nullopt;
      [[fallthrough]];
    }
    case 38:
      if (!in.b32(out.time_stamp) || !read_frame_list(in, out.frames)) return std::nullopt;
      return out;
    default:
      return std::nullopt;
  }
}

std::optional<relay_video_fragment> read_video_fragment(const relay_media_message& message) {
  if (message.type != 39) return std::nullopt;
  cursor in(message.body);
  relay_video_fragment out;
  if (!in.b32(out.time_stamp)) return std::nullopt;
  out.bytes = in.take(in.left());
  out.last = message.flag != 0;
  return out;
}

std::optional<video_size_change> read_video_info(const relay_media_message& message) {
  if (message.type != 113 || message.body.empty() || message.body[0] != '0') return std::nullopt;
  cursor in(message.body.subspan(1));
  std::uint32_t rotation = 0, width = 0, height = 0, time_stamp = 0;
  // A failed read stops the later ones, whose values stay 0, and a result is still returned.
  if (in.b32(rotation) && in.b32(width) && in.b32(height)) in.b32(time_stamp);
  return video_size_change{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), time_stamp,
                           static_cast<std::int32_t>(rotation)};
}
