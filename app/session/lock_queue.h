// The lock request queue of one channel and its worker thread: floor
// requests of any thread are queued with the time they were made and run
// one at a time on the worker, which holds back requests that follow an
// accepted release too closely and skips those the floor state makes
// pointless.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/core/win32_types.h"

// What the worker does with one request, decided from the floor state.
enum class LockAction { kNone, kLock, kUnlock, kEmergencyLock, kGroupLock, kGroupUnlock };

struct FloorView {
  bool floorLocked = false;
  bool lockPending = false;
  bool groupFloorLocked = false;
  bool groupLockPending = false;
  // The own release of the floor was sent and is not answered yet.
  bool unlockPending = false;
  bool groupUnlockPending = false;
};

// How long a request popped at popped_ms waits before it is decided: until
// 1000 ms after the queued time of the last accepted release (0 before the
// first release). A press right after a release is held back, not lost.
std::uint64_t WaitAfterRelease(std::uint64_t popped_ms, std::optional<std::uint64_t> last_release_ms);

// The action of a request code under the floor state; releases (unlock and
// group unlock) are accepted only while their floor is held or requested.
LockAction DecideLockRequest(int code, const FloorView& floor);

// How long a press that finds the floor still held by the user's own
// release, sent and not answered yet, waits for that answer before it is
// decided (and skipped, if the floor is still held then).
constexpr std::uint64_t kReleaseAnswerWaitMs = 3000;

// Whether a request would be skipped only because the own release of its
// floor has not been answered yet.
bool AwaitsOwnRelease(int code, const FloorView& floor);

// The owner of the queue: reads the floor state and runs the actions.
class LockRequestHandler {
 public:
  virtual ~LockRequestHandler() = default;
  virtual FloorView CurrentFloor() = 0;
  virtual void ExecuteLockAction(LockAction action) = 0;
};

class LockedQueue {
 public:
  void Push(int code, std::uint64_t time_ms);
  bool Pop(int* code, std::uint64_t* time_ms);
  void Clear();
  std::size_t Size() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<int, std::uint64_t>> queue_;
};

class LockControlThread {
 public:
  explicit LockControlThread(LockRequestHandler* owner);
  // Ends the worker; queued requests are dropped with the object.
  ~LockControlThread();
  LockControlThread(const LockControlThread&) = delete;
  LockControlThread& operator=(const LockControlThread&) = delete;

  // Queues a request stamped with the layer's clock; any thread.
  void Queue(int code);
  // Starts the worker when none runs.
  void StartThread();
  // Ends the worker at once: the request in progress finishes (one held
  // back after a release is dropped), no further one is taken; queued
  // requests stay for the next StartThread.
  void EndThread();
  bool HasThread();
  std::size_t Queued() const { return queue_.Size(); }

 private:
  void Run();
  // Waits on the layer's clock until `until_ms`; false when the worker
  // was ended meanwhile.
  bool WaitUntil(std::uint64_t until_ms);

  LockRequestHandler* const owner_;
  LockedQueue queue_;
  HANDLE wake_;  // auto-reset: a request was queued or the worker must end
  std::mutex thread_mutex_;
  std::thread thread_;
  std::atomic<bool> run_{false};
};
