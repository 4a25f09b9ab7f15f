/*
 * Keeps the process's play and microphone levels as raw 0..65535 numbers in atomics and offers
 * them in two ways, as floats and through the multimedia mixer calls. A mixer call checks its
 * handle, flags and structure, picks a line or control by id, and then reads or writes the same
 * atomics as the float functions, so a change made through one is seen through the other. A
 * microphone change is also pushed to the capture side at once, while play changes are only stored
 * for readers to pick up.
 */
#include "platform/audio/volume.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/media/capture.h"

namespace platform::audio {

namespace {

// Kept as raw mixer values, so a value written through the mixer reads
// back exactly.
std::atomic<DWORD> g_play{65535};
// Mute is kept apart from the level, so switching it off brings the earlier volume back.
std::atomic<bool> g_play_mute{false};
std::atomic<DWORD> g_mic{65535};
std::atomic<bool> g_mic_mute{false};

// Rounds to the nearest step: 0.5 gives 32767.5 and is stored as 32768. NaN is tested first
// because std::clamp would let it through and lround has no defined result for it.
DWORD raw_of(float v) {
  if (std::isnan(v)) return 0;
  return static_cast<DWORD>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
}

// Mute wins over the level here without changing g_mic. Every setter that touches g_mic or
// g_mic_mute must call this afterwards, or capture goes on with the old gain.
void update_capture_gain() { platform::media::set_capture_gain(g_mic_mute ? 0.0f : g_mic / 65535.0f); }

}  // namespace

void set_play_volume(float level) { g_play = raw_of(level); }
// Returns the stored level even while muted; a reader that wants silence must ask play_mute() as
// well.
float play_volume() { return g_play / 65535.0f; }
void set_play_mute(bool on) { g_play_mute = on; }
bool play_mute() { return g_play_mute; }
void set_mic_volume(float level) {
  // Stored before the push, because update_capture_gain reads the atomic back.
  g_mic = raw_of(level);
  update_capture_gain();
}
float mic_volume() { return g_mic / 65535.0f; }

namespace detail {
DWORD play_raw() { return g_play; }
// Larger values are capped, so 70000 is stored as 65535 and play_volume() never exceeds 1.0.
void set_play_raw(DWORD raw) { g_play = std::min<DWORD>(raw, 65535); }
DWORD mic_raw() { return g_mic; }
void set_mic_raw(DWORD raw) {
  g_mic = std::min<DWORD>(raw, 65535);
  update_capture_gain();
}
}  // namespace detail
// The mixer lists no mute control for the microphone, so mixer clients cannot see or change this
// flag.
void set_mic_mute(bool on) {
  g_mic_mute = on;
  update_capture_gain();
}
bool mic_mute() { return g_mic_mute; }

}  // namespace platform::audio

// ----------------------------------------------------------------- the mixer
// One mixer: destination 0 is the speakers line (volume and mute), and
// destination 1 the wave-in line with one source, the microphone (volume).
namespace {

// Destination lines carry their destination index in the low word: 0 for the speakers, 1 for
// wave-in.
constexpr DWORD kSpeakersLine = 0xFFFF0000;
constexpr DWORD kWaveInLine = 0xFFFF0001;
constexpr DWORD kMicrophoneLine = 0x00000001;
// Ids run without gaps from 1. The range check in mixerGetLineControlsA relies on that, and 0
// stays free there to mean that no control matched.
constexpr DWORD kSpeakersVolume = 1, kSpeakersMute = 2, kMicrophoneVolume = 3;

// The object behind an HMIXER, created by mixerOpen and freed by mixerClose. Levels are not stored
// in it, so all handles show the same values.
struct Mixer {
  DWORD_PTR callback;
};

bool valid(HMIXEROBJ h) { return h != nullptr; }

// Cuts the name to fit and always terminates it: a 20-character name in a 16-byte field keeps 15
// characters. n must be at least 1, since n - 1 would wrap around.
void copy_name(char* dst, std::size_t n, const char* src) {
  std::size_t len = std::min(std::strlen(src), n - 1);
  std::memcpy(dst, src, len);
  dst[len] = 0;
}

// Overwrites the whole record, so callers must read their query fields first. An id other than the
// two destinations is described as the microphone, which is why callers check ids before coming
// here.
void fill_line(MIXERLINEA* line, DWORD id) {
  // The caller's size is saved across the memset and put back.
  std::size_t cb = line->cbStruct;
  std::memset(line, 0, sizeof *line);
  line->cbStruct = static_cast<DWORD>(cb);
  line->dwLineID = id;
  if (id == kSpeakersLine) {
    line->dwDestination = 0;
    line->dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    line->cChannels = 2;
    line->cControls = 2;
    copy_name(line->szShortName, sizeof line->szShortName, "Speakers");
    copy_name(line->szName, sizeof line->szName, "Speakers");
  } else if (id == kWaveInLine) {
    line->dwDestination = 1;
    line->dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    line->cChannels = 1;
    // The single connection is the microphone source. cControls stays 0, in line with
    // mixerGetLineControlsA, which finds no control on this line.
    line->cConnections = 1;
    copy_name(line->szShortName, sizeof line->szShortName, "Recording");
    copy_name(line->szName, sizeof line->szName, "Recording Control");
  } else {
    line->dwDestination = 1;
    line->dwSource = 0;
    line->dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    line->cChannels = 1;
    line->cControls = 1;
    copy_name(line->szShortName, sizeof line->szShortName, "Microphone");
    copy_name(line->szName, sizeof line->szName, "Microphone");
  }
}

// Both volume controls take the else branch and differ only in dwControlID. Minimum bounds stay 0
// from the memset.
void fill_control(MIXERCONTROLA* c, DWORD id) {
  std::memset(c, 0, sizeof *c);
  c->cbStruct = sizeof *c;
  c->dwControlID = id;
  c->fdwControl = MIXERCONTROL_CONTROLF_UNIFORM;
  if (id == kSpeakersMute) {
    c->dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
    c->Bounds.dwMaximum = 1;
    copy_name(c->szName, sizeof c->szName, "Mute");
  } else {
    c->dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    c->Bounds.dwMaximum = 65535;
    // 0..65535 inclusive makes 65536 distinct values.
    c->Metrics.cSteps = 65536;
    copy_name(c->szName, sizeof c->szName, "Volume");
  }
  // Must come last, as it copies the name set in the branches above.
  copy_name(c->szShortName, sizeof c->szShortName, c->szName);
}

}  // namespace

