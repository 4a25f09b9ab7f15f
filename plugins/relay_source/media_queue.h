// The time-stamped frame queue between Mirrat's command call (the engine's
// thread) and a pin's streaming thread. Unbounded, like the relay it
// drains; each frame is copied in on push and out on pop.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/media/unknown.h"

class media_queue {
 public:
  media_queue();
  media_queue(const media_queue&) = delete;
  media_queue& operator=(const media_queue&) = delete;

  bool push(std::uint32_t time_stamp, const std::uint8_t* data, unsigned size);
  // The head frame into buffer when it fits in *size (*size becomes its
  // length). A head frame larger than the buffer could never be popped and
  // would block the stream for good: it is dropped, and the next one tried.
  bool pop(std::uint32_t* time_stamp, std::uint8_t* buffer, unsigned* size);
  int count();
  void clear();
  // Frames dropped by pop for being larger than the pin's buffer.
  int dropped();
  // Signalled on every push, so a waiting pin wakes when frames arrive.
  HANDLE pushed_event() const { return pushed_; }

 private:
  struct entry {
    std::uint32_t time_stamp;
    std::vector<std::uint8_t> data;
  };

  CCritSec lock_;
  std::deque<entry> entries_;
  int dropped_ = 0;
  CAMEvent pushed_{FALSE};
};
