// The engine's events as recording_events writes them down, and what the
// test renderer (test_graph_renderer) had played when the session reported
// its end: the stored-content tests check that nothing was left unplayed.
// Their fixture base holds one engine object reporting to such events.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/brivon_player.h"
#include "engine/tests/recording_events.h"
#include "engine/tests/test_modules.h"
#include "platform/core/clock.h"

inline int rendered_audio_samples() { return module_counter("test_graph_renderer", "test_rendered_audio"); }
inline int rendered_audio_bytes() { return module_counter("test_graph_renderer", "test_rendered_audio_bytes"); }

// Sets the test renderer's counts back to 0 (when it is loaded).
inline void reset_test_renderer() {
  void* h = ::dlopen(test_module("test_graph_renderer").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return;
  if (auto fn = reinterpret_cast<void (*)()>(::dlsym(h, "test_reset"))) fn();
  ::dlclose(h);
}

class ending_events : public recording_events {
 public:
  void OnCompleted() override {
    samples_at_end_ = rendered_audio_samples();
    bytes_at_end_ = rendered_audio_bytes();
    ended_ms_ = platform::now_ms();
    recording_events::OnCompleted();
  }
  void OnError(const char* code, const char* text) override {
    ended_ms_ = platform::now_ms();
    recording_events::OnError(code, text);
  }
  // Audio samples and bytes rendered when OnCompleted came (-1 before).
  int samples_at_end() const { return samples_at_end_; }
  int bytes_at_end() const { return bytes_at_end_; }
  // When OnCompleted or OnError came.
  std::uint64_t ended_ms() const { return ended_ms_; }

 private:
  std::atomic<int> samples_at_end_{-1};
  std::atomic<int> bytes_at_end_{-1};
  std::atomic<std::uint64_t> ended_ms_{0};
};

class stored_content_test : public ::testing::Test {
 protected:
  static constexpr int kBoundMs = 20000;

  void SetUp() override {
    player_ = std::make_unique<BrivonPlayer>();
    player_->SetPlayerEvent(&events_);
    player_->SetModel2Event(&events_);
  }
  void TearDown() override { player_.reset(); }

  int count_lines(const std::string& prefix) {
    int n = 0;
    for (const auto& l : events_.lines()) n += l.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
  }
  bool has_line(const std::string& prefix) { return count_lines(prefix) > 0; }
  // Waits (bounded) for an event line that starts with prefix.
  bool wait_line(const std::string& prefix) {
    const auto until = platform::now_ms() + kBoundMs;
    for (;;) {
      const auto seen = events_.lines().size();
      if (has_line(prefix)) return true;
      if (platform::now_ms() >= until) return false;
      events_.wait_for(seen + 1, 1);
    }
  }

  ending_events events_;
  std::unique_ptr<BrivonPlayer> player_;
};
