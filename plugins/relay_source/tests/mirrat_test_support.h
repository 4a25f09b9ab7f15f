// A host that records what Mirrat notifies, and helpers to open one.
#pragma once

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/interface/event_object.h"
#include "plugins/interface/option_block.h"
#include "plugins/relay_source/mirrat.h"

namespace mirrat_test {

struct notice {
  int code;
  int param;
  std::vector<std::uint8_t> data;
};

// Keeps each notify call as a notice in order of arrival and ignores the other two callbacks. The
// lock lets one thread notify while the test reads from another.
class recording_host : public event_object {
 public:
  void set_text(int, int, unsigned, const unsigned char*) override {}
  void notify(int code, int param, unsigned size, const unsigned char* data) override {
    std::lock_guard<std::mutex> lock(lock_);
    // The bytes are copied, so a notice stays readable after the caller's buffer is gone.
    notices_.push_back({code, param, std::vector<std::uint8_t>(data, data + size)});
  }
  void on_event(int, int, unsigned, const unsigned char*) override {}

  // Returns a copy made under the lock, so a test can walk it while further notices arrive.
  std::vector<notice> notices() {
    std::lock_guard<std::mutex> lock(lock_);
    return notices_;
  }

 private:
  std::mutex lock_;
  std::vector<notice> notices_;
};

inline filter_result open_with_sdp(Mirrat& m, const std::string& sdp) {
  option_writer w;
  w.add_text("lsdp", sdp);
  // Zeroed first, so a field that open leaves alone reads as 0.
  filter_result r{};
  m.open(&r, w.size(), w.data());
  return r;
}

inline void deliver(Mirrat& m, const std::vector<std::uint8_t>& message) {
  m.command(4001, 0, static_cast<unsigned>(message.size()), message.data());
}

inline void switch_on(Mirrat& m, int code) {
  // The payload is one byte with the value 1. It lives on this stack frame, so the pointer is good
  // only until command returns.
  const unsigned char on = 1;
  m.command(code, 0, 1, &on);
}

}  // namespace mirrat_test
