// The lock queue's rules and its worker on the test clock, and the floor
// requests of a session without an engine object (the watchdogs).
#include "app/session/lock_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/session/player_instance.h"
#include "app/session/session_codes.h"
#include "app/session/tests/session_doubles.h"
#include "platform/core/clock.h"

namespace {

TEST(LockQueueRules, OneSecondAfterAnAcceptedRelease) {
  struct Case {
    std::uint64_t popped;
    std::optional<std::uint64_t> release;
    std::uint64_t wait;
  } cases[] = {
      {500, std::nullopt, 0},   // no release yet: nothing waits
      {10500, 10000, 500},      // 0.5 s after the release
      {10999, 10000, 1},
      {11000, 10000, 0},        // exactly 1 s
      {11200, 10000, 0},
      {9900, 10000, 1100},      // a release stamped after the pop
  };
  for (const auto& c : cases) EXPECT_EQ(WaitAfterRelease(c.popped, c.release), c.wait) << c.popped;
}

TEST(LockQueueRules, FloorStateDecidesEachCode) {
  const FloorView idle{}, held{true, false, false, false}, pending{false, true, false, false},
      group_held{false, false, true, false}, group_pending{false, false, false, true};
  struct Case {
    int code;
    FloorView floor;
    LockAction action;
  } cases[] = {
      {LOCK_REQUEST_LOCK, idle, LockAction::kLock},
      {LOCK_REQUEST_LOCK, held, LockAction::kNone},
      {LOCK_REQUEST_LOCK, pending, LockAction::kLock},  // LockChannel itself skips a pending lock
      {LOCK_REQUEST_UNLOCK, idle, LockAction::kNone},
      {LOCK_REQUEST_UNLOCK, held, LockAction::kUnlock},
      {LOCK_REQUEST_UNLOCK, pending, LockAction::kUnlock},
      {LOCK_REQUEST_EMERGENCY, held, LockAction::kEmergencyLock},
      {LOCK_REQUEST_GROUP_LOCK, group_held, LockAction::kNone},
      {LOCK_REQUEST_GROUP_LOCK, held, LockAction::kGroupLock},
      {LOCK_REQUEST_GROUP_UNLOCK, idle, LockAction::kNone},
      {LOCK_REQUEST_GROUP_UNLOCK, group_pending, LockAction::kGroupUnlock},
      {LOCK_REQUEST_GROUP_UNLOCK, group_held, LockAction::kGroupUnlock},
      {7, held, LockAction::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(DecideLockRequest(c.code, c.floor), c.action) << c.code;
}

// A handler whose floor the test sets; it records what the worker runs.
class RecordingHandler : public LockRequestHandler {
 public:
  FloorView CurrentFloor() override {
    std::lock_guard<std::mutex> g(m_);
    ++reads_;
    cv_.notify_all();
    return floor;
  }
  // Waits until the worker has read the floor n times in all.
  bool WaitReads(int n) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::seconds(10), [&] { return reads_ >= n; });
  }
  int Reads() {
    std::lock_guard<std::mutex> g(m_);
    return reads_;
  }
  void ExecuteLockAction(LockAction a) override {
    std::lock_guard<std::mutex> g(m_);
    actions.push_back(a);
    cv_.notify_all();
  }
  bool WaitActions(std::size_t n) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::seconds(10), [&] { return actions.size() >= n; });
  }
  void SetFloor(FloorView f) {
    std::lock_guard<std::mutex> g(m_);
    floor = f;
  }
  std::vector<LockAction> Actions() {
    std::lock_guard<std::mutex> g(m_);
    return actions;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  FloorView floor;
  std::vector<LockAction> actions;
  int reads_ = 0;
};

