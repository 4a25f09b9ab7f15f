/*
 * Compares wall-clock time with stream time, both counted from the first timed frame, and lets a
 * frame through when it is on time or enough have been skipped.
 */
#include "plugins/video_renderer/late_frame_gate.h"

namespace velloc {

bool late_frame_gate::take(std::uint32_t now_tick, bool timed, std::int64_t start) {
  // A frame without a time cannot be late.
  if (!timed) return true;
  if (first_) {
    first_ = false;
    first_tick_ = now_tick;
    first_start_ = start;
    return true;
  }
  // Unsigned subtraction stays right when the tick counter wraps.
  const std::uint32_t elapsed = now_tick - first_tick_;
  const auto stream = static_cast<std::uint32_t>((start - first_start_) / 10000);
  // With 1000 ms elapsed, a frame at 400 ms is late, since 1000 > 900.
  if (elapsed <= stream + kLateMs) {
    late_count_ = 0;
    return true;
  }
  if (++late_count_ <= kMaxSkipped) return false;
  late_count_ = 0;
  return true;
}

}  // namespace velloc
