// One watchdog of a floor request: a thread that waits for the request's
// answer and runs an expiry action when none came in time. The wait reads
// the layer's clock, so tests run it on their own clock.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/core/win32_types.h"

class Watchdog {
 public:
  explicit Watchdog(std::string name);
  // Answers a running watchdog (it ends without its action) and joins it.
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // When no watchdog runs: clears the answered mark and starts one that
  // waits timeout_ms for Answer() and otherwise runs expiry on its thread.
  // Returns false (and does nothing) while one runs.
  bool Start(DWORD timeout_ms, std::function<void()> expiry);
  // The request was answered (with or without a running watchdog).
  void Answer();
  bool Running() const { return running_.load(); }
  // Joins a running watchdog; not from its own expiry action.
  void Join();

 private:
  void Run(DWORD timeout_ms, std::function<void()> expiry);

  const std::string name_;
  HANDLE answered_;  // manual-reset event
  std::atomic<bool> running_{false};
  std::mutex thread_mutex_;
  std::thread thread_;
};
