// Floor requests of PlayerInstance: the queue's producers, the actions the
// lock worker runs, and the watchdogs that withdraw or repeat a request
// left unanswered for 3 s.
#include "app/session/player_instance.h"
#include "app/session/session_codes.h"
#include "platform/core/clock.h"
#include "platform/core/sync.h"

namespace {

// 30 polls of 100 ms.
constexpr DWORD kFloorWatchdogMs = 3000;
// A release waits at most this many 100 ms steps for an outstanding lock.
constexpr int kLockWaitSteps = 10;
// A release of the user's own floor is sent after this pause.
constexpr DWORD kOwnReleaseDelayMs = 500;

}  // namespace

bool PlayerInstance::Pause(DWORD ms) {
  HANDLE ends[2] = {closing_, floor_stop_};
  return WaitForMultipleObjects(2, ends, FALSE, ms) == WAIT_TIMEOUT;
}

void PlayerInstance::QueueRequest(int code) {
  if (lock_queue_) lock_queue_->Queue(code);
}

void PlayerInstance::Lock() { QueueRequest(LOCK_REQUEST_LOCK); }
void PlayerInstance::UnLock() { QueueRequest(LOCK_REQUEST_UNLOCK); }
void PlayerInstance::EMGLock() { QueueRequest(LOCK_REQUEST_EMERGENCY); }
void PlayerInstance::LockGroup() { QueueRequest(LOCK_REQUEST_GROUP_LOCK); }
void PlayerInstance::UnLockGroup() { QueueRequest(LOCK_REQUEST_GROUP_UNLOCK); }

FloorView PlayerInstance::CurrentFloor() {
  std::lock_guard<std::mutex> hold(state_mutex_);
  return FloorView{floorLocked_, lockPending_, groupFloorLocked_, groupLockPending_, unlockPending_, groupUnlockPending_};
}

void PlayerInstance::ExecuteLockAction(LockAction action) {
  switch (action) {
    case LockAction::kLock: LockChannel(); break;
    case LockAction::kUnlock: UnLockChannel(); break;
    case LockAction::kEmergencyLock: EmergencyLock(); break;
    case LockAction::kGroupLock: LockGroupChannel(); break;
    case LockAction::kGroupUnlock: UnLockGroupChannel(); break;
    case LockAction::kNone: break;
  }
}

void PlayerInstance::LockChannel() {
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    if (floorLocked_ || lockPending_) return;
    lockPending_ = true;
    status_.requestPending = true;
  }
  lock_watchdog_.Start(kFloorWatchdogMs, [this] { WithdrawLock(); });
  if (engine_ == nullptr) return;
  History(REQUEST_LOCK);
  const SessionAccount a = Account();
  if (!engine_->RequestChannelLock(a.userId.c_str(), a.userName.c_str(), "", "")) EndUnsentLock();
}

void PlayerInstance::EndUnsentLock() {
  // Nothing went out (the channel is not running, or the engine refused):
  // no answer will come, so the request ends here.
  lock_watchdog_.Answer();
  if (window_ != nullptr) window_->SetEmergencyLock(false);
  EndWithdrawnLock();
}

void PlayerInstance::EmergencyLock() {
  {
    // A held floor does not stop an emergency lock; a pending one does.
    std::lock_guard<std::mutex> hold(state_mutex_);
    if (lockPending_) return;
    lockPending_ = true;
    status_.requestPending = true;
  }
  lock_watchdog_.Start(kFloorWatchdogMs, [this] { WithdrawLock(); });
  if (engine_ == nullptr) return;
  if (window_ != nullptr) window_->SetEmergencyLock(true);
  History(REQUEST_EMG_LOCK);
  const SessionAccount a = Account();
  if (!engine_->RequestChannelEmergencyLock(a.userId.c_str(), a.userName.c_str(), "", "")) EndUnsentLock();
}

void PlayerInstance::WithdrawLock() {
  UnLockChannel();
  EndWithdrawnLock();
}

void PlayerInstance::EndWithdrawnLock() {
  // A withdrawn lock is over once its unlock is out, whether or not the
  // relay answers it: the user can ask again. A grant that arrived
  // meanwhile stands.
  const std::string own = Account().userId;
  std::lock_guard<std::mutex> hold(state_mutex_);
  if (floorLocked_ && status_.talkerId.str() == own) return;
  lockPending_ = false;
  unlockPending_ = false;
  status_.requestPending = false;
}

