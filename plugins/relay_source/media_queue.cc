/*
 * Hands whole frames from a pushing thread to a popping one; the deque and the drop count are
 * touched only under the one lock.
 */
#include "plugins/relay_source/media_queue.h"

#include <cstring>

media_queue::media_queue() = default;

bool media_queue::push(std::uint32_t time_stamp, const std::uint8_t* data, unsigned size) {
  {
    CAutoLock lock(&lock_);
    entries_.push_back(entry{time_stamp, std::vector<std::uint8_t>(data, data + size)});
  }
  // Signalled after the lock is released, so a woken reader does not at once block on it.
  pushed_.Set();
  return true;
}

bool media_queue::pop(std::uint32_t* time_stamp, std::uint8_t* buffer, unsigned* size) {
  CAutoLock lock(&lock_);
  while (!entries_.empty()) {
    entry& head = entries_.front();
    if (head.data.size() > *size) {
      entries_.pop_front();
      ++dropped_;
      continue;
    }
    *time_stamp = head.time_stamp;
    *size = static_cast<unsigned>(head.data.size());
    // An empty frame still counts as popped, with *size 0; its data() may be null, which memcpy
    // must not get.
    if (!head.data.empty()) std::memcpy(buffer, head.data.data(), head.data.size());
    entries_.pop_front();
    return true;
  }
  return false;
}

int media_queue::count() {
  CAutoLock lock(&lock_);
  return static_cast<int>(entries_.size());
}

void media_queue::clear() {
  CAutoLock lock(&lock_);
  entries_.clear();
}

int media_queue::dropped() {
  CAutoLock lock(&lock_);
  return dropped_;
}
