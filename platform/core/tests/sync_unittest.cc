/*
 * Exercises events, semaphores, mutexes, critical sections, interlocked operations and threads
 * through their Win32 calls. Zero timeouts probe an object's state without blocking, and a
 * successful probe may itself change that state, so the order of the waits matters. Helper threads
 * supply a second owner or waiter where one thread could not show the rule. The thread tests also
 * rely on exit hooks running before the handle is signalled.
 */
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/fatal.h"
#include "platform/core/sync.h"
#include "platform/core/thread.h"
#include "platform/core/tests/thread_switches.h"

namespace {

// Closes its handle at the end of the scope, also when an ASSERT leaves the test early. The
// conversion lets it be passed wherever a HANDLE is expected.
struct Handle {
  HANDLE h;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() { CloseHandle(h); }
  operator HANDLE() const { return h; }  // NOLINT
};

// Both kinds of event run through the same steps and differ only in the second wait: manual reset
// still succeeds, auto reset times out because the first wait took the signal.
TEST(Events, ManualResetStaysSignalledAutoResetReleasesOne) {
  struct Case {
    BOOL manual;
    DWORD second_wait;  // result of a second zero-time wait after one wait succeeded
  };
  for (const Case& c : {Case{TRUE, WAIT_OBJECT_0}, Case{FALSE, WAIT_TIMEOUT}}) {
    Handle e(CreateEventA(nullptr, c.manual, FALSE, nullptr));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.second_wait) << "manual=" << c.manual;
    // Needed for the manual row, whose event is still set here; for the auto row it changes
    // nothing.
    ResetEvent(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  }
}

// The semaphore counts finished waiters, so the test can wait for the first without knowing which
// thread it will be.
TEST(Events, AutoResetWakesExactlyOneOfTwoWaiters) {
  Handle e(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  Handle done(CreateSemaphoreA(nullptr, 0, 2, nullptr));
  std::atomic<int> woken{0};
  auto waiter = [&] {
    // Counted before the semaphore is released, so whoever gets through the wait on done sees the
    // new count.
    if (WaitForSingleObject(e, INFINITE) == WAIT_OBJECT_0) ++woken;
    ReleaseSemaphore(done, 1, nullptr);
  };
  std::thread a(waiter), b(waiter);
  // The threads need not be waiting yet: an auto-reset event stays set until one wait takes it.
  SetEvent(e);
  ASSERT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(woken.load(), 1);
  // Frees the waiter still blocked; without this second set its join would never return.
  SetEvent(e);
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
}

TEST(Waits, MultipleObjectsAnyGivesLowestSignalledAllNeedsEvery) {
  Handle a(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle b(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  Handle c(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  HANDLE hs[] = {a, b, c};
  // Only b and c are set, at indexes 1 and 2, so the lower one gives WAIT_OBJECT_0 + 1.
  EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 0), WAIT_OBJECT_0 + 1);
  // One unset event is enough to fail a wait for all. The events are manual reset, so b and c are
  // still set for the next try.
  EXPECT_EQ(WaitForMultipleObjects(3, hs, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(a);
  EXPECT_EQ(WaitForMultipleObjects(3, hs, TRUE, 0), WAIT_OBJECT_0);
}


// A thread waiting on several objects sleeps: it does not wake while none
// is set (a poll would switch every few milliseconds), and the one set ends
// the wait with its index, past the first few handles too.
TEST(Waits, WaiterSleepsUntilAnObjectIsSet) {
  std::vector<HANDLE> events;
  for (int i = 0; i < 6; ++i) events.push_back(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  std::atomic<pid_t> tid{0};
  // WAIT_FAILED marks a wait that has not returned yet, as a wait that ends by signal or timeout
  // stores another value.
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] {
    // The kernel's thread id, which names the thread's folder under /proc; GetCurrentThreadId
    // gives a number of the layer's own.
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    result = WaitForMultipleObjects(6, events.data(), FALSE, 60000);
  });
  while (tid.load() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // into its wait
  const long long before = voluntary_switches(tid.load());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // One switch is allowed for a waiter that was late to fall asleep. A poll every 10 ms would add
  // about 30 in these 300 ms.
  EXPECT_LE(voluntary_switches(tid.load()) - before, 1);
  EXPECT_EQ(result.load(), WAIT_FAILED);  // still waiting
  SetEvent(events[5]);
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0 + 5);
  EXPECT_EQ(WaitForSingleObject(events[5], 0), WAIT_TIMEOUT);  // auto reset: taken by the wait
  for (HANDLE e : events) CloseHandle(e);
}

// Null and INVALID_HANDLE_VALUE are both refused with an error instead of being waited on, and so
// is an empty list of handles.
TEST(Waits, BadHandlesFail) {
  HANDLE e = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(e));
  struct Case {
    HANDLE h;
  };
  for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_EQ(WaitForMultipleObjects(0, nullptr, FALSE, 0), WAIT_FAILED);
}

// The count starts at 1 of at most 2. One wait takes it to 0, the next times out, and releasing 2
// brings it to 2 with 0 reported as the previous count.
TEST(Semaphores, CountDownAndRefuseOverflow) {
  Handle s(CreateSemaphoreA(nullptr, 1, 2, nullptr));
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  // Starts at a value no count can have, so the check for 0 proves that the call wrote it.
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));  // would pass the maximum
  // A starting count above the maximum creates nothing.
  EXPECT_EQ(CreateSemaphoreA(nullptr, 3, 2, nullptr), nullptr);
}

// Created as owned, the mutex has depth 1; the wait makes it 2, so two releases free it and a
// third fails. The attempts by others need real threads, since a wait by the owner would succeed.
TEST(Mutexes, ReentrantForOwnerAndReleasedOnlyByOwner) {
  Handle m(CreateMutexA(nullptr, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // depth 2
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(ReleaseMutex(m));
  }).join();
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
  }).join();
}

