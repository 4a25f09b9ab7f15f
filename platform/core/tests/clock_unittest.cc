/*
 * Tests waits, Sleep and clock listeners against a TestClock that moves only when a test advances
 * it. Each timed case starts a thread that blocks, calls wait_for_sleepers until it is asleep,
 * then moves the clock or sets the event and joins the thread. The last case reads the real clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/core/clock.h"
#include "platform/core/sync.h"

namespace {

TEST(TestClock, DrivesTickCountAndTimedWaitsWithoutSleeping) {
  platform::TestClock clock(5000);
  clock.install();
  EXPECT_EQ(GetTickCount(), 5000u);
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // 0xDEAD is none of the WAIT_ results, so it shows that the wait has not returned.
  std::atomic<DWORD> result{0xDEAD};
  std::thread waiter([&] { result = WaitForSingleObject(e, 3000); });

  // Advancing before the thread sleeps could move the clock ahead of its deadline's start, and the
  // join below would then hang.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(2999);
  // The waiter wakes, sees its deadline ahead and waits again.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(result.load(), 0xDEADu);
  clock.advance(1);
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_TIMEOUT);
  // 5000 + 2999 + 1 = 8000.
  EXPECT_EQ(platform::now_ms(), 8000u);
  CloseHandle(e);
}

TEST(TestClock, SignalEndsAWaitBeforeItsDeadline) {
  platform::TestClock clock;
  clock.install();
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<DWORD> result{0xDEAD};
  std::thread waiter([&] { result = WaitForSingleObject(e, 60000); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  SetEvent(e);
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  CloseHandle(e);
}

TEST(TestClock, SleepReturnsWhenAdvancedAndListenersHearTheMove) {
  platform::TestClock clock;
  clock.install();
  std::atomic<int> heard{0};
  int id = platform::add_clock_listener([&] { ++heard; });
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    Sleep(100);
    woke = true;
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(50);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_FALSE(woke.load());
  clock.advance(50);
  sleeper.join();
  EXPECT_TRUE(woke.load());
  // One call for each of the two advances.
  EXPECT_EQ(heard.load(), 2);
  platform::remove_clock_listener(id);
}

TEST(TestClock, UninstallReleasesWaitersToTheRealClock) {
  auto clock = std::make_unique<platform::TestClock>();
  clock->install();
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> result{0xDEAD};
  std::thread waiter([&] { result = WaitForSingleObject(e, 100000); });
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock.reset();  // the deadline is now far ahead on the real clock
  SetEvent(e);
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  CloseHandle(e);
}

TEST(RealClock, IsMonotonicMilliseconds) {
  std::uint64_t a = platform::now_ms();
  std::uint64_t b = platform::now_ms();
  // Both reads may fall in the same millisecond, so equal values pass.
  EXPECT_LE(a, b);
  SYSTEMTIME st{};
  GetLocalTime(&st);
  EXPECT_GE(st.wYear, 2024);
}

}  // namespace
