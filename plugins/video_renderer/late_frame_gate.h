// The late test of the video render filter: a frame whose stream time has
// fallen more than 500 ms behind the time elapsed since the first frame is
// skipped, but never more than five in a row, so a live picture stays
// within half a second of real time and still shows every sixth frame.
#pragma once

#include <cstdint>

namespace velloc {

class late_frame_gate {
 public:
  static constexpr std::uint32_t kLateMs = 500;
  static constexpr int kMaxSkipped = 5;

  // now_tick: GetTickCount when the frame was taken; start: its start time
  // in 100-ns units, when it has one. True when the frame is to be drawn.
  // The first timed frame is never late and marks the start.
  bool take(std::uint32_t now_tick, bool timed, std::int64_t start);
  void reset() { *this = late_frame_gate(); }
  int late_count() const { return late_count_; }

 private:
  bool first_ = true;
  std::uint32_t first_tick_ = 0;
  std::int64_t first_start_ = 0;
  int late_count_ = 0;
};

}  // namespace velloc
