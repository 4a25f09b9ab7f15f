// Test side of an RTSPClient_ handle: the start record, both callbacks
// recorded under a lock, and bounded waits for what the player thread does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "streaming/client/rtsp_client_api.h"

namespace client_test {

struct StateEvent {
  int code, error, sys_error;
};

class Observer {
 public:
  static void OnState(void* self, int value, int code, int error, int sys_error) {
    auto* o = static_cast<Observer*>(self);
    std::lock_guard<std::mutex> g(o->mu_);
    o->user_value_seen_ = value;
    o->states_.push_back({code, error, sys_error});
    o->cv_.notify_all();
  }
  static void OnMessage(void* self, int, int length, const unsigned char* data) {
    auto* o = static_cast<Observer*>(self);
    std::lock_guard<std::mutex> g(o->mu_);
    o->messages_.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    o->cv_.notify_all();
  }

  // Real-time bound: these wait on a peer's network traffic.
  template <typename Pred>
  bool WaitFor(Pred pred, int timeout_ms) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return pred(); });
  }
  bool WaitState(int code, int timeout_ms) {
    return WaitFor([&] {
      for (const StateEvent& e : states_) {
        if (e.code == code) return true;
      }
      return false;
    }, timeout_ms);
  }
  bool WaitMessages(std::size_t n, int timeout_ms) {
    return WaitFor([&] { return messages_.size() >= n; }, timeout_ms);
  }
  std::vector<StateEvent> States() {
    std::lock_guard<std::mutex> g(mu_);
    return states_;
  }
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
  }
  int user_value_seen() {
    std::lock_guard<std::mutex> g(mu_);
    return user_value_seen_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<StateEvent> states_;
  std::vector<std::string> messages_;
  int user_value_seen_ = 0;
};

class PlayerSession {
 public:
  explicit PlayerSession(const std::string& url, const std::string& user = "", const std::string& password = "")
      : url_(url), user_(user), password_(password) {
    std::memset(&param_, 0, sizeof param_);
    param_.mode = 0;
    param_.url = url_.c_str();
    param_.remote_ip = "";
    param_.key = "";
    param_.clock_start = "";
    param_.receive_media = 1;
    param_.receive_timeout_ms = 5000;
    param_.track_mask = 7;
    param_.state_callback = &Observer::OnState;
    param_.message_callback = &Observer::OnMessage;
    param_.user_data = &observer_;
    param_.user_value = 77;
    param_.product = "ClientTest";
    param_.version = "1.0";
    param_.user = user_.c_str();
    param_.password = password_.c_str();
    param_.dump_folder = "";
  }
  ~PlayerSession() { RTSPClient_Destroy(handle_); }

  tRtspClientParam& param() { return param_; }
  bool Create() {
    handle_ = RTSPClient_Create(&param_);
    return handle_ != nullptr;
  }
  RTSPCLIENT_HANDLE handle() const { return handle_; }
  Observer& observer() { return observer_; }
  // Creates the session, waits until it is ready, plays and waits until it
  // plays (each wait to timeout_ms); false at the first step that fails.
  bool CreateAndPlay(int timeout_ms) {
    return Create() && WaitForState({4, 0}, timeout_ms) == 4 && RTSPClient_Cmd(handle_, 0, 0) == 1 &&
           WaitForState({5, 0}, timeout_ms) == 5;
  }

  // Polls the state every 10 ms, as the RTSP source does, until one of the
  // wanted states or the real-time bound.
  int WaitForState(std::initializer_list<int> wanted, int timeout_ms) {
    const uint64_t end = platform::now_ms() + static_cast<uint64_t>(timeout_ms);
    int state = RTSPClient_GetOption(handle_, 3);
    while (platform::now_ms() < end) {
      state = RTSPClient_GetOption(handle_, 3);
      for (int w : wanted) {
        if (state == w) return state;
      }
      Sleep(10);
    }
    return state;
  }

 private:
  std::string url_, user_, password_;
  tRtspClientParam param_;
  Observer observer_;
  RTSPCLIENT_HANDLE handle_ = nullptr;
};

}  // namespace client_test
