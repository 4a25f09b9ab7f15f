// Core Audio's endpoint volume over the process volumes: the render
// endpoint is the play volume, the capture endpoint the microphone.
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/audio/volume.h"
#include "platform/media/com_object.h"

namespace {

// The bottom of the decibel scale, also reported for a volume of zero. Setting this level stores
// an amplitude of about 0.000016, not exact silence.
constexpr float kMinDb = -96.0f;

// Holds nothing but its direction: volume and mute live in the process settings, so objects for
// the same endpoint see each other's changes. The event context arguments are ignored, as change
// notifications are not offered.
class EndpointVolume final : public platform::media::ComObject<IAudioEndpointVolume> {
 public:
  explicit EndpointVolume(bool capture) : capture_(capture) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, IID_IAudioEndpointVolume, ppv); }
  HRESULT RegisterControlChangeNotify(IAudioEndpointVolumeCallback*) override { return E_NOTIMPL; }
  HRESULT UnregisterControlChangeNotify(IAudioEndpointVolumeCallback*) override { return E_NOTIMPL; }
  HRESULT GetChannelCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = capture_ ? 1 : 2;
    return S_OK;
  }
  HRESULT SetMasterVolumeLevel(float db, LPCGUID) override {
    // NaN needs its own test because it compares false with both bounds and would otherwise pass.
    if (std::isnan(db) || db < kMinDb || db > 0) return E_INVALIDARG;
    // Decibels to amplitude: -20 dB is stored as 0.1, and the accepted range maps to values above
    // 0 and up to 1.
    return Set(static_cast<float>(std::pow(10.0, db / 20.0)));
  }
  HRESULT SetMasterVolumeLevelScalar(float level, LPCGUID) override {
    if (std::isnan(level) || level < 0 || level > 1) return E_INVALIDARG;
    return Set(level);
  }
  HRESULT GetMasterVolumeLevel(float* db) override {
    if (!db) return E_POINTER;
    // Zero is handled apart because its logarithm is minus infinity, and very small volumes are
    // raised to the floor. A volume of 0.5 reads as about -6 dB.
    float v = Get();
    *db = v <= 0 ? kMinDb : std::max(kMinDb, static_cast<float>(20.0 * std::log10(v)));
    return S_OK;
  }
  HRESULT GetMasterVolumeLevelScalar(float* level) override {
    if (!level) return E_POINTER;
    *level = Get();
    return S_OK;
  }
  // Each endpoint has a single volume, so the channel calls only check the index and then act on
  // the master: setting the left channel changes the right one too.
  HRESULT SetChannelVolumeLevel(UINT channel, float db, LPCGUID c) override {
    return ValidChannel(channel) ? SetMasterVolumeLevel(db, c) : E_INVALIDARG;
  }
  HRESULT SetChannelVolumeLevelScalar(UINT channel, float level, LPCGUID c) override {
    return ValidChannel(channel) ? SetMasterVolumeLevelScalar(level, c) : E_INVALIDARG;
  }
  HRESULT GetChannelVolumeLevel(UINT channel, float* db) override {
    return ValidChannel(channel) ? GetMasterVolumeLevel(db) : E_INVALIDARG;
  }
  HRESULT GetChannelVolumeLevelScalar(UINT channel, float* level) override {
    return ValidChannel(channel) ? GetMasterVolumeLevelScalar(level) : E_INVALIDARG;
  }
  HRESULT SetMute(BOOL mute, LPCGUID) override {
    // Read before the change so that the result can tell whether there was one: S_FALSE means the
    // mute state was already as asked.
    bool was = capture_ ? platform::audio::mic_mute() : platform::audio::play_mute();
    if (capture_)
      platform::audio::set_mic_mute(mute != FALSE);
    else
      platform::audio::set_play_mute(mute != FALSE);
    return was == (mute != FALSE) ? S_FALSE : S_OK;
  }
  HRESULT GetMute(BOOL* mute) override {
    if (!mute) return E_POINTER;
    *mute = (capture_ ? platform::audio::mic_mute() : platform::audio::play_mute()) ? TRUE : FALSE;
    return S_OK;
  }
  // Steps run from 0 to 100, which makes 101 of them; a volume of 0.25 is step 25.
  HRESULT GetVolumeStepInfo(UINT* step, UINT* count) override {
    if (!step || !count) return E_POINTER;
    *count = 101;
    *step = static_cast<UINT>(std::lround(Get() * 100));
    return S_OK;
  }
  // One step is a hundredth of the scale, matching GetVolumeStepInfo. At either end the volume
  // stays at the limit and the call still succeeds.
  HRESULT VolumeStepUp(LPCGUID) override { return Set(std::min(1.0f, Get() + 0.01f)); }
  HRESULT VolumeStepDown(LPCGUID) override { return Set(std::max(0.0f, Get() - 0.01f)); }
  HRESULT QueryHardwareSupport(DWORD* mask) override {
    if (!mask) return E_POINTER;
    *mask = 0;
    return S_OK;
  }
  // The increment is only reported: the setters accept levels between the half-decibel marks
  // without rounding.
  HRESULT GetVolumeRange(float* min_db, float* max_db, float* increment_db) override {
    if (!min_db || !max_db || !increment_db) return E_POINTER;
    *min_db = kMinDb;
    *max_db = 0;
    *increment_db = 0.5f;
    return S_OK;
  }

 private:
  // Must agree with GetChannelCount: index 0 for capture, 0 and 1 for render.
  bool ValidChannel(UINT c) const { return c < (capture_ ? 1u : 2u); }
  float Get() const { return capture_ ? platform::audio::mic_volume() : platform::audio::play_volume(); }
  // Does not check the range itself; each caller has already brought v within 0 to 1.
  HRESULT Set(float v) {
    if (capture_)
      platform::audio::set_mic_volume(v);
    else
      platform::audio::set_play_volume(v);
    return S_OK;
  }
  bool capture_;
};

