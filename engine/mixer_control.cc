#include "engine/mixer_control.h"

#include <algorithm>
#include <atomic>

#include "platform/media/capture.h"

namespace {
// The process's output level: one line, as the system mixer has one.
std::atomic<std::uint16_t> g_output_raw{65535};
}  // namespace

mixer_control::mixer_control(mode_t mode, HWND callback_window) : mode_(mode), window_(callback_window) {}

std::uint16_t mixer_control::percent_to_raw(int percent) {
  percent = std::clamp(percent, 0, 100);
  return static_cast<std::uint16_t>(percent * 655.35);
}

bool mixer_control::set_volume(int percent) {
  if (!open_) return false;
  const std::uint16_t raw = percent_to_raw(percent);
  if (mode_ == OUTPUT) {
    g_output_raw = raw;
  } else {
    platform::media::set_capture_gain(static_cast<float>(raw) / 65535.0f);
  }
  return true;
}

bool mixer_control::get_raw(std::uint16_t* raw) const {
  if (!open_ || raw == nullptr) return false;
  if (mode_ == OUTPUT) {
    *raw = g_output_raw;
  } else {
    // Rounded back to the raw step that was written.
    *raw = static_cast<std::uint16_t>(platform::media::capture_gain() * 65535.0f + 0.5f);
  }
  return true;
}

int mixer_control::get_percent() const {
  std::uint16_t raw = 0;
  return get_raw(&raw) ? raw_to_percent(raw) : 0;
}
