/*
 * Puts the library's stamps on one 100 ns time line that starts at 0 with the first frame after a
 * clear. push leaves stamp arithmetic and storage to push_locked under the lock and signals only
 * after releasing it; pop copies the oldest frame out. A clock rate must be set before the first
 * push, and clear restarts the time line but keeps the rate and the size limit.
 */
#include "plugins/adapter_source/media_queue.h"

#include <cstring>

void media_queue::set_clock_rate(int rate) {
  CAutoLock lock(&lock_);
  clock_rate_ = rate > 0 ? rate : 0;
}

void media_queue::set_max_entry_size(unsigned size) {
  CAutoLock lock(&lock_);
  max_entry_size_ = size;
}

bool media_queue::push(std::uint32_t time_stamp, const std::uint8_t* data, unsigned size) {
  if (size > 0 && data == nullptr) return false;
  bool was_empty = false;
  {
    CAutoLock lock(&lock_);
    if (!push_locked(time_stamp, data, size, &was_empty)) return false;
  }
  // Only the first frame after the pin found the queue empty needs to wake
  // it: the pin takes frames until the queue is empty before it waits.
  if (was_empty) pushed_.Set();
  return true;
}

bool media_queue::push_locked(std::uint32_t time_stamp, const std::uint8_t* data, unsigned size, bool* was_empty) {
  // Both refusals come before any time state changes, so a refused frame cannot become the base or
  // count as the last stamp.
  if (clock_rate_ == 0) return false;
  if (max_entry_size_ != 0 && size > max_entry_size_) return false;
  if (first_) {
    base_ = time_stamp;
  } else if (time_stamp < last_) {
    // The library's 32-bit time stamps wrapped around.
    offset_ += 4294967295u;
    base_ = 0;
  }
  last_ = time_stamp;
  const auto ticks = static_cast<std::int64_t>(offset_ + time_stamp) - static_cast<std::int64_t>(base_);
  // At 8000 Hz, stamps 1000 and then 1800 give 800 ticks, so the second frame's time is 1000000
  // (100 ms).
  entry e{time_stamp, ticks * 10000000 / clock_rate_, size, nullptr};
  if (first_) first_time_ = last_time_ = e.time;
  first_ = false;
  previous_time_ = last_time_;
  last_time_ = e.time;
  if (size > 0) {
    e.data = std::make_unique<std::uint8_t[]>(size);
    std::memcpy(e.data.get(), data, size);
  }
  if (entries_.size() > kLimit) entries_.pop_front();
  *was_empty = entries_.empty();
  entries_.push_back(std::move(e));
  return true;
}

std::optional<media_queue::popped> media_queue::pop(std::uint8_t* buffer, unsigned capacity) {
  CAutoLock lock(&lock_);
  // A front frame too large for the buffer stays queued, and the caller gets the same answer as
  // for an empty queue.
  if (entries_.empty() || entries_.front().size > capacity) return std::nullopt;
  entry& e = entries_.front();
  if (e.size > 0) std::memcpy(buffer, e.data.get(), e.size);
  popped out{e.time, e.time_stamp, e.size};
  entries_.pop_front();
  return out;
}

void media_queue::clear() {
  CAutoLock lock(&lock_);
  entries_.clear();
  base_ = 0;
  last_ = 0;
  offset_ = 0;
  first_time_ = 0;
  last_time_ = 0;
  previous_time_ = 0;
  first_ = true;
}

std::int64_t media_queue::buffered_span_ms() {
  CAutoLock lock(&lock_);
  // Both ends are set by pushes alone, so popping frames does not shrink the span.
  return (last_time_ - first_time_) / 10000;
}

std::size_t media_queue::size() {
  CAutoLock lock(&lock_);
  return entries_.size();
}

std::int64_t media_queue::covered_span_ms() {
  CAutoLock lock(&lock_);
  // Five frames 20 ms apart span 80 ms, and the last step adds 20, giving 100.
  return (last_time_ - first_time_ + (last_time_ - previous_time_)) / 10000;
}
