/*
 * Posts a delayed reconnect request to a tile from one thread, and marks monitors by where their
 * top-left corner lies. Scheduling stores the delay and its start time under the mutex, then
 * signals the event; the thread wakes, works out the due time and posts or sleeps for the rest.
 */
#include "app/session/ptt_worker_threads.h"

#include "app/session/session_account.h"
#include "platform/core/clock.h"
#include "platform/core/sync.h"
#include "platform/core/thread.h"

ReconnectCountdown::ReconnectCountdown(TileLink* tile, std::function<PTTChannelInfo()> channel)
    : tile_(tile), channel_(std::move(channel)), wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

ReconnectCountdown::~ReconnectCountdown() {
  Stop();
  CloseHandle(wake_);
}

void ReconnectCountdown::Start() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (thread_.joinable()) return;
  stop_.store(false);
  thread_ = std::thread(&ReconnectCountdown::Run, this);
}

void ReconnectCountdown::Schedule(int steps) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Replaces a delay still pending; 0 cancels it.
    delay_ = steps;
    scheduled_at_ = platform::now_ms();
  }
  SetEvent(wake_);
}

void ReconnectCountdown::Stop() {
  std::thread t;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_.store(true);
    // Moved out so the join runs without the mutex, which Run needs to finish its pass. Must not
    // be called on the countdown thread, which would join itself.
    t = std::move(thread_);
  }
  SetEvent(wake_);
  if (t.joinable()) t.join();
}

bool ReconnectCountdown::Running() {
  std::lock_guard<std::mutex> hold(mutex_);
  return thread_.joinable();
}

void ReconnectCountdown::Run() {
  platform::set_thread_name("reconnect");
  while (!stop_.load()) {
    bool post = false;
    DWORD wait = INFINITE;  // nothing scheduled: sleep until a schedule
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (delay_ != 0) {
        // 30 steps scheduled at 1000 ms fall due at 4000 ms.
        const std::uint64_t due = scheduled_at_ + static_cast<std::uint64_t>(delay_) * 100;
        const std::uint64_t now = platform::now_ms();
        if (now >= due) {
          post = true;
          // Cleared before the post, so one schedule posts once.
          delay_ = 0;
        } else {
          wait = static_cast<DWORD>(due - now);
        }
      }
    }
    if (post) {
      if (tile_ != nullptr) tile_->PostReconnect(channel_ ? channel_() : PTTChannelInfo());
      continue;
    }
    // A signal set before this wait is kept by the event, so no schedule is missed.
    WaitForSingleObject(wake_, wait);
  }
  SessionTrace("ThreadFuncReconnect Exit");
}

BOOL MarkMonitorProc(void*, void*, const RECT* monitor_rect, LPARAM user) {
  auto* marks = reinterpret_cast<MonitorMarks*>(user);
  if (marks == nullptr || monitor_rect == nullptr) return TRUE;
  if (marks->index >= 0 && marks->index < 10) {
    marks->flags[marks->index] =
        monitor_rect->left < marks->window.left && monitor_rect->top < marks->window.top;
  }
  // Counts on past ten, though only indexes 0 to 9 are written.
  ++marks->index;
  return TRUE;
}
