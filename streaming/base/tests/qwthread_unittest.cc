#include "streaming/base/qwthread.h"

#include <atomic>

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/core/sync.h"

namespace {

class CountingThread : public QWTHREAD::CQWThread {
 public:
  explicit CountingThread(int stop_after) : stop_after_(stop_after) {
    ran_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  }
  ~CountingThread() override {
    Stop();
    CloseHandle(ran_);
  }
  int Run() override {
    const int n = ++runs_;
    SetEvent(ran_);
    return stop_after_ > 0 && n >= stop_after_ ? 0 : 1;
  }
  bool Finished() const { return m_bFinished != 0; }
  bool HasThread() const { return m_hThread != nullptr; }

  std::atomic<int> runs_{0};
  HANDLE ran_;
  int stop_after_;
};

TEST(CQWThread, RunReturningZeroEndsTheThread) {
  CountingThread t(1);
  ASSERT_EQ(1, t.Start(-1));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t.ran_, 5000));
  t.Stop();
  EXPECT_EQ(1, t.runs_.load());
  EXPECT_TRUE(t.Finished());
  EXPECT_FALSE(t.HasThread());
  t.Stop();  // twice is harmless
}

TEST(CQWThread, StopWithoutStartDoesNothing) {
  CountingThread t(0);
  t.Stop();
  EXPECT_FALSE(t.HasThread());
}

TEST(CQWThread, PacedLoopRunsOncePerPeriodOnTheLayersClock) {
  platform::TestClock clock;
  clock.install();
  CountingThread t(0);
  ASSERT_EQ(1, t.Start(500));
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(500);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t.ran_, INFINITE));
    EXPECT_EQ(i, t.runs_.load());
  }
  // Signalling the wake event ends the loop before the next Run.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  t.Wake();
  t.Stop();
  EXPECT_EQ(3, t.runs_.load());
  EXPECT_TRUE(t.Finished());
}

TEST(CQWThread, StopEndsABackToBackLoop) {
  CountingThread t(0);
  ASSERT_EQ(1, t.Start(-1));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t.ran_, 5000));
  t.Stop();
  EXPECT_TRUE(t.Finished());
  EXPECT_GE(t.runs_.load(), 1);
}

TEST(CZRDAutoLock, IsReentrantForItsThread) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  {
    QWTHREAD::CZRDAutoLock a(&cs);
    QWTHREAD::CZRDAutoLock b(&cs);
  }
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  LeaveCriticalSection(&cs);
}

TEST(CZRDAutoLockDeathTest, NullSectionEndsTheProcess) {
  EXPECT_EXIT({ QWTHREAD::CZRDAutoLock lock(nullptr); }, ::testing::ExitedWithCode(1), "");
}

}  // namespace
