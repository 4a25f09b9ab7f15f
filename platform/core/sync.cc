#include "platform/core/sync.h"

#include <algorithm>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/clock_internal.h"
#include "platform/core/objects.h"

using namespace platform::detail;

namespace {

// Holds references to the objects of one wait call, looked up under the
// kernel lock the wait takes anyway. Most waits name one or two objects:
// they need no allocation.
class HandleSet {
 public:
  bool add_locked(HANDLE h) {
    KernelObject* obj = from_handle_locked(h);
    if (!obj) return false;
    obj->refs.fetch_add(1);
    if (count_ < kInline) {
      inline_[count_] = obj;
    } else {
      more_.push_back(obj);
    }
    ++count_;
    return true;
  }
  ~HandleSet() {
    for (std::size_t i = 0; i < count_; ++i) release(at(i));
  }
  std::size_t size() const { return count_; }
  KernelObject* at(std::size_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }

 private:
  static constexpr std::size_t kInline = 4;
  KernelObject* inline_[kInline] = {};
  std::vector<KernelObject*> more_;
  std::size_t count_ = 0;
};

// Under the kernel lock: the index that satisfies the wait, or -1.
int try_satisfy_locked(const HandleSet& objs, bool all) {
  if (all) {
    for (std::size_t i = 0; i < objs.size(); ++i)
      if (!objs.at(i)->signaled_locked()) return -1;
    for (std::size_t i = 0; i < objs.size(); ++i) objs.at(i)->acquired_locked();
    return 0;
  }
  for (std::size_t i = 0; i < objs.size(); ++i) {
    if (objs.at(i)->signaled_locked()) {
      objs.at(i)->acquired_locked();
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Declared before the lock: its references are given back after it.
  HandleSet objs;
  std::unique_lock<std::mutex> lock(kernel_lock());
  for (DWORD i = 0; i < count; ++i) {
    if (!objs.add_locked(handles[i])) {
      lock.unlock();
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  // Already signalled (or a poll): no waiter to register.
  int ready = try_satisfy_locked(objs, wait_all != FALSE);
  if (ready >= 0 || ms == 0) {
    lock.unlock();
    return ready >= 0 ? WAIT_OBJECT_0 + static_cast<DWORD>(ready) : WAIT_TIMEOUT;
  }
  Waiter w;
  Deadline deadline(ms);
  for (std::size_t i = 0; i < objs.size(); ++i) objs.at(i)->waiters.push_back(&w);
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    int idx = try_satisfy_locked(objs, wait_all != FALSE);
    if (idx >= 0) {
      result = WAIT_OBJECT_0 + static_cast<DWORD>(idx);
      break;
    }
    if (deadline.expired_locked()) break;
    if (!deadline.wait_locked(lock, w)) {
      // Timed out; one last look, as an object may have been set at the edge.
      idx = try_satisfy_locked(objs, wait_all != FALSE);
      if (idx >= 0) result = WAIT_OBJECT_0 + static_cast<DWORD>(idx);
      break;
    }
  }
  for (std::size_t i = 0; i < objs.size(); ++i) {
    auto& waiters = objs.at(i)->waiters;
    waiters.erase(std::find(waiters.begin(), waiters.end(), &w));
  }
  lock.unlock();
  return result;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) { return WaitForMultipleObjects(1, &h, FALSE, ms); }

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCSTR) {
  return to_handle(new Event(manual_reset != FALSE, initial_state != FALSE));
}

namespace {
// One trip under the kernel lock: the handle is looked up and the object
// used there (an object is deleted only after it left the live set, which
// takes the same lock, so it needs no reference of its own meanwhile).
template <typename T, typename F>
BOOL with_object(HANDLE h, F&& fn) {
  BOOL ok = FALSE;
  bool found = false;
  {
    std::lock_guard<std::mutex> g(kernel_lock());
    KernelObject* obj = from_handle_locked(h);
    T* t = obj ? as<T>(obj) : nullptr;
    if (t) {
      found = true;
      ok = fn(*t) ? TRUE : FALSE;
    }
  }
  if (!found) SetLastError(ERROR_INVALID_HANDLE);
  return ok;
}
}  // namespace

BOOL SetEvent(HANDLE event) {
  return with_object<Event>(event, [](Event& e) {
    e.set_locked(true);
    return true;
  });
}

BOOL ResetEvent(HANDLE event) {
  return with_object<Event>(event, [](Event& e) {
    e.set_locked(false);
    return true;
  });
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initial, LONG maximum, LPCSTR) {
  if (maximum <= 0 || initial < 0 || initial > maximum) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return to_handle(new Semaphore(initial, maximum));
}

BOOL ReleaseSemaphore(HANDLE sem, LONG count, LONG* previous) {
  return with_object<Semaphore>(sem, [&](Semaphore& s) { return s.release_locked(count, previous); });
}

BOOL ReleaseMutex(HANDLE mutex) {
  return with_object<Mutex>(mutex, [](Mutex& m) { return m.release_locked(); });
}

BOOL CloseHandle(HANDLE h) {
  KernelObject* obj = from_handle(h);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  release(obj);  // the reference from_handle took
  release(obj);  // the handle's own reference
  return TRUE;
}

HANDLE platform_duplicate_handle(HANDLE h) {
  KernelObject* obj = from_handle(h);
  return obj;  // the reference from_handle took belongs to the new handle
}

void InitializeCriticalSection(LPCRITICAL_SECTION) {}
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION, DWORD) { return TRUE; }
void DeleteCriticalSection(LPCRITICAL_SECTION) {}
void EnterCriticalSection(LPCRITICAL_SECTION cs) { cs->mutex.lock(); }
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return cs->mutex.try_lock() ? TRUE : FALSE; }
void LeaveCriticalSection(LPCRITICAL_SECTION cs) { cs->mutex.unlock(); }
