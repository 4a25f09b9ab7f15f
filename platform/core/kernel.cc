#include "platform/core/kernel.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include "platform/core/clock.h"
#include "platform/core/clock_internal.h"

namespace platform::detail {

std::mutex& kernel_lock() {
  static std::mutex* m = new std::mutex;  // never destroyed: threads may outlive statics
  return *m;
}

namespace {
std::unordered_set<KernelObject*>& live_objects() {
  static auto* s = new std::unordered_set<KernelObject*>;
  return *s;
}
std::vector<Waiter*>& timed_waiters() {
  static auto* v = new std::vector<Waiter*>;
  return *v;
}
}  // namespace

void KernelObject::wake_locked() {
  for (Waiter* w : waiters) w->cv.notify_all();
}

KernelObject* from_handle_locked(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  auto* obj = static_cast<KernelObject*>(h);
  return live_objects().count(obj) ? obj : nullptr;
}

KernelObject* from_handle(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  std::lock_guard<std::mutex> g(kernel_lock());
  KernelObject* obj = from_handle_locked(h);
  if (obj) obj->refs.fetch_add(1);
  return obj;
}

HANDLE to_handle(KernelObject* obj) {
  std::lock_guard<std::mutex> g(kernel_lock());
  live_objects().insert(obj);
  return obj;
}

void add_ref(KernelObject* obj) { obj->refs.fetch_add(1); }

void release(KernelObject* obj) {
  if (obj->refs.fetch_sub(1) != 1) return;
  {
    std::lock_guard<std::mutex> g(kernel_lock());
    live_objects().erase(obj);
  }
  delete obj;
}

Deadline::Deadline(DWORD ms) : ms_(ms), infinite_(ms == INFINITE) { start_locked(); }

void Deadline::start_locked() {
  on_test_clock_ = test_clock_active();
  at_ = (on_test_clock_ ? test_clock_now_locked() : real_now_ms()) + ms_;
}

bool Deadline::expired_locked() {
  if (infinite_) return false;
  if (on_test_clock_ != test_clock_active()) start_locked();
  return (on_test_clock_ ? test_clock_now_locked() : real_now_ms()) >= at_;
}

bool Deadline::wait_locked(std::unique_lock<std::mutex>& lock, Waiter& w) {
  if (infinite_) {
    w.cv.wait(lock);
    return true;
  }
  if (expired_locked()) return false;
  if (on_test_clock_) {
    auto& tw = timed_waiters();
    tw.push_back(&w);
    sleepers_changed_locked(+1);
    w.cv.wait(lock);
    tw.erase(std::find(tw.begin(), tw.end(), &w));
    sleepers_changed_locked(-1);
  } else {
    w.cv.wait_for(lock, std::chrono::milliseconds(at_ - real_now_ms()));
  }
  return !expired_locked();
}

void wake_all_timed_waiters_locked() {
  for (Waiter* w : timed_waiters()) w->cv.notify_all();
}

}  // namespace platform::detail
