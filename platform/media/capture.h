// Capture devices: the system device enumerator with the video and audio
// input categories, device monikers whose property bag holds
// "FriendlyName", and the capture graph builder. Devices are the synthetic
// ones (a 1 kHz tone, a moving test pattern) when switched on, then SDL2's
// audio capture devices, and the stand-in camera and V4L2 video devices.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/media/dshow.h"

namespace platform::media {

// Switches the synthetic devices on or off for this process. They are also
// on when the environment variable ZARN_SYNTHETIC_DEVICES is "1".
void enable_synthetic_devices(bool on);
bool synthetic_devices_enabled();

// Names of the synthetic devices, as "FriendlyName" gives them.
inline constexpr const char* kSyntheticToneName = "Synthetic Tone";
inline constexpr const char* kSyntheticPatternName = "Synthetic Test Pattern";

// A stand-in for a camera where the machine has none: when the environment
// variable ZARN_STAND_IN_CAMERA holds a libavfilter source graph (for
// example "testsrc2=size=640x480:rate=25"), a video device of this name is
// listed before the V4L2 cameras and captured through the same code.
inline constexpr const char* kStandInCameraName = "Stand-in Camera";

struct DeviceInfo {
  std::wstring friendly_name;
  std::wstring display_name;  // "@device:<kind>:<id>"
  enum class Kind { kSyntheticTone, kSyntheticPattern, kSdlAudio, kV4l2, kStandInCamera } kind;
  // The SDL device name (empty: SDL's default), the V4L2 device path, or
  // the stand-in camera's source graph.
  std::string id;
};

// The devices of a category in enumeration order (synthetic ones first).
std::vector<DeviceInfo> list_devices(REFCLSID category);

// The name the default microphone is given when it is asked for as the
// category's default device.
inline constexpr const char* kDefaultMicrophoneName = "Default microphone";

// The default device of a category: with the synthetic devices on, the
// first one listed; otherwise for audio the sound server's default
// microphone (SDL's default capture device, an empty id), for video the
// first camera. None when there is no such device.
std::optional<DeviceInfo> default_device(REFCLSID category);

// Makes the capture filter of a device.
HRESULT create_capture_filter(const DeviceInfo& device, IBaseFilter** filter);

}  // namespace platform::media

HRESULT create_device_enumerator(LPUNKNOWN outer, REFIID riid, void** ppv);
HRESULT create_capture_graph_builder(LPUNKNOWN outer, REFIID riid, void** ppv);

namespace platform::media {

// Linear gain applied to captured audio (the microphone volume, 0..1); the
// audio layer's microphone volume sets it.
void set_capture_gain(float gain);
float capture_gain();

}  // namespace platform::media
