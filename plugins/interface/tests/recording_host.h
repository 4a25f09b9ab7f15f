// A graph host for the plug-in and module tests: keeps every notification
// and lets a test wait for them. Real time only bounds a wait for other
// threads' work (pins, clients, libraries); nothing here paces media.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/interface/event_object.h"

struct host_record {
  int code;
  int param;
  std::vector<unsigned char> data;
  std::string text() const { return std::string(data.begin(), data.end()); }
  std::int32_t int_value(std::size_t index = 0) const {
    std::int32_t v = 0;
    if (data.size() >= (index + 1) * 4) std::memcpy(&v, data.data() + index * 4, 4);
    return v;
  }
  float float_value() const {
    float v = 0;
    if (data.size() >= 4) std::memcpy(&v, data.data(), 4);
    return v;
  }
};

class recording_host final : public event_object {
 public:
  void set_text(int, int, unsigned, const unsigned char*) override {}
  void on_event(int, int, unsigned, const unsigned char*) override {}
  void notify(int code, int param, unsigned size, const unsigned char* data) override {
    if (on_notify_) on_notify_(code);
    {
      std::lock_guard<std::mutex> g(lock_);
      records_.push_back({code, param, std::vector<unsigned char>(data, data + (data != nullptr ? size : 0))});
    }
    changed_.notify_all();
  }

  std::vector<host_record> records() const {
    std::lock_guard<std::mutex> g(lock_);
    return records_;
  }
  std::vector<int> codes() const {
    std::vector<int> out;
    for (const auto& r : records()) out.push_back(r.code);
    return out;
  }
  std::vector<host_record> with_code(int code) const {
    std::vector<host_record> out;
    for (const auto& r : records())
      if (r.code == code) out.push_back(r);
    return out;
  }
  std::size_t count(int code) const { return with_code(code).size(); }
  void clear() {
    std::lock_guard<std::mutex> g(lock_);
    records_.clear();
  }
  // Until at least count notifications of the code are kept; false after ms.
  bool wait_count(int code, std::size_t count, int ms = 10000) const {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] {
      std::size_t n = 0;
      for (const auto& r : records_) n += r.code == code ? 1 : 0;
      return n >= count;
    });
  }
  bool wait_for(int code, int ms = 5000) const { return wait_count(code, 1, ms); }

  // Called on the notifying thread as each notification comes, before it
  // is kept: a test reads there what the plug-in had done by then. Set it
  // before anything notifies.
  std::function<void(int code)> on_notify_;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<host_record> records_;
};