// An endpoint known only by its direction, which it passes on to the volume object it creates.
class Device final : public platform::media::ComObject<IMMDevice> {
 public:
  explicit Device(bool capture) : capture_(capture) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, IID_IMMDevice, ppv); }
  HRESULT Activate(REFIID iid, DWORD, PROPVARIANT*, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IAudioEndpointVolume) return E_NOINTERFACE;
    auto* v = new EndpointVolume(capture_);
    return v->QueryInterface(iid, out);
  }
  HRESULT OpenPropertyStore(DWORD, IPropertyStore**) override { return E_NOTIMPL; }
  HRESULT GetId(LPWSTR* id) override {
    if (!id) return E_POINTER;
    const wchar_t* text = capture_ ? L"capture" : L"render";
    // Counts the terminator, so "render" takes 7 characters. The memory comes from the COM
    // allocator and the caller releases it with CoTaskMemFree.
    std::size_t n = std::wcslen(text) + 1;
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(n * sizeof(wchar_t)));
    if (!*id) return E_OUTOFMEMORY;
    std::wmemcpy(*id, text, n);
    return S_OK;
  }
  HRESULT GetState(DWORD* state) override {
    if (!state) return E_POINTER;
    *state = DEVICE_STATE_ACTIVE;
    return S_OK;
  }

 private:
  bool capture_;
};

// Hands out the default render and capture devices only; listing endpoints, lookup by id and
// notifications answer E_NOTIMPL.
class DeviceEnumerator final : public platform::media::ComObject<IMMDeviceEnumerator> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, IID_IMMDeviceEnumerator, ppv); }
  HRESULT EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override { return E_NOTIMPL; }
  HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) override {
    if (!device) return E_POINTER;
    *device = nullptr;
    // A flow of both directions is refused since one device must be chosen. The role is checked
    // for range but makes no difference to the device returned.
    if ((flow != eRender && flow != eCapture) || role < eConsole || role > eCommunications) return E_INVALIDARG;
    auto* d = new Device(flow == eCapture);
    return d->QueryInterface(IID_IMMDevice, reinterpret_cast<void**>(device));
  }
  HRESULT GetDevice(LPCWSTR, IMMDevice**) override { return E_NOTIMPL; }
  HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient*) override { return E_NOTIMPL; }
  HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient*) override { return E_NOTIMPL; }
};

}  // namespace

// The creation function that the library registers for CLSID_MMDeviceEnumerator at load; from it a
// client reaches a Device and then its EndpointVolume.
HRESULT create_mm_device_enumerator(LPUNKNOWN outer, REFIID riid, void** ppv) {
  return platform::media::create_com_object<DeviceEnumerator>(outer, riid, ppv);
}
