// The lock of one engine object. Graph dispatcher threads enter the relay
// handler under this lock, and destroying a graph joins its dispatcher: a
// graph destroyed while the lock is held could wait for a dispatcher that
// waits for the lock. So nothing that owns a running graph is destroyed
// under it: code holding the lock retires such objects (graphs, and the
// sessions that own graphs), and the thread that releases the lock's
// outermost level destroys them after it has let go, in retiring order.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

class engine_lock {
 public:
  engine_lock() = default;
  engine_lock(const engine_lock&) = delete;
  engine_lock& operator=(const engine_lock&) = delete;

  void lock() {
    mutex_.lock();
    ++depth_;
  }
  void unlock() {
    std::vector<std::shared_ptr<void>> going;
    if (--depth_ == 0) going.swap(retired_);
    mutex_.unlock();
    for (auto& object : going) object.reset();  // joins their threads, the lock released
  }

  // Called with the lock held; null is ignored.
  void retire(std::shared_ptr<void> object) {
    if (object) retired_.push_back(std::move(object));
  }

 private:
  std::recursive_mutex mutex_;
  int depth_ = 0;  // read and written only by the holder
  std::vector<std::shared_ptr<void>> retired_;
};
