// What the log-in tests share: a discovery stand-in, a temporary settings
// folder, the shared login record, the HTTP worker with the log-in's
// callbacks, and a LoginSequence whose steps are collected as they come.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/login/login_sequence.h"
#include "app/web/http_thread.h"
#include "app/web/web_api.h"
#include "platform/web/wininet.h"
#include "tests/peers/discovery_stand_in_process.h"

namespace corvala::login::testing {

// Texts the tests recognise in the message lines.
inline LoginTexts TestTexts() {
  LoginTexts t;
  t.data11 = "T11 timed out", t.data12 = "T12 refused", t.data13 = "T13 failed";
  t.data20 = "T20 name", t.data21 = "T21 description", t.data36 = "T36 not logged in";
  t.data38 = "T38 no address", t.data39 = "T39 set one", t.data54 = "T54 bad address";
  return t;
}

// A stand-in per set of start options, kept for the test program's life.
inline peers::DiscoveryStandInProcess& StandIn(const std::vector<std::string>& options = {}) {
  static std::mutex mutex;
  static std::vector<std::pair<std::vector<std::string>, std::unique_ptr<peers::DiscoveryStandInProcess>>> started;
  std::lock_guard<std::mutex> hold(mutex);
  for (auto& [opts, process] : started) {
    if (opts == options) return *process;
  }
  auto process = std::make_unique<peers::DiscoveryStandInProcess>(DISCOVERY_SCRIPT, 300, options);
  EXPECT_GT(process->port(), 0);
  started.emplace_back(options, std::move(process));
  return *started.back().second;
}

// A temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvala-login-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The worker as the login dialog sets it up.
class WorkerScope {
 public:
  explicit WorkerScope(int timeout_ms = 3000) {
    LoginSequence::InstallCallbacks(worker_);
    worker_.SetTimeout(timeout_ms);
    worker_.Start();
    SetSharedHttpThread(&worker_);
  }
  ~WorkerScope() {
    SetSharedHttpThread(nullptr);
    worker_.Stop();
  }
  CHttpThread& worker() { return worker_; }

 private:
  CHttpThread worker_;
};

// Steps of one sequence as they arrive, with a bounded wait for the end of
// a log-in (accepted, or a notice in the upper line).
class StepLog {
 public:
  std::function<void()> Wake() {
    return [this] {
      std::lock_guard<std::mutex> hold(mutex_);
      ++wakes_;
      changed_.notify_all();
    };
  }
  void Attach(LoginSequence* sequence) { sequence_ = sequence; }
  // Takes every step so far into the log.
  void Drain() {
    for (LoginStep& s : sequence_->TakeSteps()) steps_.push_back(std::move(s));
  }
  bool Ended() const {
    for (const LoginStep& s : steps_) {
      if (s.kind == LoginStep::kAccepted || (s.kind == LoginStep::kMessages && !s.upper.IsEmpty())) return true;
    }
    return false;
  }
  bool WaitForEnd(std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      Drain();
      if (Ended()) return true;
      std::unique_lock<std::mutex> hold(mutex_);
      const int seen = wakes_;
      if (!changed_.wait_until(hold, deadline, [&] { return wakes_ != seen; })) {
        hold.unlock();
        Drain();
        return Ended();
      }
    }
  }
  bool Accepted() const {
    for (const LoginStep& s : steps_) {
      if (s.kind == LoginStep::kAccepted) return true;
    }
    return false;
  }
  // The last notice: "upper|lower", empty when none.
  std::string Notice() const {
    std::string out;
    for (const LoginStep& s : steps_) {
      if (s.kind == LoginStep::kMessages) out = s.upper.str() + "|" + s.lower.str();
    }
    return out;
  }
  // Whether the buttons end enabled.
  bool ButtonsEnabled() const {
    bool enabled = true;
    for (const LoginStep& s : steps_) {
      if (s.kind == LoginStep::kEnableButtons) enabled = true;
      if (s.kind == LoginStep::kDisableButtons) enabled = false;
    }
    return enabled;
  }
  const std::vector<LoginStep>& steps() const { return steps_; }
  void Clear() { steps_.clear(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int wakes_ = 0;
  LoginSequence* sequence_ = nullptr;
  std::vector<LoginStep> steps_;
};

}  // namespace corvala::login::testing
