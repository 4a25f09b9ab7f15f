// Internal: the kernel object model behind HANDLEs. One process-wide lock
// guards the state of every waitable object, which keeps multi-object waits
// simple and correct; waits block on a per-waiter condition variable.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/core/win32_types.h"

namespace platform::detail {

std::mutex& kernel_lock();

struct Waiter {
  std::condition_variable cv;
};

class KernelObject {
 public:
  static constexpr std::uint32_t kMagic = 0x4B4F424Au;
  virtual ~KernelObject() = default;

  // Under kernel_lock(): can the calling thread's wait be satisfied now?
  virtual bool signaled_locked() const = 0;
  // Under kernel_lock(): a wait was satisfied by this object (auto-reset
  // events clear, semaphores count down, mutexes take ownership).
  virtual void acquired_locked() {}

  // Wakes every thread waiting on this object; call under kernel_lock().
  void wake_locked();

  std::uint32_t magic = kMagic;
  std::atomic<int> refs{1};
  std::vector<Waiter*> waiters;
};

// A handle is a pointer to a live object; a closed handle is refused while
// no new object has taken its address. from_handle adds a reference that the
// caller gives back with release().
KernelObject* from_handle(HANDLE h);
// The same under kernel_lock(), without adding a reference: the object
// stays valid while the lock is held.
KernelObject* from_handle_locked(HANDLE h);
HANDLE to_handle(KernelObject* obj);
void add_ref(KernelObject* obj);
void release(KernelObject* obj);

// A wait's deadline on whichever clock is installed. When the test clock is
// installed or removed during a wait, the wait starts its time-out again on
// the new clock (deadlines of two clocks cannot be compared).
class Deadline {
 public:
  explicit Deadline(DWORD ms);  // under kernel_lock()
  bool infinite() const { return infinite_; }
  bool expired_locked();
  // Blocks until woken or the deadline; false once it has passed.
  bool wait_locked(std::unique_lock<std::mutex>& lock, Waiter& w);

 private:
  void start_locked();
  DWORD ms_;
  bool infinite_;
  bool on_test_clock_ = false;
  std::uint64_t at_ = 0;
};
void wake_all_timed_waiters_locked();

}  // namespace platform::detail
