/*
 * Guards one deque with a mutex; TakeAll swaps everything out, so the caller handles events
 * without the lock while other threads push, and the next push asks for a new wake-up.
 */
#include "app/ptt/ptt_event_queue.h"

bool PttEventQueue::Push(PttEvent event, bool* wake) {
  std::lock_guard<std::mutex> hold(mutex_);
  *wake = false;
  if (events_.size() >= kLimit) return false;
  *wake = events_.empty();
  events_.push_back(std::move(event));
  return true;
}

std::deque<PttEvent> PttEventQueue::TakeAll() {
  std::lock_guard<std::mutex> hold(mutex_);
  std::deque<PttEvent> out;
  out.swap(events_);
  return out;
}

std::size_t PttEventQueue::Size() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return events_.size();
}
