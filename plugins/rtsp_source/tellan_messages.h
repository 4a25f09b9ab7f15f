// The relay messages Tellan reads or writes itself: the video-size
// announcement, the ready-Q request and the cut. Pure functions over bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

enum tellan_message_type : std::uint8_t {
  KVR_MSG_CHANNEL_LOCKED = 18,
  KVR_MSG_READY_Q = 49,
  KVR_MSG_READY_ANSWER = 50,
  KVR_MSG_READY_CANCEL = 51,
  KVR_MSG_CUT = 53,
  KVR_MSG_VIDEO_INFO = 113,
};

struct video_size_change {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t rotation = 0;
  std::uint32_t rtp_time = 0;
};

// A message 113 of kind '1': the change it announces. Any other kind (or a
// message too short for the kind byte) gives nothing. The body is bounded by
// both its length field and the bytes received; a value the body does not
// hold in full reads as 0.
std::optional<video_size_change> parse_video_info(const std::uint8_t* data, std::size_t length);

// KVR_MSG_READY_Q: two big-endian values, the period and an RTP time stamp.
std::vector<std::uint8_t> build_ready_q(std::uint32_t period, std::uint32_t rtp_time);
// KVR_MSG_CUT with an empty body.
std::vector<std::uint8_t> build_cut();
