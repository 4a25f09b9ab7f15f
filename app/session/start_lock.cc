/*
 * Serializes channel starts through one unnamed mutex, created unowned on first use.
 */
#include "app/session/start_lock.h"

#include "platform/core/sync.h"

namespace {

HANDLE start_mutex() {
  static HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  return mutex;
}

}  // namespace

bool EnterStartLock(HANDLE cancel) {
  HANDLE handles[2] = {start_mutex(), cancel};
  const DWORD n = cancel != nullptr ? 2 : 1;
  const DWORD r = WaitForMultipleObjects(n, handles, FALSE, INFINITE);
  // An abandoned mutex still passes to the waiter, so it counts as taken.
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

void LeaveStartLock() { ReleaseMutex(start_mutex()); }
