/*
 * Finds one volume control of the platform mixer and reads or writes it in percent. The
 * constructor opens the mixer and looks up the speakers line or the microphone line; the control
 * found and its channel count are then shared by set_volume and get_raw. If a step of the search
 * fails, the object still exists but is_open() is false, and volume calls fail without touching
 * the mixer.
 */
#include "engine/mixer_control.h"

#include <algorithm>
#include <cstdint>

mixer_control::mixer_control(mode_t mode, HWND callback_window) : mode_(mode), window_(callback_window) {
  if (mixerGetNumDevs() == 0) return;
  // The flag decides what the device number 0 in the open call means: a mixer, or a wave input
  // whose mixer is wanted.
  const DWORD kind = mode_ == OUTPUT ? MIXER_OBJECTF_MIXER : MIXER_OBJECTF_WAVEIN;
  if (mixerOpen(&mixer_, 0, reinterpret_cast<DWORD_PTR>(window_), 0, CALLBACK_WINDOW | kind) != MMSYSERR_NOERROR) {
    mixer_ = nullptr;
    return;
  }
  MIXERCAPSA caps{};
  if (mixerGetDevCapsA(reinterpret_cast<UINT_PTR>(mixer_), &caps, sizeof caps) != MMSYSERR_NOERROR) return;
  if (mode_ == OUTPUT)
    open_output();
  else
    open_microphone();
}

mixer_control::~mixer_control() {
  if (mixer_ != nullptr) mixerClose(mixer_);
}

void mixer_control::open_output() {
  MIXERLINEA line{};
  line.cbStruct = sizeof line;
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  if (mixerGetLineInfoA(mixer_, &line, MIXER_GETLINEINFOF_COMPONENTTYPE) != MMSYSERR_NOERROR) return;
  channels_ = 1;
  take_volume_control(line.dwLineID);
}

void mixer_control::open_microphone() {
  MIXERLINEA destination{};
  destination.cbStruct = sizeof destination;
  destination.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
  if (mixerGetLineInfoA(mixer_, &destination, MIXER_GETLINEINFOF_COMPONENTTYPE) != MMSYSERR_NOERROR) return;
  // The microphone is one of the sources feeding the recording destination. The first one found
  // ends the search, with or without a volume control.
  for (DWORD i = 0; i < destination.cConnections; ++i) {
    MIXERLINEA line{};
    line.cbStruct = sizeof line;
    line.dwDestination = destination.dwDestination;
    line.dwSource = i;
    if (mixerGetLineInfoA(mixer_, &line, MIXER_GETLINEINFOF_SOURCE) != MMSYSERR_NOERROR) return;
    if (line.dwComponentType != MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE) continue;
    channels_ = 1;
    // A uniform control takes one value for all its channels, others one per channel, so a stereo
    // line needs two. The minimum of 1 keeps the value array from being empty, which get_raw
    // relies on when it reads the last element.
    if (take_volume_control(line.dwLineID) && (control_.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) == 0)
      channels_ = std::max<DWORD>(1, line.cChannels);
    return;
  }
}

bool mixer_control::take_volume_control(DWORD line_id) {
  MIXERLINECONTROLSA controls{};
  controls.cbStruct = sizeof controls;
  controls.dwLineID = line_id;
  controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
  controls.cControls = 1;
  controls.cbmxctrl = sizeof control_;
  controls.pamxctrl = &control_;
  has_control_ = mixerGetLineControlsA(mixer_, &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE) == MMSYSERR_NOERROR;
  return has_control_;
}

// 50 gives 32767.5, stored as 32767, and raw_to_percent turns that back into 50 (32767 / 655).
std::uint16_t mixer_control::percent_to_raw(int percent) {
  percent = std::clamp(percent, 0, 100);
  return static_cast<std::uint16_t>(percent * 655.35);
}

bool mixer_control::set_volume(int percent) {
  if (!is_open()) return false;
  std::vector<MIXERCONTROLDETAILS_UNSIGNED> values(channels_, MIXERCONTROLDETAILS_UNSIGNED{percent_to_raw(percent)});
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof details;
  details.dwControlID = control_.dwControlID;
  details.cChannels = channels_;
  details.cMultipleItems = control_.cMultipleItems;
  details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
  details.paDetails = values.data();
  return mixerSetControlDetails(mixer_, &details, MIXER_SETCONTROLDETAILSF_VALUE) == MMSYSERR_NOERROR;
}

// On failure *raw is left unwritten. The mixer's value is wider than 16 bits, so it is capped
// before it is narrowed.
bool mixer_control::get_raw(std::uint16_t* raw) const {
  if (!is_open() || raw == nullptr) return false;
  std::vector<MIXERCONTROLDETAILS_UNSIGNED> values(channels_);
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof details;
  details.dwControlID = control_.dwControlID;
  details.cChannels = channels_;
  details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
  details.paDetails = values.data();
  if (mixerGetControlDetailsA(mixer_, &details, MIXER_GETCONTROLDETAILSF_VALUE) != MMSYSERR_NOERROR) return false;
  *raw = static_cast<std::uint16_t>(std::min<DWORD>(values.back().dwValue, 65535));
  return true;
}

// 0 stands for both a silent line and an unreadable one; get_raw tells them apart.
int mixer_control::get_percent() const {
  std::uint16_t raw = 0;
  return get_raw(&raw) ? raw_to_percent(raw) : 0;
}
