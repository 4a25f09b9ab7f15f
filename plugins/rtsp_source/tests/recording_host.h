// A graph host for Tellan's tests: keeps every notification; waits for one
// are bounded (they may come from the pins' or the client's threads).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/interface/event_object.h"

// One notification as the host received it. The readers below interpret the same bytes as text,
// 32-bit integers or a float, so the test must know which form a code carries.
struct host_record {
  int code;
  int param;
  std::vector<unsigned char> data;
  std::string text() const { return std::string(data.begin(), data.end()); }
  // Reads the 32-bit value at that index in the machine's own byte order; index 1 needs at least 8
  // bytes. Data that is too short gives 0, the same as a real 0.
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
    {
      std::lock_guard<std::mutex> g(lock_);
      // The bytes are copied so that the record outlives the caller's buffer. Null data makes an
      // empty record whatever size says, which keeps the range valid.
      records_.push_back({code, param, std::vector<unsigned char>(data, data + (data != nullptr ? size : 0))});
    }
    // Called after the lock is released, so a woken waiter need not block on lock_ again.
    changed_.notify_all();
  }

  std::vector<host_record> with_code(int code) {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<host_record> out;
    for (const auto& r : records_)
      if (r.code == code) out.push_back(r);
    return out;
  }
  std::vector<int> codes() {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<int> out;
    for (const auto& r : records_) out.push_back(r.code);
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> g(lock_);
    records_.clear();
  }
  // Counts every record of that code since the last clear(), including those that came before the
  // call, and returns false if fewer than count are there after ms.
  bool wait_count(int code, std::size_t count, int ms = 10000) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] {
      std::size_t n = 0;
      for (const auto& r : records_) n += r.code == code ? 1 : 0;
      return n >= count;
    });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<host_record> records_;
};
