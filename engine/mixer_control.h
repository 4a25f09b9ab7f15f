// One line of the multimedia mixer as a volume in percent over a raw
// 0..65535 control: the output (speakers) line behind the mixer volume and
// the microphone line behind the microphone volume. The platform's mixer
// is the process's play volume, which its audio renderers apply, and the
// capture gain of its capture devices.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/window_ops.h"
#include "platform/audio/volume.h"

class mixer_control {
 public:
  enum mode_t { OUTPUT = 0, MICROPHONE = 1 };

  // Opens the line of the mode, with the window as the mixer's callback.
  mixer_control(mode_t mode, HWND callback_window);
  ~mixer_control();
  mixer_control(const mixer_control&) = delete;
  mixer_control& operator=(const mixer_control&) = delete;

  // Writes percent x 655.35 (fraction dropped, percent clamped to 0..100)
  // to every channel of the line's volume control; false without one or
  // when the mixer refuses.
  bool set_volume(int percent);
  // The line's raw value (the last channel's); false without a control.
  bool get_raw(std::uint16_t* raw) const;
  // raw / 655, 0 without a control.
  int get_percent() const;
  bool is_open() const { return mixer_ != nullptr && has_control_; }

  static std::uint16_t percent_to_raw(int percent);
  static int raw_to_percent(std::uint16_t raw) { return raw / 655; }

 private:
  void open_output();
  void open_microphone();
  bool take_volume_control(DWORD line_id);

  mode_t mode_;
  HWND window_;
  HMIXER mixer_ = nullptr;
  MIXERCONTROLA control_{};
  bool has_control_ = false;
  DWORD channels_ = 1;
};
