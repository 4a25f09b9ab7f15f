// Kernel objects (events, semaphores, mutexes, threads) behind HANDLEs,
// waits with time-outs on the layer's clock, critical sections and
// interlocked operations, with the Win32 semantics the system relies on.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/core/win32_types.h"

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Events: manual reset stays signalled until ResetEvent; auto reset releases
// exactly one waiter and clears itself. Names are not supported (null only).
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attrs, BOOL manual_reset, BOOL initial_state, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attrs, LONG initial, LONG maximum, LPCSTR name);
BOOL ReleaseSemaphore(HANDLE sem, LONG count, LONG* previous);

// Mutexes are owned by a thread and re-entrant. A named mutex is also held
// across processes (an flock'ed lock file in $XDG_RUNTIME_DIR, or the data
// folder): when another holder exists, the handle is returned and
// GetLastError() answers ERROR_ALREADY_EXISTS, as on Windows.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attrs, BOOL initial_owner, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);

// Waits on the layer's clock. WAIT_OBJECT_0 + i for the object that ended
// the wait (the lowest index when several are signalled), WAIT_TIMEOUT, or
// WAIT_FAILED for a bad handle.
DWORD WaitForSingleObject(HANDLE h, DWORD ms);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD ms);

BOOL CloseHandle(HANDLE h);
// A second handle to the same object (both must be closed).
HANDLE platform_duplicate_handle(HANDLE h);

// Critical sections are re-entrant for the owning thread.
struct CRITICAL_SECTION {
  std::recursive_mutex mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
void InitializeCriticalSection(LPCRITICAL_SECTION cs);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spin);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);

// Interlocked operations: full barriers, results as on Win32 (the new value
// for increment and decrement, the old value for exchanges).
inline LONG InterlockedIncrement(volatile LONG* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(volatile LONG* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(volatile LONG* p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchangeAdd(volatile LONG* p, LONG v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedCompareExchange(volatile LONG* p, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline void* InterlockedExchangePointer(void* volatile* p, void* v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline void* InterlockedCompareExchangePointer(void* volatile* p, void* exchange, void* comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
