// A graph host for the adapter's tests: keeps every notification and lets
// the test wait (for real, bounded) for one to arrive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/interface/event_object.h"

struct host_record {
  int code;
  int param;
  std::vector<unsigned char> data;
  std::string text() const { return std::string(data.begin(), data.end()); }
};

// Only notify is recorded; the other two callbacks are ignored.
class test_host final : public event_object {
 public:
  void set_text(int, int, unsigned, const unsigned char*) override {}
  void on_event(int, int, unsigned, const unsigned char*) override {}
  void notify(int code, int param, unsigned size, const unsigned char* data) override {
    {
      std::lock_guard<std::mutex> g(lock_);
      // Copies the bytes, so a record stays valid after the sender's buffer is gone.
      records_.push_back({code, param, std::vector<unsigned char>(data, data + size)});
    }
    changed_.notify_all();
  }

  // Returns a copy, so a test can walk it while other threads keep adding.
  std::vector<host_record> records() {
    std::lock_guard<std::mutex> g(lock_);
    return records_;
  }
  std::vector<int> codes() {
    std::vector<int> out;
    // Goes through records() without holding lock_, which is not recursive and would deadlock if
    // taken twice.
    for (const auto& r : records()) out.push_back(r.code);
    return out;
  }
  std::vector<host_record> with_code(int code) {
    std::vector<host_record> out;
    for (const auto& r : records())
      if (r.code == code) out.push_back(r);
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> g(lock_);
    records_.clear();
  }
  // Real time, bounded: the notifications come from other threads.
  bool wait_for(int code, int ms = 5000) {
    std::unique_lock<std::mutex> g(lock_);
    // Looks at every record kept, so a notification that came before the call counts too. Call
    // clear() first to wait for a new one. Gives false when the time runs out.
    return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] {
      for (const auto& r : records_)
        if (r.code == code) return true;
      return false;
    });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<host_record> records_;
};