namespace platform::audio::detail {
DWORD play_raw();
void set_play_raw(DWORD raw);
DWORD mic_raw();
void set_mic_raw(DWORD raw);
}  // namespace platform::audio::detail

UINT mixerGetNumDevs() { return 1; }

MMRESULT mixerOpen(HMIXER* mixer, UINT id, DWORD_PTR callback, DWORD_PTR, DWORD flags) {
  if (!mixer) return MMSYSERR_INVALPARAM;
  *mixer = nullptr;
  // Only the top four bits name the object type. With CALLBACK_WINDOW added, 0x20010000 still
  // reduces to 0x20000000, the wave-in type.
  DWORD kind = flags & 0xF0000000;
  if (kind != MIXER_OBJECTF_MIXER && kind != MIXER_OBJECTF_WAVEIN && kind != MIXER_OBJECTF_WAVEOUT)
    return MMSYSERR_INVALFLAG;
  if (id != 0) return MMSYSERR_BADDEVICEID;
  // Change notifications are not posted to the callback window.
  *mixer = new Mixer{callback};
  return MMSYSERR_NOERROR;
}

// The handle must come from mixerOpen and must not be used again after this call.
MMRESULT mixerClose(HMIXER mixer) {
  if (!mixer) return MMSYSERR_INVALHANDLE;
  delete static_cast<Mixer*>(mixer);
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetDevCapsA(UINT_PTR id, MIXERCAPSA* caps, UINT size) {
  if (!caps || size < sizeof(MIXERCAPSA)) return MMSYSERR_INVALPARAM;
  // Id 0 is the one device; other values are taken as an open handle.
  if (id != 0 && !valid(reinterpret_cast<HMIXEROBJ>(id))) return MMSYSERR_BADDEVICEID;
  std::memset(caps, 0, sizeof *caps);
  copy_name(caps->szPname, sizeof caps->szPname, "Platform Mixer");
  caps->cDestinations = 2;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfoA(HMIXEROBJ mixer, MIXERLINEA* line, DWORD flags) {
  if (!valid(mixer)) return MMSYSERR_INVALHANDLE;
  if (!line || line->cbStruct < sizeof(MIXERLINEA)) return MMSYSERR_INVALPARAM;
  // The mask drops object flags in the high bits, so MIXER_OBJECTF_HMIXER can be combined with a
  // query.
  switch (flags & MIXER_GETLINEINFOF_QUERYMASK) {
    case MIXER_GETLINEINFOF_DESTINATION:
      if (line->dwDestination > 1) return MIXERR_INVALLINE;
      fill_line(line, line->dwDestination == 0 ? kSpeakersLine : kWaveInLine);
      return MMSYSERR_NOERROR;
    case MIXER_GETLINEINFOF_SOURCE:
      // The microphone, source 0 of destination 1, is the only source; the speakers line has none.
      if (line->dwDestination != 1 || line->dwSource != 0) return MIXERR_INVALLINE;
      fill_line(line, kMicrophoneLine);
      return MMSYSERR_NOERROR;
    case MIXER_GETLINEINFOF_LINEID:
      if (line->dwLineID != kSpeakersLine && line->dwLineID != kWaveInLine && line->dwLineID != kMicrophoneLine)
        return MIXERR_INVALLINE;
      fill_line(line, line->dwLineID);
      return MMSYSERR_NOERROR;
    case MIXER_GETLINEINFOF_COMPONENTTYPE:
      if (line->dwComponentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) {
        fill_line(line, kSpeakersLine);
      } else if (line->dwComponentType == MIXERLINE_COMPONENTTYPE_DST_WAVEIN) {
        fill_line(line, kWaveInLine);
      } else if (line->dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE) {
        fill_line(line, kMicrophoneLine);
      } else {
        return MIXERR_INVALLINE;
      }
      return MMSYSERR_NOERROR;
    default:
      return MMSYSERR_INVALFLAG;
  }
}

MMRESULT mixerGetLineControlsA(HMIXEROBJ mixer, MIXERLINECONTROLSA* controls, DWORD flags) {
  if (!valid(mixer)) return MMSYSERR_INVALHANDLE;
  if (!controls || !controls->pamxctrl || controls->cbmxctrl < sizeof(MIXERCONTROLA)) return MMSYSERR_INVALPARAM;
  DWORD mode = flags & MIXER_GETLINECONTROLSF_QUERYMASK;
  if (mode == MIXER_GETLINECONTROLSF_ONEBYTYPE) {
    // dwControlType shares its storage with dwControlID, so the mode decides how that field is
    // read.
    DWORD type = controls->dwControlType;
    DWORD id = 0;
    if (controls->dwLineID == kSpeakersLine && type == MIXERCONTROL_CONTROLTYPE_VOLUME) id = kSpeakersVolume;
    if (controls->dwLineID == kSpeakersLine && type == MIXERCONTROL_CONTROLTYPE_MUTE) id = kSpeakersMute;
    if (controls->dwLineID == kMicrophoneLine && type == MIXERCONTROL_CONTROLTYPE_VOLUME) id = kMicrophoneVolume;
    // Separates an unknown line from a known line without the wanted control: asking wave-in for
    // volume passes here and gives MIXERR_INVALCONTROL below.
    if (controls->dwLineID != kSpeakersLine && controls->dwLineID != kMicrophoneLine &&
        controls->dwLineID != kWaveInLine)
      return MIXERR_INVALLINE;
    if (!id) return MIXERR_INVALCONTROL;
    fill_control(controls->pamxctrl, id);
    return MMSYSERR_NOERROR;
  }
  if (mode == MIXER_GETLINECONTROLSF_ONEBYID) {
    DWORD id = controls->dwControlID;
    if (id < kSpeakersVolume || id > kMicrophoneVolume) return MIXERR_INVALCONTROL;
    fill_control(controls->pamxctrl, id);
    return MMSYSERR_NOERROR;
  }
  // MIXER_GETLINECONTROLSF_ALL also ends here; callers ask for one control by type or by id.
  return MMSYSERR_INVALFLAG;
}

MMRESULT mixerGetControlDetailsA(HMIXEROBJ mixer, MIXERCONTROLDETAILS* d, DWORD flags) {
  if (!valid(mixer)) return MMSYSERR_INVALHANDLE;
  if ((flags & 0xF) != MIXER_GETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
  if (!d || !d->paDetails || d->cChannels == 0 || d->cbDetails < sizeof(MIXERCONTROLDETAILS_UNSIGNED))
    return MMSYSERR_INVALPARAM;
  DWORD value;
  switch (d->dwControlID) {
    case kSpeakersVolume:
      value = platform::audio::detail::play_raw();
      break;
    case kSpeakersMute:
      value = platform::audio::play_mute() ? 1 : 0;
      break;
    case kMicrophoneVolume:
      // This is the set level, also while set_mic_mute is in force.
      value = platform::audio::detail::mic_raw();
      break;
    default:
      return MIXERR_INVALCONTROL;
  }
  // Records are cbDetails bytes apart, which may exceed the struct size: with cbDetails 8, channel
  // 1 is written at byte 8. The buffer must hold cChannels * cbDetails bytes.
  auto* p = static_cast<BYTE*>(d->paDetails);
  for (DWORD i = 0; i < d->cChannels; ++i)
    reinterpret_cast<MIXERCONTROLDETAILS_UNSIGNED*>(p + i * d->cbDetails)->dwValue = value;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* d, DWORD flags) {
  if (!valid(mixer)) return MMSYSERR_INVALHANDLE;
  if ((flags & 0xF) != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
  if (!d || !d->paDetails || d->cChannels == 0 || d->cbDetails < sizeof(MIXERCONTROLDETAILS_UNSIGNED))
    return MMSYSERR_INVALPARAM;
  // Uniform controls: the first channel's value stands for all.
  DWORD value = static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(d->paDetails)->dwValue;
  switch (d->dwControlID) {
    case kSpeakersVolume:
      platform::audio::detail::set_play_raw(value);
      return MMSYSERR_NOERROR;
    case kSpeakersMute:
      // Any nonzero value mutes and reads back as 1.
      platform::audio::set_play_mute(value != 0);
      return MMSYSERR_NOERROR;
    case kMicrophoneVolume:
      // Caps the value and also updates the capture gain, just as set_mic_volume does.
      platform::audio::detail::set_mic_raw(value);
      return MMSYSERR_NOERROR;
    default:
      return MIXERR_INVALCONTROL;
  }
}