void PlayerInstance::EndWithdrawnGroupLock() {
  const std::string own = Account().userId;
  std::lock_guard<std::mutex> hold(state_mutex_);
  if (groupFloorLocked_ && status_.groupTalkerId.str() == own) return;
  groupLockPending_ = false;
  groupUnlockPending_ = false;
  status_.groupRequestPending = false;
}

void PlayerInstance::UnLockChannel() {
  if (window_ != nullptr) window_->SetEmergencyLock(false);
  if (!CurrentFloor().floorLocked && !CurrentFloor().lockPending) return;
  unlock_watchdog_.Start(kFloorWatchdogMs, [this] { EmergencyUnlock(); });
  // Wait (at most 900 ms) for an outstanding lock to be answered. When it
  // is not, the lock is withdrawn with one unlock and the lock watchdog
  // ends quietly.
  for (int step = 1; CurrentFloor().lockPending; ++step) {
    if (step == kLockWaitSteps) {
      lock_watchdog_.Answer();
      {
        std::lock_guard<std::mutex> hold(state_mutex_);
        unlockPending_ = true;
        status_.requestPending = true;
      }
      SendUnlock();
      EndWithdrawnLock();
      return;
    }
    if (!Pause(100)) return;
  }
  const std::string own = Account().userId;
  bool own_floor = false;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    own_floor = status_.talkerId.str() == own;
    // Not this user's floor: only a lock still pending is withdrawn. The
    // user's own floor is released once.
    if (!own_floor && !lockPending_) return;
    if (own_floor && unlockPending_) return;
    unlockPending_ = true;
    status_.requestPending = true;
  }
  if (own_floor && !Pause(kOwnReleaseDelayMs)) return;
  SendUnlock();
}

void PlayerInstance::SendUnlock() {
  if (engine_ == nullptr) return;
  History(REQUEST_UNLOCK);
  const SessionAccount a = Account();
  engine_->RequestChannelUnlock(a.userId.c_str(), a.userName.c_str());
}

void PlayerInstance::EmergencyUnlock() {
  // The unlock watchdog's expiry: the unlock is sent once more.
  History(REQUEST_UNLOCK);
  if (engine_ == nullptr) return;
  const SessionAccount a = Account();
  engine_->RequestChannelUnlock(a.userId.c_str(), a.userName.c_str());
}

void PlayerInstance::LockGroupChannel() {
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    if (groupFloorLocked_ || groupLockPending_) return;
    groupLockPending_ = true;
    status_.groupRequestPending = true;
  }
  // No answer in time: a group unlock is queued, which withdraws it.
  group_lock_watchdog_.Start(kFloorWatchdogMs, [this] { UnLockGroup(); });
  if (engine_ == nullptr) return;
  History(REQUEST_GROUP_LOCK);
  const ChannelStatus s = GetChannelStatus();
  if (!engine_->RequestLockGroup(s.ownId, s.ownName, "", "", static_cast<unsigned>(s.groupNumber), 0)) {
    group_lock_watchdog_.Answer();
    EndWithdrawnGroupLock();
  }
}

void PlayerInstance::UnLockGroupChannel() {
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    if (!groupFloorLocked_ && !groupLockPending_) return;
  }
  for (int step = 1; CurrentFloor().groupLockPending; ++step) {
    if (step == kLockWaitSteps) {
      group_lock_watchdog_.Answer();
      {
        std::lock_guard<std::mutex> hold(state_mutex_);
        groupUnlockPending_ = true;
        status_.groupRequestPending = true;
      }
      SendGroupUnlock();
      EndWithdrawnGroupLock();
      return;
    }
    if (!Pause(100)) return;
  }
  const std::string own = Account().userId;
  bool own_floor = false;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    own_floor = status_.groupTalkerId.str() == own;
    if (!own_floor && !groupLockPending_) return;
    if (own_floor && groupUnlockPending_) return;
    groupUnlockPending_ = true;
    status_.groupRequestPending = true;
  }
  if (own_floor && !Pause(kOwnReleaseDelayMs)) return;
  SendGroupUnlock();
}

void PlayerInstance::SendGroupUnlock() {
  if (engine_ == nullptr) return;
  History(REQUEST_GROUP_UNLOCK);
  const ChannelStatus s = GetChannelStatus();
  engine_->RequestUnlockGroup(s.ownId, s.ownName, static_cast<unsigned>(s.groupNumber));
}
