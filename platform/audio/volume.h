// The process-wide play and microphone volume, and the Windows shapes the
// system reads them through: the multimedia mixer (one mixer with a
// speakers line and a wave-in line whose microphone source has a volume
// control) and Core Audio's endpoint volume. Raw mixer values run 0..65535;
// the layer applies both volumes as gain in its own audio paths.
#pragma once

#include "platform/media/dshow.h"

namespace platform::audio {

// 0.0 .. 1.0, values outside are clamped.
void set_play_volume(float level);
// The level comes back in steps of 1/65535, so 0.5 reads back as about 0.500008. Compare with a
// tolerance.
float play_volume();
void set_play_mute(bool on);
bool play_mute();
// Takes effect on the capture gain before returning, unless the microphone is muted; then the
// level is kept for later.
void set_mic_volume(float level);
float mic_volume();
void set_mic_mute(bool on);
bool mic_mute();

}  // namespace platform::audio

// ---------------------------------------------------------------- mixer API
using MMRESULT = UINT;
using HMIXER = void*;
using HMIXEROBJ = void*;

// Zero is success, so callers can treat any other MMRESULT as a failure.
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
// The mixer's own codes start at 1024, clear of the general ones above, so one MMRESULT can carry
// either kind.
constexpr MMRESULT MIXERR_INVALLINE = 1024;
constexpr MMRESULT MIXERR_INVALCONTROL = 1025;

// Lies below the top four bits, so mixerOpen ignores it when it checks the object type.
constexpr DWORD CALLBACK_WINDOW = 0x00010000;
constexpr DWORD MIXER_OBJECTF_HANDLE = 0x80000000;
constexpr DWORD MIXER_OBJECTF_MIXER = 0x00000000;
// The handle bit combined with the mixer type, which is 0; hence the same value as
// MIXER_OBJECTF_HANDLE. mixerOpen refuses it, since it opens by device number.
constexpr DWORD MIXER_OBJECTF_HMIXER = 0x80000000;
constexpr DWORD MIXER_OBJECTF_WAVEOUT = 0x10000000;
constexpr DWORD MIXER_OBJECTF_WAVEIN = 0x20000000;

// Query kinds use the low four bits and object types the top four, so both fit in one flags
// argument.
constexpr DWORD MIXER_GETLINEINFOF_DESTINATION = 0x0;
constexpr DWORD MIXER_GETLINEINFOF_SOURCE = 0x1;
constexpr DWORD MIXER_GETLINEINFOF_LINEID = 0x2;
constexpr DWORD MIXER_GETLINEINFOF_COMPONENTTYPE = 0x3;
constexpr DWORD MIXER_GETLINEINFOF_QUERYMASK = 0xF;
constexpr DWORD MIXER_GETLINECONTROLSF_ALL = 0x0;
constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYID = 0x1;
constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYTYPE = 0x2;
constexpr DWORD MIXER_GETLINECONTROLSF_QUERYMASK = 0xF;
// Zero, so a flags argument with only object bits set already asks for the value.
constexpr DWORD MIXER_GETCONTROLDETAILSF_VALUE = 0x0;
constexpr DWORD MIXER_SETCONTROLDETAILSF_VALUE = 0x0;

// The three component types that mixerGetLineInfoA can look up; another type gives
// MIXERR_INVALLINE.
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 0x4;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 0x7;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;
// Marks a control with one value for all channels: a read repeats it for each channel, and a write
// takes the first.
constexpr DWORD MIXERCONTROL_CONTROLF_UNIFORM = 0x1;

// Name sizes count the terminator, so a product name has at most 31 characters.
constexpr int MAXPNAMELEN = 32;
constexpr int MIXER_SHORT_NAME_CHARS = 16;
constexpr int MIXER_LONG_NAME_CHARS = 64;

// mixerGetDevCapsA sets the name and the destination count and leaves the other fields zero.
struct MIXERCAPSA {
  WORD wMid;
  WORD wPid;
  UINT vDriverVersion;
  char szPname[MAXPNAMELEN];
  DWORD fdwSupport;
  DWORD cDestinations;
};

// Used for both the question and the answer. Set cbStruct and the fields the query kind reads,
// such as dwDestination and dwSource; on success the whole record is replaced, including dwUser.
struct MIXERLINEA {
  DWORD cbStruct;
  DWORD dwDestination;
  DWORD dwSource;
  DWORD dwLineID;
  DWORD fdwLine;
  DWORD_PTR dwUser;
  DWORD dwComponentType;
  DWORD cChannels;
  DWORD cConnections;
  DWORD cControls;
  char szShortName[MIXER_SHORT_NAME_CHARS];
  char szName[MIXER_LONG_NAME_CHARS];
  struct {
    DWORD dwType;
    DWORD dwDeviceID;
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    char szPname[MAXPNAMELEN];
  } Target;
};

struct MIXERCONTROLA {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD dwControlType;
  DWORD fdwControl;
  DWORD cMultipleItems;
  char szShortName[MIXER_SHORT_NAME_CHARS];
  char szName[MIXER_LONG_NAME_CHARS];
  // Signed and unsigned limits share storage. The controls here fill the unsigned pair: 0..1 for
  // mute, 0..65535 for volume.
  union {
    struct {
      LONG lMinimum, lMaximum;
    };
    struct {
      DWORD dwMinimum, dwMaximum;
    };
    DWORD dwReserved[6];
  } Bounds;
  union {
    DWORD cSteps;
    DWORD cbCustomData;
    DWORD dwReserved[6];
  } Metrics;
};

