#include "plugins/rtsp_source/video_size_queue.h"

void video_size_queue::push(const video_size_change& change) {
  std::lock_guard<std::mutex> g(lock_);
  queue_.push_back(change);
}

std::optional<video_size_change> video_size_queue::take_due(std::uint32_t sample_rtp_time) {
  std::lock_guard<std::mutex> g(lock_);
  // An armed change is announced before the next one is taken, so none is
  // lost when two fall due between samples.
  if (!queue_.empty() && !armed_) {
    pending_ = queue_.front();
    queue_.pop_front();
    armed_ = true;
  }
  if (armed_ && pending_.rtp_time <= sample_rtp_time) {
    armed_ = false;
    return pending_;
  }
  return std::nullopt;
}
