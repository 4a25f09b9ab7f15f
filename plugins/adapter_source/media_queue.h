// The adapter's time-stamped sample queue: carries one stream's frames from
// the outside library's threads to a pin's streaming thread. One critical
// section guards everything; frames are copied in and out. A push into an
// empty queue sets an auto-reset event, so the pin's thread can sleep until
// a frame comes instead of looking on a timer.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "platform/media/unknown.h"

class media_queue {
 public:
  static constexpr std::size_t kLimit = 300;

  struct popped {
    std::int64_t time;  // 100 ns units from the first frame after a clear
    std::uint32_t time_stamp;
    unsigned size;
  };

  // The track's clock (ticks per second); pushes are refused while it is 0.
  void set_clock_rate(int rate);
  // Frames larger than this are refused at push: they could never fit the
  // pin's sample buffer. 0 accepts any size.
  void set_max_entry_size(unsigned size);

  // False (nothing kept) without a clock rate or for a frame over the limit.
  // A frame pushed into an empty queue sets pushed_event().
  bool push(std::uint32_t time_stamp, const std::uint8_t* data, unsigned size);
  // The oldest frame when it fits in capacity bytes.
  std::optional<popped> pop(std::uint8_t* buffer, unsigned capacity);
  void clear();
  // Last time minus first time, in milliseconds.
  std::int64_t buffered_span_ms();
  // The time the queued frames cover, in milliseconds: the buffered span
  // plus the last frame, taken to last as long as the step before it (0
  // until two frames came). Content of a known length is all here once
  // this reaches that length.
  std::int64_t covered_span_ms();
  std::size_t size();

  // Auto-reset: set by a push into an empty queue and by wake().
  HANDLE pushed_event() const { return pushed_; }
  // Ends a wait on pushed_event() without a frame.
  void wake() { pushed_.Set(); }

 private:
  struct entry {
    std::uint32_t time_stamp;
    std::int64_t time;
    unsigned size;
    std::unique_ptr<std::uint8_t[]> data;
  };

  bool push_locked(std::uint32_t time_stamp, const std::uint8_t* data, unsigned size, bool* was_empty);

  CCritSec lock_;
  CAMEvent pushed_{FALSE};
  std::deque<entry> entries_;
  bool first_ = true;
  int clock_rate_ = 0;
  unsigned max_entry_size_ = 0;
  std::uint32_t base_ = 0;
  std::uint32_t last_ = 0;
  std::uint64_t offset_ = 0;
  std::int64_t first_time_ = 0;
  std::int64_t last_time_ = 0;
  std::int64_t previous_time_ = 0;  // the frame before the last one
};
