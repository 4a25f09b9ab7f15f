/*
 * Answers every time question from either the monotonic clock or a counter that a test moves by
 * hand, chosen by one atomic flag. The counter and the number of sleepers are guarded by the
 * kernel lock, while listeners have a lock of their own. Advancing the counter wakes the timed
 * waiters first and then calls the listeners with neither lock held. The tick functions and Sleep
 * follow the chosen clock, but the calendar functions always read the real one.
 */
#include "platform/core/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <thread>

#include "platform/core/clock_internal.h"
#include "platform/core/kernel.h"

namespace platform {
namespace detail {
namespace {
std::atomic<bool> g_test_active{false};
std::uint64_t g_test_now = 0;  // under kernel_lock()
int g_sleepers = 0;            // under kernel_lock()
// Allocated once and never destroyed, so threads still running during static destruction can use
// it. The listener lock and map below do the same.
std::condition_variable& sleepers_cv() {
  static auto* cv = new std::condition_variable;
  return *cv;
}
std::mutex& listeners_lock() {
  static auto* m = new std::mutex;
  return *m;
}
// Ordered by id, so listeners are called in the order they were added.
std::map<int, std::function<void()>>& listeners() {
  static auto* l = new std::map<int, std::function<void()>>;
  return *l;
}
int g_next_listener = 1;
}  // namespace

bool test_clock_active() { return g_test_active.load(std::memory_order_acquire); }
// For callers already holding the kernel lock, where now_ms() would try to lock the mutex a second
// time.
std::uint64_t test_clock_now_locked() { return g_test_now; }
// The caller holds the kernel lock, so a test in wait_for_sleepers cannot miss the change between
// its check and its wait.
void sleepers_changed_locked(int delta) {
  g_sleepers += delta;
  sleepers_cv().notify_all();
}
}  // namespace detail

std::uint64_t detail::real_now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Whole milliseconds, rounded down: 2 s and 345678901 ns give 2345.
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

std::uint64_t now_ms() {
  // With the test clock active this takes the kernel lock, so it must not be called with that lock
  // held.
  if (detail::test_clock_active()) {
    std::lock_guard<std::mutex> g(detail::kernel_lock());
    return detail::g_test_now;
  }
  return detail::real_now_ms();
}

// Only sets the counter; real time stays in use until install().
TestClock::TestClock(std::uint64_t start_ms) {
  std::lock_guard<std::mutex> g(detail::kernel_lock());
  detail::g_test_now = start_ms;
}

TestClock::~TestClock() { uninstall(); }

void TestClock::install() { detail::g_test_active.store(true, std::memory_order_release); }

void TestClock::uninstall() {
  // A second call does nothing, so the destructor may follow an explicit uninstall. The flag is
  // cleared before the wake-up, so woken waiters already see the real clock.
  if (!detail::g_test_active.exchange(false)) return;
  // Timed waiters re-check their deadlines on the real clock.
  std::lock_guard<std::mutex> g(detail::kernel_lock());
  detail::wake_all_timed_waiters_locked();
}

std::uint64_t TestClock::now() const {
  std::lock_guard<std::mutex> g(detail::kernel_lock());
  return detail::g_test_now;
}

void TestClock::advance(std::uint64_t ms) {
  {
    std::lock_guard<std::mutex> g(detail::kernel_lock());
    detail::g_test_now += ms;
    detail::wake_all_timed_waiters_locked();
  }
  // The listeners are copied and run unlocked, so they may read the clock or add and remove
  // listeners. One removed after the copy can still be called once more.
  std::vector<std::function<void()>> fns;
  {
    std::lock_guard<std::mutex> g(detail::listeners_lock());
    for (auto& [id, fn] : detail::listeners()) fns.push_back(fn);
  }
  for (auto& fn : fns) fn();
}

bool TestClock::wait_for_sleepers(int n, std::uint64_t real_timeout_ms) const {
  std::unique_lock<std::mutex> lock(detail::kernel_lock());
  return detail::sleepers_cv().wait_for(lock, std::chrono::milliseconds(real_timeout_ms),
                                        [&] { return detail::g_sleepers >= n; });
}

int add_clock_listener(std::function<void()> fn) {
  std::lock_guard<std::mutex> g(detail::listeners_lock());
  int id = detail::g_next_listener++;
  detail::listeners().emplace(id, std::move(fn));
  return id;
}

void remove_clock_listener(int id) {
  std::lock_guard<std::mutex> g(detail::listeners_lock());
  detail::listeners().erase(id);
}

}  // namespace platform

// Wraps after 2^32 ms, about 49.7 days. Unsigned subtraction still gives the right span: 0x10 -
// 0xFFFFFFF0 is 32 ms.
DWORD GetTickCount() { return static_cast<DWORD>(platform::now_ms()); }
ULONGLONG GetTickCount64() { return platform::now_ms(); }
DWORD timeGetTime() { return static_cast<DWORD>(platform::now_ms()); }

void Sleep(DWORD ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  if (!platform::detail::test_clock_active()) {
    if (ms == INFINITE) {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  platform::detail::Waiter w;
  std::unique_lock<std::mutex> lock(platform::detail::kernel_lock());
  platform::detail::Deadline deadline(ms);
  // Each advance wakes every timed waiter, so the wait repeats until the deadline: after
  // Sleep(100), two advances of 60 ms wake it twice, and only the second ends it.
  while (deadline.wait_locked(lock, w)) {
  }
}

namespace {
void fill_system_time(SYSTEMTIME* st, const std::tm& tm, long ms) {
  // std::tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  st->wYear = static_cast<WORD>(tm.tm_year + 1900);
  st->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  st->wDay = static_cast<WORD>(tm.tm_mday);
  st->wHour = static_cast<WORD>(tm.tm_hour);
  st->wMinute = static_cast<WORD>(tm.tm_min);
  st->wSecond = static_cast<WORD>(tm.tm_sec);
  st->wMilliseconds = static_cast<WORD>(ms);
}
}  // namespace

void GetLocalTime(SYSTEMTIME* st) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  fill_system_time(st, tm, ts.tv_nsec / 1000000);
}

void GetSystemTime(SYSTEMTIME* st) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  gmtime_r(&ts.tv_sec, &tm);
  fill_system_time(st, tm, ts.tv_nsec / 1000000);
}