// The caller owns the record behind pamxctrl and gives its size in cbmxctrl. One control is
// written per successful call, whatever cControls says.
struct MIXERLINECONTROLSA {
  DWORD cbStruct;
  DWORD dwLineID;
  // One storage slot for two query keys: set dwControlID for ONEBYID, dwControlType for ONEBYTYPE.
  union {
    DWORD dwControlID;
    DWORD dwControlType;
  };
  DWORD cControls;
  DWORD cbmxctrl;
  MIXERCONTROLA* pamxctrl;
};

// paDetails points to the caller's array of cChannels records, each cbDetails bytes long. Zero
// channels are refused, even for a uniform control.
struct MIXERCONTROLDETAILS {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD cChannels;
  union {
    void* hwndOwner;
    DWORD cMultipleItems;
  };
  DWORD cbDetails;
  LPVOID paDetails;
};

// The value of one channel, used for volume and mute alike.
struct MIXERCONTROLDETAILS_UNSIGNED {
  DWORD dwValue;
};

UINT mixerGetNumDevs();
// On success the caller owns the handle and must pass it to mixerClose once.
MMRESULT mixerOpen(HMIXER* mixer, UINT id, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT mixerClose(HMIXER mixer);
MMRESULT mixerGetDevCapsA(UINT_PTR id, MIXERCAPSA* caps, UINT size);
MMRESULT mixerGetLineInfoA(HMIXEROBJ mixer, MIXERLINEA* line, DWORD flags);
MMRESULT mixerGetLineControlsA(HMIXEROBJ mixer, MIXERLINECONTROLSA* controls, DWORD flags);
MMRESULT mixerGetControlDetailsA(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);
MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);

// ----------------------------------------------------------- Core Audio
enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2 };
constexpr DWORD DEVICE_STATE_ACTIVE = 0x1;
// Used only through pointers below, so incomplete types are enough.
struct PROPVARIANT;
struct IMMDeviceCollection;
struct IPropertyStore;
struct IMMNotificationClient;
struct IAudioEndpointVolumeCallback;

// An abstract COM-style interface. The order of the virtual methods fixes the vtable layout, so
// reordering or inserting one breaks callers that are not rebuilt; the same holds for the
// interfaces below.
struct IMMDevice : IUnknown {
  // The iid names the interface wanted, and out receives it as an untyped pointer that must be
  // read as that same interface.
  virtual HRESULT Activate(REFIID iid, DWORD context, PROPVARIANT* params, void** out) = 0;
  virtual HRESULT OpenPropertyStore(DWORD access, IPropertyStore** store) = 0;
  virtual HRESULT GetId(LPWSTR* id) = 0;
  virtual HRESULT GetState(DWORD* state) = 0;
};

// The starting point of the endpoint path: the enumerator yields an IMMDevice, whose Activate can
// yield an IAudioEndpointVolume.
struct IMMDeviceEnumerator : IUnknown {
  virtual HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD mask, IMMDeviceCollection** devices) = 0;
  virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) = 0;
  virtual HRESULT GetDevice(LPCWSTR id, IMMDevice** device) = 0;
  virtual HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
  virtual HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
};

// Volume comes in two scales: the Scalar methods use 0.0 to 1.0, while the plain level methods and
// GetVolumeRange use decibels. Mixing them up compiles without complaint, as both are floats.
struct IAudioEndpointVolume : IUnknown {
  virtual HRESULT RegisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) = 0;
  virtual HRESULT UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) = 0;
  virtual HRESULT GetChannelCount(UINT* count) = 0;
  virtual HRESULT SetMasterVolumeLevel(float db, LPCGUID context) = 0;
  virtual HRESULT SetMasterVolumeLevelScalar(float level, LPCGUID context) = 0;
  virtual HRESULT GetMasterVolumeLevel(float* db) = 0;
  virtual HRESULT GetMasterVolumeLevelScalar(float* level) = 0;
  virtual HRESULT SetChannelVolumeLevel(UINT channel, float db, LPCGUID context) = 0;
  virtual HRESULT SetChannelVolumeLevelScalar(UINT channel, float level, LPCGUID context) = 0;
  virtual HRESULT GetChannelVolumeLevel(UINT channel, float* db) = 0;
  virtual HRESULT GetChannelVolumeLevelScalar(UINT channel, float* level) = 0;
  virtual HRESULT SetMute(BOOL mute, LPCGUID context) = 0;
  virtual HRESULT GetMute(BOOL* mute) = 0;
  virtual HRESULT GetVolumeStepInfo(UINT* step, UINT* count) = 0;
  virtual HRESULT VolumeStepUp(LPCGUID context) = 0;
  virtual HRESULT VolumeStepDown(LPCGUID context) = 0;
  virtual HRESULT QueryHardwareSupport(DWORD* mask) = 0;
  virtual HRESULT GetVolumeRange(float* min_db, float* max_db, float* increment_db) = 0;
};
