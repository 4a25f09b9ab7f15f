// The talk-time countdown: while a floor is held the remaining seconds are
// counted down from the channel's limit (60 for an emergency lock), and at 0
// the floor is given back. The arithmetic is a pure function; the thread
// samples it twice a second on the layer's clock and hands every sample to
// its owner's callbacks (which post to the window), and stops cooperatively.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/core/cstring.h"
#include "platform/core/win32_types.h"

// The limit of the channel countdown: 60 for an emergency lock, else the
// number in TOT (C atoi rule; 0 for an empty or non-numeric text).
int ChannelTalkLimit(const CString& tot, bool emergency);
// Whether a channel lock starts the countdown at all.
bool ChannelCountdownWanted(const CString& tot, bool emergency);

struct CountdownSample {
  int remaining = 0;     // shown value, never below 0
  bool expired = false;  // the limit is reached (or passed): give the floor back
};
// The sample at now for a count that began at start: the limit less the
// whole seconds elapsed. A sample that jumps past 0 counts as 0.
CountdownSample SampleCountdown(int limit, std::uint64_t start_ms, std::uint64_t now_ms);

class TalkTimeCountdown {
 public:
  // on_sample runs on the countdown's thread for every sample with the
  // generation of the count that took it (see Generation); the expired
  // sample is the last of its count.
  using SampleSink = std::function<void(unsigned generation, CountdownSample sample)>;

  static constexpr DWORD kPeriodMs = 500;

  explicit TalkTimeCountdown(SampleSink on_sample);
  ~TalkTimeCountdown();
  TalkTimeCountdown(const TalkTimeCountdown&) = delete;
  TalkTimeCountdown& operator=(const TalkTimeCountdown&) = delete;

  // Counts from the full limit: starts the thread when none runs, else the
  // running count begins again. A new generation either way.
  void Start(int limit);
  // Ends the thread; no sample is taken after it returns. Samples already
  // posted carry an old generation, so their receiver can drop them.
  void Stop();
  // The generation of the current count (0: none since the last stop).
  unsigned Generation();
  bool Running();

 private:
  void Run();

  const SampleSink on_sample_;
  HANDLE wake_;  // auto reset: a restart or a stop
  std::mutex mutex_;
  bool stop_ = false;
  int limit_ = 0;
  std::uint64_t start_ms_ = 0;
  unsigned generation_ = 0;
  unsigned last_generation_ = 0;  // generations are never reused
  std::thread thread_;
};
