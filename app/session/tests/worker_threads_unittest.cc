// The PTT window's worker threads on the test clock, and the monitor test.
#include "app/session/ptt_worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>

#include "app/session/tests/session_doubles.h"
#include "platform/core/clock.h"

namespace {

// The clock and the tile are declared before the countdown, so they are destroyed after it and its
// thread never outlives what it uses.
class ReconnectCountdownTest : public ::testing::Test {
 protected:
  void SetUp() override { clock_.install(); }
  int Posts() { return static_cast<int>(tile_.Lines().size()); }
  // Waits (real time, bounded) for the countdown to sleep on the test clock.
  void Settle() { ASSERT_TRUE(clock_.wait_for_sleepers(1)); }
  // The post comes from the countdown's thread some time after the clock moves. The wait gives up
  // quietly after 5000 short sleeps and leaves the verdict to the check that follows.
  void WaitPosts(int n) {
    for (int i = 0; i < 5000 && Posts() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  platform::TestClock clock_{10000};
  session_test::FakeTile tile_;
  ReconnectCountdown countdown_{&tile_, [] {
                                  PTTChannelInfo c;
                                  c.ID = "ch7";
                                  return c;
                                }};
};

// One unit of Schedule is 100 ms: 30 must post at 3000 ms and not at 2999, and 5 at 500 ms. The
// idle 10000 ms between them must not count towards the second delay.
TEST_F(ReconnectCountdownTest, PostsOnceAfterTheDelayAndCountsANewDelayFromZero) {
  countdown_.Start();
  countdown_.Schedule(30);
  Settle();
  clock_.advance(2999);
  // Waits until the thread sleeps again, so that the zero below means it saw the new time and did
  // not post.
  Settle();
  EXPECT_EQ(Posts(), 0);
  clock_.advance(1);
  WaitPosts(1);
  EXPECT_EQ(tile_.Lines(), (std::vector<std::string>{"reconnect,ch7"}));
  clock_.advance(10000);  // idle: nothing more
  countdown_.Schedule(5);
  Settle();
  clock_.advance(499);
  Settle();
  EXPECT_EQ(Posts(), 1);
  clock_.advance(1);
  WaitPosts(2);
  EXPECT_EQ(Posts(), 2);
}

TEST_F(ReconnectCountdownTest, StoppingDuringACountdownPostsNothing) {
  countdown_.Start();
  countdown_.Schedule(30);
  Settle();
  clock_.advance(1500);
  // Stopped halfway, at 1500 of 3000 ms; the clock then moves well past the old end to show that
  // no post was left pending.
  countdown_.Stop();
  EXPECT_FALSE(countdown_.Running());
  clock_.advance(5000);
  EXPECT_EQ(Posts(), 0);
}

TEST(InvitationWatchdog, AnAnswerBeforeFiveSecondsEndsItWithoutFailing) {
  struct Case {
    std::uint64_t answer_after;  // 0: never
    int fails;
  } cases[] = {{4900, 0}, {0, 1}};
  for (const auto& c : cases) {
    platform::TestClock clock(1000);
    clock.install();
    std::atomic<int> fails{0};
    Watchdog invitation("ThreadFuncPTTR");
    ASSERT_TRUE(invitation.Start(kInvitationWatchdogMs, [&] { ++fails; }));
    // The thread must be asleep before the clock moves, or its wait would start from the later
    // time and end too late.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    if (c.answer_after != 0) {
      clock.advance(c.answer_after);
      ASSERT_TRUE(clock.wait_for_sleepers(1));
      invitation.Answer();
    } else {
      clock.advance(5000);
    }
    // Joining first makes the count final, since the expiry action runs on the watchdog's thread.
    invitation.Join();
    EXPECT_EQ(fails.load(), c.fails) << c.answer_after;
  }
}

TEST(MarkMonitorProc, MarksMonitorsWhoseCornerLiesStrictlyAboveAndLeft) {
  MonitorMarks marks;
  marks.window = {100, 100, 500, 400};
  const RECT monitors[] = {
      {0, 0, 1920, 1080},       // strictly above and left: marked
      {100, 100, 1920, 1080},   // the same corner: not marked
      {0, 100, 1920, 1080},     // left but not above
      {-1920, 50, 0, 1130},     // above and left
  };
  // The callback must return true each time, as a false result would end the system's enumeration
  // of monitors.
  for (const RECT& m : monitors) EXPECT_TRUE(MarkMonitorProc(nullptr, nullptr, &m, reinterpret_cast<LPARAM>(&marks)));
  // The index counts the monitors seen, marked or not.
  EXPECT_EQ(marks.index, 4);
  EXPECT_TRUE(marks.flags[0]);
  EXPECT_FALSE(marks.flags[1]);
  EXPECT_FALSE(marks.flags[2]);
  EXPECT_TRUE(marks.flags[3]);
  MonitorMarks many;
  many.window = {100, 100, 200, 200};
  for (int i = 0; i < 12; ++i) MarkMonitorProc(nullptr, nullptr, &monitors[0], reinterpret_cast<LPARAM>(&many));
  EXPECT_EQ(many.index, 12);  // the eleventh and twelfth have no flag
}

}  // namespace