// A press soon after the own release is held back until a second after
// the release and then decided on the floor as it is by then: it is not
// lost, and a release not yet answered when it came does not refuse it.
TEST(LockControlThread, HoldsWhatFollowsAReleaseTooCloselyUntilTheSecondIsOver) {
  platform::TestClock clock(50000);
  clock.install();
  RecordingHandler h;
  LockControlThread q(&h);
  q.StartThread();
  h.SetFloor({true, false, false, false});
  q.Queue(LOCK_REQUEST_UNLOCK);  // accepted: the release time is 50000
  ASSERT_TRUE(h.WaitActions(1));
  clock.advance(300);
  q.Queue(LOCK_REQUEST_LOCK);  // 0.3 s later, the floor still held
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  h.SetFloor({});  // the release is answered
  clock.advance(699);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(h.Actions().size(), 1u) << "decided before the second was over";
  clock.advance(1);
  ASSERT_TRUE(h.WaitActions(2));
  EXPECT_EQ(h.Actions()[1], LockAction::kLock);
  h.SetFloor({false, true, false, false});
  q.Queue(LOCK_REQUEST_UNLOCK);  // the key comes up: 1 s after the first release, no wait
  ASSERT_TRUE(h.WaitActions(3));
  EXPECT_EQ(h.Actions()[2], LockAction::kUnlock);

  // Ending the worker while a request is held back does not wait for it.
  clock.advance(100);
  q.Queue(LOCK_REQUEST_LOCK);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  q.EndThread();
  EXPECT_EQ(h.Actions().size(), 3u);
  EXPECT_EQ(q.Queued(), 0u);
}

// A press that finds the floor still held by the own release, not yet
// answered once the second is over, waits for the answer instead of being
// skipped; an answer that never comes ends the wait after three seconds.
// Each step of the test clock is followed by the worker's look at the
// floor, so every look is known to happen at that time.
TEST(LockControlThread, APressWaitsForTheAnswerToTheOwnRelease) {
  struct Case {
    const char* name;
    std::uint64_t answered_at;  // test-clock time of the answer; 0: never
  };
  const Case cases[] = {{"answered 1.5 s after the release", 51500}, {"never answered", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TestClock clock(50000);
    clock.install();
    RecordingHandler h;
    LockControlThread q(&h);
    q.StartThread();
    h.SetFloor({true, false, false, false});
    q.Queue(LOCK_REQUEST_UNLOCK);  // accepted at 50000
    ASSERT_TRUE(h.WaitActions(1));
    h.SetFloor({true, false, false, false, true, false});  // the release is sent, not answered
    clock.advance(300);
    q.Queue(LOCK_REQUEST_LOCK);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    int reads = h.Reads();
    clock.advance(700);  // the second after the release is over
    ASSERT_TRUE(h.WaitReads(reads + 1));
    const std::uint64_t end = c.answered_at != 0 ? c.answered_at : 50000 + kReleaseAnswerWaitMs;
    while (platform::now_ms() < end) {
      ASSERT_EQ(h.Actions().size(), 1u) << "decided at " << platform::now_ms();
      ASSERT_TRUE(clock.wait_for_sleepers(1));
      if (c.answered_at != 0 && platform::now_ms() + 50 == end) h.SetFloor({});  // the release is answered
      reads = h.Reads();
      clock.advance(50);
      ASSERT_TRUE(h.WaitReads(reads + 1)) << "no longer looking at the floor at " << platform::now_ms();
    }
    if (c.answered_at != 0) {
      ASSERT_TRUE(h.WaitActions(2));
      EXPECT_EQ(h.Actions()[1], LockAction::kLock) << "the press takes the floor once it is free";
    } else {
      // Three seconds after the release the press is skipped: the next
      // request is decided at once and is the second action.
      q.Queue(LOCK_REQUEST_UNLOCK);
      ASSERT_TRUE(h.WaitActions(2));
      EXPECT_EQ(h.Actions()[1], LockAction::kUnlock);
    }
    q.EndThread();
    EXPECT_EQ(h.Actions().size(), 2u);
  }
}

TEST(LockControlThread, EndingKeepsQueuedRequestsForTheNextWorker) {
  RecordingHandler h;
  LockControlThread q(&h);
  q.Queue(LOCK_REQUEST_LOCK);
  q.Queue(LOCK_REQUEST_EMERGENCY);
  EXPECT_EQ(q.Queued(), 2u);
  q.StartThread();
  ASSERT_TRUE(h.WaitActions(2));
  q.EndThread();
  EXPECT_FALSE(q.HasThread());
  q.Queue(LOCK_REQUEST_LOCK);
  EXPECT_EQ(q.Queued(), 1u);
  q.StartThread();
  ASSERT_TRUE(h.WaitActions(3));
}

// A session without an engine object: the floor requests set their flags
// and start their watchdogs but send nothing.
class FloorWithoutEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.install();
    SessionAccount a;
    a.userId = "me";
    a.userName = "Me";
    SetSessionAccount(a);
    player_ = std::make_unique<PlayerInstance>(module_);
    player_->SetPttWindow(&window_);
    player_->Start();  // creates the lock worker; no engine, so no start thread
  }
  void TearDown() override { player_.reset(); }

  // Lets a thread sleeping on the test clock run on by ms.
  void Advance(std::uint64_t ms) {
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(ms);
  }
  void WaitFloor(bool lock_pending) {
    for (int i = 0; i < 10000 && player_->CurrentFloor().lockPending != lock_pending; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(player_->CurrentFloor().lockPending, lock_pending);
  }

  platform::TestClock clock_{100000};
  zelbase::DllInvoker module_;  // nothing loaded
  session_test::FakePttWindow window_;
  std::unique_ptr<PlayerInstance> player_;
};

