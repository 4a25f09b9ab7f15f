/*
 * Reads the video-size message and builds the two requests as raw bytes. All share a 4-byte
 * header: the type, a second byte, and the body length as a big-endian 16-bit value.
 */
#include "plugins/rtsp_source/tellan_messages.h"

#include <algorithm>

namespace {

std::uint32_t be32_at(const std::uint8_t* body, std::size_t body_length, std::size_t offset) {
  if (offset + 4 > body_length) return 0;
  return (std::uint32_t{body[offset]} << 24) | (std::uint32_t{body[offset + 1]} << 16) |
         (std::uint32_t{body[offset + 2]} << 8) | body[offset + 3];
}

void put_be32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

std::optional<video_size_change> parse_video_info(const std::uint8_t* data, std::size_t length) {
  // Four header bytes plus the kind byte. The type byte is not checked here, so the caller must
  // have matched it.
  if (data == nullptr || length < 5) return std::nullopt;
  const std::size_t declared = (std::size_t{data[2]} << 8) | data[3];
  const std::uint8_t* body = data + 4;
  // A full body has 17 bytes. If 12 bytes of such a message arrive, the body counts as 8: rotation
  // fits, width would end at 9 and reads as 0.
  const std::size_t body_length = std::min(declared, length - 4);
  if (body_length < 1 || body[0] != '1') return std::nullopt;
  video_size_change change;
  change.rotation = static_cast<std::int32_t>(be32_at(body, body_length, 1));
  change.width = static_cast<std::int32_t>(be32_at(body, body_length, 5));
  change.height = static_cast<std::int32_t>(be32_at(body, body_length, 9));
  change.rtp_time = be32_at(body, body_length, 13);
  return change;
}

std::vector<std::uint8_t> build_ready_q(std::uint32_t period, std::uint32_t rtp_time) {
  std::vector<std::uint8_t> out = {KVR_MSG_READY_Q, 0, 0, 8};
  put_be32(&out, period);
  put_be32(&out, rtp_time);
  return out;
}

std::vector<std::uint8_t> build_cut() { return {KVR_MSG_CUT, 0, 0, 0}; }
