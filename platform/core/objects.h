// Internal: the kernel object kinds.
#pragma once

#include <string>
#include <thread>

#include "platform/core/kernel.h"

namespace platform::detail {

// The _locked methods run under the kernel lock. A wait asks signaled_locked first and calls
// acquired_locked only once satisfied, which is where an auto-reset event clears itself while a
// manual one stays set.
class Event : public KernelObject {
 public:
  Event(bool manual, bool initial) : manual_(manual), set_(initial) {}
  bool signaled_locked() const override { return set_; }
  void acquired_locked() override {
    if (!manual_) set_ = false;
  }
  void set_locked(bool v) {
    set_ = v;
    if (v) wake_locked();
  }

 private:
  bool manual_;
  bool set_;
};

class Semaphore : public KernelObject {
 public:
  Semaphore(LONG initial, LONG maximum) : count_(initial), max_(maximum) {}
  bool signaled_locked() const override { return count_ > 0; }
  void acquired_locked() override { --count_; }
  bool release_locked(LONG n, LONG* previous) {
    // Subtracting avoids overflow in count_ + n. With max_ 5 and count_ 3, n = 3 exceeds the 2
    // left, so nothing changes and the call fails.
    if (n <= 0 || n > max_ - count_) return false;
    if (previous) *previous = count_;
    count_ += n;
    wake_locked();
    return true;
  }

 private:
  LONG count_;
  LONG max_;
};

// A default thread id in owner_ means free. The owner also sees the mutex as signalled, so it can
// take it again, and each acquisition needs its own release.
class Mutex : public KernelObject {
 public:
  ~Mutex() override;
  bool signaled_locked() const override {
    return owner_ == std::thread::id() || owner_ == std::this_thread::get_id();
  }
  void acquired_locked() override {
    owner_ = std::this_thread::get_id();
    ++depth_;
  }
  bool release_locked() {
    if (owner_ != std::this_thread::get_id() || depth_ == 0) return false;
    if (--depth_ == 0) {
      owner_ = std::thread::id();
      wake_locked();
    }
    return true;
  }

  std::string name;  // empty when unnamed
  int lock_fd = -1;  // the flock'ed file of a named mutex

 private:
  std::thread::id owner_;
  int depth_ = 0;
};

class Thread : public KernelObject {
 public:
  bool signaled_locked() const override { return ended_; }
  void end_locked(DWORD code) {
    exit_code_ = code;
    ended_ = true;
    wake_locked();
  }
  // 259 is the answer until end_locked has run.
  DWORD exit_code_locked() const { return ended_ ? exit_code_ : 259; }

  // Released by ResumeThread when created suspended.
  bool suspended = false;
  std::condition_variable resume_cv;
  DWORD id = 0;

 private:
  bool ended_ = false;
  DWORD exit_code_ = 0;
};

// Null when the object is of another kind, which with_object reports as ERROR_INVALID_HANDLE.
template <typename T>
T* as(KernelObject* obj) {
  return dynamic_cast<T*>(obj);
}

}  // namespace platform::detail
