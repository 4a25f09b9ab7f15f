// The layer's clock. Every elapsed-time reading, timed wait and sleep of the
// system goes through it, so tests can install a clock they advance by hand.
// Never use the C clock() for elapsed time: on Linux it counts CPU time.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/win32_types.h"

namespace platform {

// Milliseconds on the monotonic clock, or on the installed test clock.
std::uint64_t now_ms();

// A clock that only moves when the test advances it. While one is installed,
// now_ms, GetTickCount, Sleep and every timed wait of the layer follow it:
// a wait with a time-out returns WAIT_TIMEOUT once the test has advanced the
// clock past its deadline, without sleeping for real.
class TestClock {
 public:
  explicit TestClock(std::uint64_t start_ms = 1000);
  ~TestClock();  // uninstalls itself when installed
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  void install();
  void uninstall();
  std::uint64_t now() const;
  void advance(std::uint64_t ms);
  // Blocks (for real, bounded by real_timeout_ms) until at least n threads
  // wait on this clock. Lets a test advance only after a thread has begun
  // its timed wait. Returns false on the real time-out.
  bool wait_for_sleepers(int n, std::uint64_t real_timeout_ms = 5000) const;
};

// Called (under no lock of the caller) each time the test clock moves, so a
// layer with its own condition variables can re-check its deadlines.
// Returns an id for remove_clock_listener.
int add_clock_listener(std::function<void()> fn);
void remove_clock_listener(int id);

}  // namespace platform

DWORD GetTickCount();
ULONGLONG GetTickCount64();
DWORD timeGetTime();
// Sleep(0) yields; other values wait on the layer's clock.
void Sleep(DWORD ms);

struct SYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
// Wall-clock time (never the test clock): local and UTC.
void GetLocalTime(SYSTEMTIME* st);
void GetSystemTime(SYSTEMTIME* st);
