// Worker threads of the PTT window that belong to the channel session: the
// reconnect countdown, the group-call invitation watchdog (a Watchdog of
// 5 s), and the test of whether the window still lies on a monitor.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "app/records/channel_records.h"
#include "app/session/session_links.h"
#include "app/session/watchdog.h"
#include "platform/ui/ui_types.h"

// Counts down a reconnect delay the PTT window sets, then asks the tile to
// reconnect with a copy of the channel record. One thread serves any number
// of scheduled reconnects until it is stopped (the session started, or the
// slot was stopped for good). The delay is measured on the layer's clock
// from the moment it is scheduled; the thread sleeps while none is.
class ReconnectCountdown {
 public:
  // channel gives a copy of the channel record at the moment of the post.
  ReconnectCountdown(TileLink* tile, std::function<PTTChannelInfo()> channel);
  ~ReconnectCountdown();
  ReconnectCountdown(const ReconnectCountdown&) = delete;
  ReconnectCountdown& operator=(const ReconnectCountdown&) = delete;

  // Starts the thread when none runs (clearing the stop mark).
  void Start();
  // A reconnect after steps of 100 ms, counted from now.
  void Schedule(int steps);
  // Ends the thread without posting; joins it.
  void Stop();
  bool Running();

 private:
  void Run();

  TileLink* const tile_;
  const std::function<PTTChannelInfo()> channel_;
  HANDLE wake_;  // auto reset: a delay was scheduled or the thread must end
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  int delay_ = 0;  // steps of 100 ms; 0: nothing scheduled
  std::uint64_t scheduled_at_ = 0;  // the layer's clock at the last schedule
  std::thread thread_;
};

// How long the PTT window waits for the answer to a group-call invitation.
constexpr DWORD kInvitationWatchdogMs = 5000;

// The monitor test: for each monitor in turn, its flag is set when the
// monitor's top-left corner lies strictly left of and above the window's.
// Only the first ten monitors have flags.
struct MonitorMarks {
  RECT window{};
  bool flags[10] = {};
  int index = 0;
};
// The enumeration callback: user is a MonitorMarks*. Always TRUE, so the
// enumeration goes on.
BOOL MarkMonitorProc(void* monitor, void* dc, const RECT* monitor_rect, LPARAM user);