TEST_F(FloorWithoutEngine, AnUnansweredLockIsWithdrawnOnceAfterThreeSeconds) {
  player_->Lock();
  ASSERT_NO_FATAL_FAILURE(WaitFloor(true));
  Advance(2999);
  EXPECT_EQ(window_.Count("SetEmergencyLock(0)"), 0);  // the withdrawal has not run
  Advance(1);
  // The withdrawal (UnLockChannel) waits up to 900 ms for the answer.
  ASSERT_GE(window_.WaitFor("SetEmergencyLock(0)"), 0);
  for (int i = 0; i < 9; ++i) Advance(100);
  player_.reset();
  EXPECT_EQ(window_.Count("SetEmergencyLock(0)"), 1);
}

TEST_F(FloorWithoutEngine, AnAnswerBeforeThreeSecondsEndsTheWatchdogQuietly) {
  player_->Lock();
  ASSERT_NO_FATAL_FAILURE(WaitFloor(true));
  Advance(2900);
  AudioInfo audio{};
  player_->OnChannelLocked("me", "Me", "", "", true, nullptr, &audio, true);
  EXPECT_TRUE(player_->CurrentFloor().floorLocked);  // a grant with codec 0 still holds the floor
  EXPECT_FALSE(player_->CurrentFloor().lockPending);
  clock_.advance(5000);
  player_.reset();
  EXPECT_EQ(window_.Count("SetEmergencyLock(0)"), 0);
}

TEST_F(FloorWithoutEngine, EmergencyLockWhileHeldIsTakenAndASecondOneWhilePendingIsSkipped) {
  AudioInfo audio{};
  audio.codec = 5;
  player_->OnChannelLocked("other", "Other", "", "", true, nullptr, &audio, false);
  ASSERT_TRUE(player_->CurrentFloor().floorLocked);
  player_->Lock();  // the floor is held by another member: skipped
  player_->EMGLock();
  ASSERT_NO_FATAL_FAILURE(WaitFloor(true));
  player_->EMGLock();
  for (int i = 0; i < 10000 && player_->QueuedRequests() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  player_->OnChannelLocked("me", "Me", "", "", true, nullptr, &audio, true);
  EXPECT_FALSE(player_->CurrentFloor().lockPending);
  EXPECT_EQ(player_->GetChannelStatus().talkerId, "me");
}

TEST_F(FloorWithoutEngine, AGroupLockAnsweredWhenTheWindowClosesIsNeverWithdrawn) {
  player_->LockGroup();
  for (int i = 0; i < 10000 && !player_->CurrentFloor().groupLockPending; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(player_->CurrentFloor().groupLockPending);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));  // the group lock's watchdog waits
  player_->AnswerGroupLock();
  EXPECT_FALSE(clock_.wait_for_sleepers(1, 0));  // it has ended, not merely been told
  clock_.advance(5000);
  EXPECT_EQ(player_->QueuedRequests(), 0u);
  EXPECT_FALSE(clock_.wait_for_sleepers(1, 0));  // no withdrawal waits for the answer
}

}  // namespace
