#include "app/session/lock_queue.h"

#include <algorithm>

#include "app/session/session_codes.h"
#include "platform/core/clock.h"
#include "platform/core/sync.h"
#include "platform/core/thread.h"

namespace {
// How often a press waiting for the own release's answer looks again.
constexpr std::uint64_t kReleaseAnswerPollMs = 50;
}  // namespace

std::uint64_t WaitAfterRelease(std::uint64_t popped_ms, std::optional<std::uint64_t> last_release_ms) {
  if (!last_release_ms) return 0;
  // A release stamped after the pop (by another thread) is still recent.
  const std::uint64_t until = *last_release_ms + 1000;
  return popped_ms < until ? until - popped_ms : 0;
}

LockAction DecideLockRequest(int code, const FloorView& floor) {
  switch (code) {
    case LOCK_REQUEST_LOCK: return floor.floorLocked ? LockAction::kNone : LockAction::kLock;
    case LOCK_REQUEST_UNLOCK:
      return floor.floorLocked || floor.lockPending ? LockAction::kUnlock : LockAction::kNone;
    case LOCK_REQUEST_EMERGENCY: return LockAction::kEmergencyLock;
    case LOCK_REQUEST_GROUP_LOCK: return floor.groupFloorLocked ? LockAction::kNone : LockAction::kGroupLock;
    case LOCK_REQUEST_GROUP_UNLOCK:
      return floor.groupFloorLocked || floor.groupLockPending ? LockAction::kGroupUnlock : LockAction::kNone;
    default: return LockAction::kNone;
  }
}

bool AwaitsOwnRelease(int code, const FloorView& floor) {
  switch (code) {
    case LOCK_REQUEST_LOCK: return floor.floorLocked && floor.unlockPending;
    case LOCK_REQUEST_GROUP_LOCK: return floor.groupFloorLocked && floor.groupUnlockPending;
    default: return false;
  }
}

void LockedQueue::Push(int code, std::uint64_t time_ms) {
  std::lock_guard<std::mutex> hold(mutex_);
  queue_.emplace_back(code, time_ms);
}

bool LockedQueue::Pop(int* code, std::uint64_t* time_ms) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (queue_.empty()) return false;
  *code = queue_.front().first;
  *time_ms = queue_.front().second;
  queue_.pop_front();
  return true;
}

void LockedQueue::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  queue_.clear();
}

std::size_t LockedQueue::Size() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return queue_.size();
}

LockControlThread::LockControlThread(LockRequestHandler* owner)
    : owner_(owner), wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

LockControlThread::~LockControlThread() {
  EndThread();
  CloseHandle(wake_);
}

void LockControlThread::Queue(int code) {
  queue_.Push(code, platform::now_ms());
  SetEvent(wake_);
}

void LockControlThread::StartThread() {
  std::lock_guard<std::mutex> hold(thread_mutex_);
  if (thread_.joinable()) return;
  run_.store(true);
  thread_ = std::thread(&LockControlThread::Run, this);
}

void LockControlThread::EndThread() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> hold(thread_mutex_);
    run_.store(false);
    worker = std::move(thread_);
  }
  SetEvent(wake_);
  if (worker.joinable()) worker.join();
}

bool LockControlThread::HasThread() {
  std::lock_guard<std::mutex> hold(thread_mutex_);
  return thread_.joinable();
}

void LockControlThread::Run() {
  platform::set_thread_name("lock queue");
  // The last accepted release belongs to this worker: a new worker starts
  // without one.
  std::optional<std::uint64_t> last_release;
  while (run_.load()) {
    int code = 0;
    std::uint64_t queued_at = 0;
    // The time is taken before the pop: once a request has left the queue
    // its drop decision no longer depends on the clock.
    const std::uint64_t now = platform::now_ms();
    if (!queue_.Pop(&code, &queued_at)) {
      WaitForSingleObject(wake_, INFINITE);
      continue;
    }
    // A request that follows a release too closely is decided once the
    // second is over, on the floor state then: the release has been
    // answered by that time, and the user's next press takes the floor
    // instead of being dropped.
    if (const std::uint64_t wait = WaitAfterRelease(now, last_release); wait > 0 && !WaitUntil(now + wait)) break;
    // A press that finds the floor still held by the own release, which the
    // relay has not answered yet, waits for that answer (bounded): skipped
    // now, the user's press would be lost.
    FloorView floor = owner_->CurrentFloor();
    if (last_release && AwaitsOwnRelease(code, floor)) {
      const std::uint64_t until = *last_release + kReleaseAnswerWaitMs;
      bool ended = false;
      for (std::uint64_t t = platform::now_ms(); t < until && AwaitsOwnRelease(code, floor); t = platform::now_ms()) {
        if (!WaitUntil(std::min(until, t + kReleaseAnswerPollMs))) {
          ended = true;
          break;
        }
        floor = owner_->CurrentFloor();
      }
      if (ended) break;
    }
    const LockAction action = DecideLockRequest(code, floor);
    if (action == LockAction::kUnlock || action == LockAction::kGroupUnlock) last_release = queued_at;
    if (action != LockAction::kNone) owner_->ExecuteLockAction(action);
  }
}

bool LockControlThread::WaitUntil(std::uint64_t until_ms) {
  // The wake event also fires for newly queued requests: they stay queued
  // behind this one, and the wait goes on.
  for (std::uint64_t now = platform::now_ms(); run_.load() && now < until_ms; now = platform::now_ms())
    WaitForSingleObject(wake_, static_cast<DWORD>(until_ms - now));
  return run_.load();
}
