#include "platform/core/sync.h"

#include <algorithm>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/clock_internal.h"
#include "platform/core/objects.h"

using namespace platform::detail;

namespace {

// Holds references to the objects of one wait call.
class HandleSet {
 public:
  bool add(HANDLE h) {
    KernelObject* obj = from_handle(h);
    if (!obj) return false;
    objs_.push_back(obj);
    return true;
  }
  ~HandleSet() {
    for (KernelObject* o : objs_) release(o);
  }
  std::vector<KernelObject*>& objs() { return objs_; }

 private:
  std::vector<KernelObject*> objs_;
};

// Under the kernel lock: the index that satisfies the wait, or -1.
int try_satisfy_locked(std::vector<KernelObject*>& objs, bool all) {
  if (all) {
    for (KernelObject* o : objs)
      if (!o->signaled_locked()) return -1;
    for (KernelObject* o : objs) o->acquired_locked();
    return 0;
  }
  for (std::size_t i = 0; i < objs.size(); ++i) {
    if (objs[i]->signaled_locked()) {
      objs[i]->acquired_locked();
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
  HandleSet set;
  for (DWORD i = 0; i < count; ++i) {
    if (!set.add(handles[i])) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  auto& objs = set.objs();
  Waiter w;
  std::unique_lock<std::mutex> lock(kernel_lock());
  Deadline deadline(ms);
  for (KernelObject* o : objs) o->waiters.push_back(&w);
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
  for (KernelObject* o : objs) o->waiters.erase(std::find(o->waiters.begin(), o->waiters.end(), &w));
  return result;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) { return WaitForMultipleObjects(1, &h, FALSE, ms); }

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCSTR) {
  return to_handle(new Event(manual_reset != FALSE, initial_state != FALSE));
}

namespace {
template <typename T, typename F>
BOOL with_object(HANDLE h, F&& fn) {
  KernelObject* obj = from_handle(h);
  T* t = obj ? as<T>(obj) : nullptr;
  BOOL ok = FALSE;
  if (t) {
    std::lock_guard<std::mutex> g(kernel_lock());
    ok = fn(*t) ? TRUE : FALSE;
  }
  if (obj) release(obj);
  if (!t) SetLastError(ERROR_INVALID_HANDLE);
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
