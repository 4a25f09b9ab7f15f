/*
 * Runs one timed wait at a time on a thread of its own: Start clears the event and launches Run,
 * Answer sets the event to end the wait early, and a wait that times out runs the expiry action.
 * The mutex guards the thread object, while the atomic flag tells Start whether Run is still busy.
 */
#include "app/session/watchdog.h"

#include "app/session/session_account.h"
#include "platform/core/sync.h"
#include "platform/core/thread.h"

Watchdog::Watchdog(std::string name) : name_(std::move(name)), answered_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

Watchdog::~Watchdog() {
  // Answering first spares the join the rest of the timeout; the event may be closed only after
  // the thread has stopped waiting on it.
  Answer();
  Join();
  CloseHandle(answered_);
}

bool Watchdog::Start(DWORD timeout_ms, std::function<void()> expiry) {
  std::lock_guard<std::mutex> hold(thread_mutex_);
  if (running_.load()) return false;
  // The previous watchdog has left its loop; collect its thread.
  if (thread_.joinable()) thread_.join();
  // Cleared before the thread exists, since an answer left from the last request would end the new
  // wait at once.
  ResetEvent(answered_);
  running_.store(true);
  thread_ = std::thread(&Watchdog::Run, this, timeout_ms, std::move(expiry));
  return true;
}

void Watchdog::Answer() { SetEvent(answered_); }

void Watchdog::Join() {
  std::thread done;
  {
    std::lock_guard<std::mutex> hold(thread_mutex_);
    // Moved out under the lock and joined outside it, so a long wait does not block a caller of
    // Start.
    done = std::move(thread_);
  }
  if (done.joinable()) done.join();
}

void Watchdog::Run(DWORD timeout_ms, std::function<void()> expiry) {
  platform::set_thread_name("watchdog");
  const bool answered = WaitForSingleObject(answered_, timeout_ms) == WAIT_OBJECT_0;
  if (!answered && expiry) expiry();
  SessionTrace("%s %s Exit", name_.c_str(), answered ? "answered" : "timeout");
  // Cleared last, so a Start called from within the expiry action returns false.
  running_.store(false);
}
