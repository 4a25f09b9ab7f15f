/*
 * Turns running counters into two percentages, each from an object that is stepped again and again
 * and mostly answers with nothing. reception_window takes one entry per second of clock time and
 * needs five of them. loss_monitor goes by two clocks: the track's media time decides when a
 * figure is due, and the wall clock decides when the counters it is measured against are renewed.
 */
#include "plugins/rtsp_source/reception_stats.h"

namespace {

constexpr std::size_t kWindowSteps = 5;
constexpr std::int64_t kFirstLossDelay = 30000000;  // 3 s
constexpr std::int64_t kNextLossDelay = 15000000;   // 1.5 s
constexpr std::uint64_t kBaselineMs = 5000;

}  // namespace

std::optional<float> reception_window::step(std::uint64_t now_ms, std::int64_t delivered, std::int64_t total) {
  // Until the first frame is delivered, each look restarts the window. The elapsed time below is
  // then 0, so the call ends there.
  if (delivered == 0) {
    window_start_ = now_ms;
    previous_total_ = 0;
    entries_.clear();
  }
  // A look that comes too early changes nothing, so its frames are counted in the next full step.
  if (now_ms - window_start_ < 1000) return std::nullopt;
  std::optional<std::uint64_t> dropped_clock;
  if (entries_.size() == kWindowSteps) {
    dropped_clock = entries_.front().clock;
    entries_.pop_front();
  }
  entries_.push_back({total - previous_total_, now_ms});
  // From the sixth step on, the span starts at the entry just dropped: with steps at 1000 to 6000
  // ms it covers 5000 ms for the five entries kept.
  const std::uint64_t oldest = dropped_clock ? *dropped_clock : entries_.front().clock;
  std::optional<float> quality;
  if (entries_.size() == kWindowSteps) {
    std::int64_t sum = 0;
    for (const entry& e : entries_) sum += e.frames;
    sum -= (static_cast<std::int64_t>(now_ms - oldest) - 5000) / 20;
    float q = 100.0f - static_cast<float>(sum) / 250.0f * 100.0f;
    quality = q < 0 ? 0.0f : q;
  }
  previous_total_ = total;
  window_start_ = now_ms;
  return quality;
}

std::optional<float> packet_loss_percent(std::int64_t posted_increase, std::int64_t completed_increase) {
  // Also keeps the division below from dividing by zero.
  if (posted_increase <= 0) return std::nullopt;
  // With 200 bytes handed over and 150 completed the share is 75, so the loss is 25. The division
  // is done in double, since whole numbers would give 0.
  const float share =
      static_cast<float>(static_cast<double>(completed_increase) / static_cast<double>(posted_increase) * 100.0);
  return 100.0f - share;
}

std::optional<float> loss_monitor::step(std::uint64_t now_ms, std::int64_t last_time, counters_fn counters,
                                        void* context) {
  // A threshold of 0 marks the first look: it takes the baseline and puts the first report 3 s of
  // media time ahead.
  if (threshold_ == 0) {
    threshold_ = last_time + kFirstLossDelay;
    baseline_clock_ = now_ms;
    counters(context, &base_posted_, &base_completed_);
  }
  // Renewing comes before the report, so a report due in the same call sees little or no increase,
  // and with none there is no figure.
  if (now_ms - baseline_clock_ >= kBaselineMs) {
    counters(context, &base_posted_, &base_completed_);
    baseline_clock_ = now_ms;
  }
  if (last_time <= threshold_) return std::nullopt;
  std::int64_t posted = 0, completed = 0;
  counters(context, &posted, &completed);
  // The next report is put off even when this one turns out to have no figure.
  threshold_ = last_time + kNextLossDelay;
  return packet_loss_percent(posted - base_posted_, completed - base_completed_);
}