TEST(CriticalSections, ReentrantAndExclusive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // Succeeds because this thread is already inside; it counts as a second entry and needs its own
  // leave.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); }).join();
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  std::thread([&] {
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    LeaveCriticalSection(&cs);
  }).join();
  DeleteCriticalSection(&cs);
}

// Increment and decrement return the new value, the exchanges the old one. The value goes 5, 6, 5,
// 9, 11 and, after the compare that matches, 0.
TEST(Interlocked, ResultsAsOnWindows) {
  volatile LONG v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 2), 9);
  EXPECT_EQ(InterlockedCompareExchange(&v, 0, 3), 11);  // no match: unchanged
  EXPECT_EQ(v, 11);
  EXPECT_EQ(InterlockedCompareExchange(&v, 0, 11), 11);
  EXPECT_EQ(v, 0);
}

// Returns the number carried in the pointer itself, so a test can choose the exit code without
// shared data.
DWORD exit_with_param(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(p)); }

TEST(Threads, HandleSignalledAtEndWithExitCodeAfterExitHooks) {
  std::atomic<bool> hook_ran{false};
  struct Ctx {
    std::atomic<bool>* hook;
  } ctx{&hook_ran};
  auto fn = [](LPVOID p) -> DWORD {
    auto* c = static_cast<Ctx*>(p);
    // Registered from inside the new thread, because hooks belong to the thread that calls this.
    platform::on_thread_exit([c] { c->hook->store(true); });
    return 42;
  };
  Handle t(CreateThread(nullptr, 0, fn, &ctx, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  // Needs no further wait: the hooks have finished by the time the handle is signalled.
  EXPECT_TRUE(hook_ran.load());
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
}

TEST(Threads, SuspendedUntilResumed) {
  Handle t(CreateThread(nullptr, 0, exit_with_param, reinterpret_cast<LPVOID>(7), CREATE_SUSPENDED, nullptr));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  // A thread held before its start counts as active.
  EXPECT_EQ(code, STILL_ACTIVE);
  // The result is the suspend count before the call.
  EXPECT_EQ(ResumeThread(t), 1u);
  ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 7u);
}

// Runs in a child process, which must exit with code 1 and write the message to stderr.
TEST(Fatal, EndsTheProcessWithCodeOne) {
  EXPECT_EXIT(platform::fatal_invariant("second release of a pooled buffer"), ::testing::ExitedWithCode(1),
              "second release");
}

}  // namespace
