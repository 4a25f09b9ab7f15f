// The process-wide start lock: one start at a time, and a waiting start
// that is cancelled gives up without the lock.
#include "app/session/start_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/core/sync.h"

namespace {

TEST(StartLock, OneStartAtATimeAndACancelledWaitGivesUp) {
  HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(EnterStartLock(nullptr));
  std::atomic<int> second{-1}, third{-1};
  std::thread waiting([&] {
    second = EnterStartLock(nullptr) ? 1 : 0;
    if (second == 1) LeaveStartLock();
  });
  std::thread cancelled([&] { third = EnterStartLock(cancel) ? 1 : 0; });
  // A free lock would win over the cancel (the lock comes first in the
  // wait): giving up shows the first start still held it.
  SetEvent(cancel);
  cancelled.join();
  EXPECT_EQ(third.load(), 0);
  EXPECT_EQ(second.load(), -1);
  LeaveStartLock();
  waiting.join();
  EXPECT_EQ(second.load(), 1);
  CloseHandle(cancel);
}

}  // namespace
