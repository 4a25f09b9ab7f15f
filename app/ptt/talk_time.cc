#include "app/ptt/talk_time.h"

#include <cstdlib>

#include "platform/core/clock.h"
#include "platform/core/sync.h"
#include "platform/core/thread.h"

int ChannelTalkLimit(const CString& tot, bool emergency) {
  return emergency ? 60 : std::atoi(tot.GetString());
}

bool ChannelCountdownWanted(const CString& tot, bool emergency) { return emergency || !tot.IsEmpty(); }

CountdownSample SampleCountdown(int limit, std::uint64_t start_ms, std::uint64_t now_ms) {
  const std::uint64_t elapsed_s = now_ms > start_ms ? (now_ms - start_ms) / 1000 : 0;
  const std::int64_t left = static_cast<std::int64_t>(limit) - static_cast<std::int64_t>(elapsed_s);
  CountdownSample s;
  s.expired = left <= 0;
  s.remaining = s.expired ? 0 : static_cast<int>(left);
  return s;
}

TalkTimeCountdown::TalkTimeCountdown(SampleSink on_sample)
    : on_sample_(std::move(on_sample)), wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

TalkTimeCountdown::~TalkTimeCountdown() {
  Stop();
  CloseHandle(wake_);
}

void TalkTimeCountdown::Start(int limit) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    limit_ = limit;
    start_ms_ = platform::now_ms();
    generation_ = ++last_generation_;
    if (last_generation_ == 0) generation_ = ++last_generation_;  // 0 means none
    stop_ = false;
    if (!thread_.joinable()) {
      // The new thread takes its first sample at once.
      ResetEvent(wake_);
      thread_ = std::thread(&TalkTimeCountdown::Run, this);
      return;
    }
  }
  // A running thread takes the new start at once rather than at its next
  // sample, so the full limit shows without a half-period's delay.
  SetEvent(wake_);
}

void TalkTimeCountdown::Stop() {
  std::thread t;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
    generation_ = 0;
    t = std::move(thread_);
  }
  SetEvent(wake_);
  if (t.joinable()) t.join();
}

unsigned TalkTimeCountdown::Generation() {
  std::lock_guard<std::mutex> hold(mutex_);
  return generation_;
}

bool TalkTimeCountdown::Running() {
  std::lock_guard<std::mutex> hold(mutex_);
  return thread_.joinable();
}

// One loop per thread; an expired count parks the thread until a restart
// (a new lock) or a stop, so a start after expiry counts again.
void TalkTimeCountdown::Run() {
  platform::set_thread_name("talk time");
  unsigned finished = 0;  // the generation whose expiry was reported
  for (;;) {
    unsigned generation;
    CountdownSample sample;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (stop_) return;
      generation = generation_;
      if (generation != finished) sample = SampleCountdown(limit_, start_ms_, platform::now_ms());
    }
    if (generation != finished) {
      // The sink only posts; it must not call back into this object.
      on_sample_(generation, sample);
      if (sample.expired) finished = generation;
    }
    WaitForSingleObject(wake_, generation != finished ? kPeriodMs : INFINITE);
  }
}
