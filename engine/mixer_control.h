// A volume line in percent over a raw 0..65535 control: the output
// (speakers) line behind the mixer volume and the microphone line behind
// the microphone volume. The platform has no system mixer; the output line
// is the process's output level and the microphone line is the capture
// gain of the platform's capture devices.
#pragma once

#include <cstdint>

#include "engine/window_ops.h"

class mixer_control {
 public:
  enum mode_t { OUTPUT = 0, MICROPHONE = 1 };

  mixer_control(mode_t mode, HWND callback_window);

  // Percent is clamped to 0..100 and written as percent x 655.35 (fraction
  // dropped); false when the line has no control.
  bool set_volume(int percent);
  // The raw value of the line; false without a control.
  bool get_raw(std::uint16_t* raw) const;
  // raw / 655, 0 without a control.
  int get_percent() const;
  bool is_open() const { return open_; }

  static std::uint16_t percent_to_raw(int percent);
  static int raw_to_percent(std::uint16_t raw) { return raw / 655; }

 private:
  mode_t mode_;
  HWND window_;
  bool open_ = true;
};
