// The talk-time countdown: the arithmetic as a table, and the thread on the
// layer's test clock (limit 30, emergency 60, none, restart, a skipped 0).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/ptt/talk_time.h"
#include "platform/core/clock.h"

namespace {

TEST(TalkTime, Limits) {
  struct Case {
    const char* tot;
    bool emergency;
    int limit;
    bool wanted;
  } const cases[] = {
      {"30", false, 30, true}, {"30", true, 60, true}, {"", true, 60, true},
      {"", false, 0, false},   {"abc", false, 0, true}, {"45s", false, 45, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChannelTalkLimit(c.tot, c.emergency), c.limit) << c.tot << c.emergency;
    EXPECT_EQ(ChannelCountdownWanted(c.tot, c.emergency), c.wanted) << c.tot << c.emergency;
  }
}

TEST(TalkTime, Samples) {
  struct Case {
    int limit;
    std::uint64_t elapsed_ms;
    int shown;
    bool expired;
  } const cases[] = {
      {30, 0, 30, false},    {30, 999, 30, false},  {30, 1000, 29, false}, {30, 29999, 1, false},
      {30, 30000, 0, true},  {30, 31600, 0, true},  // skipped past 0: still the end
      {60, 59500, 1, false}, {0, 0, 0, true},       // no limit: expired at once
  };
  for (const Case& c : cases) {
    const CountdownSample s = SampleCountdown(c.limit, 5000, 5000 + c.elapsed_ms);
    EXPECT_EQ(s.remaining, c.shown) << c.limit << " " << c.elapsed_ms;
    EXPECT_EQ(s.expired, c.expired) << c.limit << " " << c.elapsed_ms;
  }
  // A clock read before the start (a restart racing a sample) is no time.
  EXPECT_EQ(SampleCountdown(30, 5000, 4000).remaining, 30);
}

// Collects what the countdown thread hands out.
class Recorder {
 public:
  void Take(unsigned generation, CountdownSample s) {
    std::lock_guard<std::mutex> hold(mutex_);
    samples_.push_back({generation, s});
    changed_.notify_all();
  }
  // Waits (bounded, for real) until n samples are in.
  bool WaitFor(std::size_t n) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(5), [&] { return samples_.size() >= n; });
  }
  std::vector<int> Shown() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<int> out;
    for (auto& s : samples_) out.push_back(s.second.expired ? -1 : s.second.remaining);
    return out;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return samples_.size();
  }
  unsigned Generation(std::size_t i) {
    std::lock_guard<std::mutex> hold(mutex_);
    return samples_.at(i).first;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<unsigned, CountdownSample>> samples_;
};

class CountdownThread : public ::testing::Test {
 protected:
  CountdownThread() { clock_.install(); }
  // Advances the clock by ms once the thread waits on it, then waits for the
  // sample that the wake-up produces.
  void Step(std::uint64_t ms) {
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    const std::size_t before = rec_.Count();
    clock_.advance(ms);
    ASSERT_TRUE(rec_.WaitFor(before + 1));
  }
  platform::TestClock clock_;
  Recorder rec_;
  TalkTimeCountdown countdown_{[this](unsigned g, CountdownSample s) { rec_.Take(g, s); }};
};

// -1 stands for the expired sample (shown as 0, floor given back).
TEST_F(CountdownThread, CountsDownTwiceASecondAndEndsAtZero) {
  countdown_.Start(3);
  ASSERT_TRUE(rec_.WaitFor(1));
  for (int i = 0; i < 6; ++i) Step(500);
  EXPECT_EQ(rec_.Shown(), (std::vector<int>{3, 3, 2, 2, 1, 1, -1}));
  // Nothing more after the expiry, however long the clock runs: the thread
  // parks (off the clock) until a restart or a stop.
  clock_.advance(5000);
  countdown_.Stop();
  EXPECT_EQ(rec_.Count(), 7u);
}

TEST_F(CountdownThread, ASkippedZeroStillEndsTheFloor) {
  countdown_.Start(2);
  ASSERT_TRUE(rec_.WaitFor(1));
  Step(1500);  // 1
  Step(1200);  // 2.7 s: past 0 without having shown it
  EXPECT_EQ(rec_.Shown(), (std::vector<int>{2, 1, -1}));
}

TEST_F(CountdownThread, ARestartCountsFromTheFullLimitOnTheSameThread) {
  countdown_.Start(30);
  ASSERT_TRUE(rec_.WaitFor(1));
  Step(500);
  Step(500);  // 29
  const unsigned first = countdown_.Generation();
  countdown_.Start(30);  // another lock while counting
  ASSERT_TRUE(rec_.WaitFor(4));
  EXPECT_EQ(rec_.Shown(), (std::vector<int>{30, 30, 29, 30}));
  EXPECT_NE(rec_.Generation(3), first);
  EXPECT_EQ(rec_.Generation(3), countdown_.Generation());
}

TEST_F(CountdownThread, EmergencyCountsSixty) {
  countdown_.Start(ChannelTalkLimit("30", true));
  ASSERT_TRUE(rec_.WaitFor(1));
  Step(59500);
  Step(500);
  EXPECT_EQ(rec_.Shown(), (std::vector<int>{60, 1, -1}));
}

TEST_F(CountdownThread, AStartAfterTheExpiryCountsAgain) {
  countdown_.Start(1);
  ASSERT_TRUE(rec_.WaitFor(1));
  Step(1000);
  countdown_.Start(5);
  ASSERT_TRUE(rec_.WaitFor(3));
  EXPECT_EQ(rec_.Shown(), (std::vector<int>{1, -1, 5}));
}

TEST_F(CountdownThread, StopEndsAtOnceAndForgetsTheGeneration) {
  countdown_.Start(30);
  ASSERT_TRUE(rec_.WaitFor(1));
  countdown_.Stop();
  EXPECT_FALSE(countdown_.Running());
  EXPECT_EQ(countdown_.Generation(), 0u);
  clock_.advance(60000);
  EXPECT_EQ(rec_.Count(), 1u);
  // A stop with nothing running, and a second stop, are harmless.
  countdown_.Stop();
}

}  // namespace
