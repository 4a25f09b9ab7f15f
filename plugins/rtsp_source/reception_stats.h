// The reception figures of the "KVR2" fetch: the reception quality over a
// window of five one-second steps of audio frames, and the packet loss seen
// in the client's send counters. Pure arithmetic over the values the fetch
// hands in; the caller serialises the calls (the pins share one instance).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

class reception_window {
 public:
  // One look at the audio track. delivered: audio frames delivered so far;
  // total: skipped + delivered frames. A figure comes once the window holds
  // five steps.
  std::optional<float> step(std::uint64_t now_ms, std::int64_t delivered, std::int64_t total);

 private:
  struct entry {
    std::int64_t frames;
    std::uint64_t clock;
  };
  std::deque<entry> entries_;
  std::uint64_t window_start_ = 0;
  std::int64_t previous_total_ = 0;
};

// The percentage of the bytes handed to the socket since the baseline whose
// sending has not completed; nothing when no byte was handed over (there is
// no figure to give then).
std::optional<float> packet_loss_percent(std::int64_t posted_increase, std::int64_t completed_increase);

class loss_monitor {
 public:
  using counters_fn = void (*)(void* context, std::int64_t* posted, std::int64_t* completed);

  // One look at a track whose last time stamp (100 ns) is last_time.
  std::optional<float> step(std::uint64_t now_ms, std::int64_t last_time, counters_fn counters, void* context);

 private:
  std::int64_t threshold_ = 0;
  std::uint64_t baseline_clock_ = 0;
  std::int64_t base_posted_ = 0;
  std::int64_t base_completed_ = 0;
};
