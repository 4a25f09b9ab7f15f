// Video-size changes announced by the server, applied in order, each with
// the first video sample that reaches its RTP time stamp. Filled on the
// client's message thread, emptied on the video pin's thread: locked.
#pragma once

#include <deque>
#include <mutex>
#include <optional>

#include "common/relay/relay_parser.h"

using video_size_change = relay::video_size_change;

class video_size_queue {
 public:
  void push(const video_size_change& change);
  // The change to announce with a video sample of that RTP time stamp, if
  // one is due. Comparisons are unsigned 32-bit.
  std::optional<video_size_change> take_due(std::uint32_t sample_rtp_time);

 private:
  std::mutex lock_;
  std::deque<video_size_change> queue_;
  video_size_change pending_;
  bool armed_ = false;
};
