/*
 * Finds the capture devices of the machine and presents them as COM objects. list_devices gathers
 * DeviceInfo values; DeviceEnumerator wraps them in an EnumMoniker, which hands out one
 * DeviceMoniker per device, and binding a moniker calls create_capture_filter. MkParseDisplayName
 * reaches the same monikers from a display name, either by listing again or through
 * default_device. CaptureGraphBuilder stands apart: it holds a graph for its caller and searches
 * the pins of filters.
 */
#include "platform/media/capture.h"
#include "platform/media/com_object.h"

#include <SDL2/SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/core/codepage.h"
#include "platform/core/sdl_subsystem.h"
#include "platform/media/unknown.h"

namespace platform::media {

namespace {

std::atomic<int> g_synthetic{-1};  // -1: not decided, ask the environment

// Text that does not convert as UTF-8 is widened one byte at a time, so a device with an odd name
// still gets some name instead of being dropped.
std::wstring widen(const std::string& s) {
  auto w = platform::to_wide(s, CP_UTF8);
  if (w) return *w;
  return std::wstring(s.begin(), s.end());
}

// SDL's audio subsystem, started once per process for device listing.
bool sdl_audio_ready() {
  static std::once_flag once;
  static bool ready = false;
  // The result of the single attempt is remembered: if the subsystem fails to start, later calls
  // return false without trying again.
  std::call_once(once, [] { ready = platform::start_sdl_subsystem(SDL_INIT_AUDIO); });
  return ready;
}

void list_sdl_capture(std::vector<DeviceInfo>& out) {
  if (!sdl_audio_ready()) return;
  // The argument 1 asks for capture devices, not playback. SDL may answer -1 when it cannot tell
  // the number; the loop then does not run.
  int n = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < n; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 1);
    if (!name) continue;
    // The last field keeps SDL's own spelling of the name, because that is what opens the device
    // later; the widened copies are for display and lookup.
    out.push_back({widen(name), L"@device:sdl:" + widen(name), DeviceInfo::Kind::kSdlAudio, name});
  }
}

void list_v4l2(std::vector<DeviceInfo>& out) {
  DIR* dir = opendir("/dev");
  if (!dir) return;
  std::vector<std::string> paths;
  while (dirent* e = readdir(dir)) {
    if (std::strncmp(e->d_name, "video", 5) == 0) paths.push_back(std::string("/dev/") + e->d_name);
  }
  closedir(dir);
  // readdir gives no fixed order, so sorting keeps the enumeration stable. The order is by text:
  // video10 comes before video2.
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    // Opened only for the capability query and closed right after it. A node that cannot be
    // opened, for example for lack of permission, is left out of the list.
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability cap{};
    bool capture = ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    close(fd);
    // capabilities describes the whole device, device_caps just this node. One camera may have
    // several nodes, and those that do not capture video must not be listed.
    std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!capture || !(caps & V4L2_CAP_VIDEO_CAPTURE)) continue;
    // One byte longer than the driver's field and zeroed, so the name ends in a null even if the
    // driver fills all of it.
    char card[sizeof cap.card + 1] = {};
    std::memcpy(card, cap.card, sizeof cap.card);
    out.push_back({widen(card), L"@device:v4l2:" + widen(path), DeviceInfo::Kind::kV4l2, path});
  }
}

}  // namespace

// An explicit choice wins over the environment in both directions: after a call with false, the
// variable is no longer looked at.
void enable_synthetic_devices(bool on) { g_synthetic = on ? 1 : 0; }

bool synthetic_devices_enabled() {
  // Read once into a local, so that both tests below see the same value even if another thread
  // switches the setting. While undecided, the environment is asked on each call.
  int v = g_synthetic;
  if (v < 0) {
    const char* env = std::getenv("ZARN_SYNTHETIC_DEVICES");
    return env && std::strcmp(env, "1") == 0;
  }
  return v == 1;
}

std::optional<DeviceInfo> default_device(REFCLSID category) {
  const bool audio = category == CLSID_AudioInputDeviceCategory;
  if (audio && !synthetic_devices_enabled()) {
    // The sound server's default microphone, whatever it is called now.
    if (!sdl_audio_ready()) return std::nullopt;
    return DeviceInfo{widen(kDefaultMicrophoneName), L"@device:sdl:", DeviceInfo::Kind::kSdlAudio, ""};
  }
  std::vector<DeviceInfo> devices = list_devices(category);
  if (devices.empty()) return std::nullopt;
  return devices.front();
}

std::vector<DeviceInfo> list_devices(REFCLSID category) {
  std::vector<DeviceInfo> out;
  bool audio = category == CLSID_AudioInputDeviceCategory;
  bool video = category == CLSID_VideoInputDeviceCategory;
  // A category other than audio or video input gives an empty list, which CreateClassEnumerator
  // turns into S_FALSE.
  if (!audio && !video) return out;
  if (synthetic_devices_enabled()) {
    if (audio)
      out.push_back({widen(kSyntheticToneName), L"@device:synthetic:tone", DeviceInfo::Kind::kSyntheticTone, "tone"});
    else
      out.push_back(
          {widen(kSyntheticPatternName), L"@device:synthetic:pattern", DeviceInfo::Kind::kSyntheticPattern, "pattern"});
  }
  if (audio) list_sdl_capture(out);
  if (video) {
    const char* stand_in = std::getenv("ZARN_STAND_IN_CAMERA");
    if (stand_in != nullptr && *stand_in != '\0') {
      out.push_back({widen(kStandInCameraName), L"@device:lavfi:" + widen(stand_in), DeviceInfo::Kind::kStandInCamera,
                     stand_in});
    }
    list_v4l2(out);
  }
  return out;
}

}  // namespace platform::media

namespace {

using platform::media::DeviceInfo;

// Read-only bag with the single property FriendlyName; other names are refused with E_INVALIDARG.
class PropertyBag final : public platform::media::ComObject<IPropertyBag> {
 public:
  explicit PropertyBag(std::wstring name) : name_(std::move(name)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, IID_IPropertyBag, ppv); }
  HRESULT Read(LPCOLESTR name, VARIANT* value, void*) override {
    if (!name || !value) return E_POINTER;
    if (std::wcscmp(name, L"FriendlyName") != 0) return E_INVALIDARG;
    value->vt = VT_BSTR;
    // The string is a fresh BSTR that belongs to the caller, who frees it with the variant.
    value->bstrVal = SysAllocString(name_.c_str());
    return value->bstrVal ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

 private:
  std::wstring name_;
};

// Carries its own copy of the DeviceInfo, so it stays usable after the enumerator is gone. Each
// BindToObject makes a new filter; two binds do not share one.
class DeviceMoniker final : public platform::media::ComObject<IMoniker> {
 public:
  explicit DeviceMoniker(DeviceInfo device) : device_(std::move(device)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, IID_IMoniker, ppv); }
  HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    IBaseFilter* filter = nullptr;
    HRESULT hr = platform::media::create_capture_filter(device_, &filter);
    if (FAILED(hr)) return hr;
    hr = filter->QueryInterface(riid, object);
    // Drops the reference from creation. If QueryInterface succeeded the caller's reference keeps
    // the filter alive; if it failed, the filter goes away here.
    filter->Release();
    return hr;
  }
  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Checked before the bag is made, so the QueryInterface below is asked only for an interface
    // the bag answers.
    if (riid != IID_IPropertyBag) return E_NOINTERFACE;
    auto* bag = new PropertyBag(device_.friendly_name);
    return bag->QueryInterface(riid, object);
  }
  HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
    if (!name) return E_POINTER;
    const std::wstring& d = device_.display_name;
    *name = static_cast<LPOLESTR>(CoTaskMemAlloc((d.size() + 1) * sizeof(OLECHAR)));
    if (!*name) return E_OUTOFMEMORY;
    // The count includes the terminating null: for "@device:sdl:" 13 characters are copied into
    // room for 13. The caller frees the memory with CoTaskMemFree.
    std::wmemcpy(*name, d.c_str(), d.size() + 1);
    return S_OK;
  }

 private:
  DeviceInfo device_;
};

// Walks a snapshot of the device list taken when the enumerator was made; a device plugged in
// later appears only in a new enumerator.
class EnumMoniker final : public platform::media::ComObject<IEnumMoniker> {
 public:
  explicit EnumMoniker(std::vector<DeviceInfo> devices) : devices_(std::move(devices)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, IID_IEnumMoniker, ppv); }
  HRESULT Next(ULONG count, IMoniker** out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    // Without fetched, a caller asking for several could not tell how many entries of out were
    // filled.
    if (count > 1 && !fetched) return E_INVALIDARG;
    ULONG n = 0;
    while (n < count && pos_ < devices_.size()) {
      auto* m = new DeviceMoniker(devices_[pos_++]);
      // This reference belongs to the caller, who must release each moniker it receives.
      m->AddRef();
      out[n++] = m;
    }
    if (fetched) *fetched = n;
    // With three devices, Next(2) gives two and S_OK, the following Next(2) gives one and S_FALSE.
    // The caller must then use fetched, since the rest of out is not written.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    pos_ = std::min(devices_.size(), pos_ + count);
    return pos_ < devices_.size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumMoniker** copy) override {
    if (!copy) return E_POINTER;
    auto* c = new EnumMoniker(devices_);
    // The copy starts at the current position, and after that the two move independently.
    c->pos_ = pos_;
    c->AddRef();
    *copy = c;
    return S_OK;
  }

 private:
  std::vector<DeviceInfo> devices_;
  std::size_t pos_ = 0;
};

class DeviceEnumerator final : public platform::media::ComObject<ICreateDevEnum> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, IID_ICreateDevEnum, ppv); }
  HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto devices = platform::media::list_devices(category);
    // S_FALSE passes a SUCCEEDED test although out is null, so callers must compare with S_OK or
    // check the pointer.
    if (devices.empty()) return S_FALSE;
    auto* e = new EnumMoniker(std::move(devices));
    e->AddRef();
    *out = e;
    return S_OK;
  }
};

// Carries no state; the moniker methods and MkParseDisplayName here ignore the context they are
// given.
class BindCtx final : public platform::media::ComObject<IBindCtx> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, IID_IBindCtx, ppv); }
};

class CaptureGraphBuilder final : public platform::media::ComObject<ICaptureGraphBuilder2> {
 public:
  ~CaptureGraphBuilder() override {
    if (graph_) graph_->Release();
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, IID_ICaptureGraphBuilder2, ppv); }
  HRESULT SetFiltergraph(IGraphBuilder* graph) override {
    if (!graph) return E_POINTER;
    // The graph can be set once. A second call fails and leaves the first graph in place, held
    // until the builder is destroyed.
    if (graph_) return E_UNEXPECTED;
    graph_ = graph;
    graph_->AddRef();
    return S_OK;
  }
  HRESULT GetFiltergraph(IGraphBuilder** graph) override {
    if (!graph) return E_POINTER;
    *graph = graph_;
    if (!graph_) return E_UNEXPECTED;
    graph_->AddRef();
    return S_OK;
  }
  HRESULT SetOutputFileName(const GUID*, LPCOLESTR, IBaseFilter**, void**) override { return E_NOTIMPL; }
  // Answers for the capture category or for none given; any other category is E_NOINTERFACE. The
  // filter is asked before its pins, so an interface that both offer comes from the filter.
  HRESULT FindInterface(const GUID* category, const GUID*, IBaseFilter* filter, REFIID riid, void** out) override {
    if (!filter || !out) return E_POINTER;
    *out = nullptr;
    if (!category || *category == PIN_CATEGORY_CAPTURE) {
      // The filter itself, then its output pins (our capture pins).
      if (SUCCEEDED(filter->QueryInterface(riid, out))) return S_OK;
      IEnumPins* e = nullptr;
      if (FAILED(filter->EnumPins(&e))) return E_FAIL;
      IPin* pin = nullptr;
      ULONG n = 0;
      HRESULT hr = E_NOINTERFACE;
      while (hr != S_OK && e->Next(1, &pin, &n) == S_OK && n == 1) {
        PIN_DIRECTION dir;
        pin->QueryDirection(&dir);
        if (dir == PINDIR_OUTPUT && SUCCEEDED(pin->QueryInterface(riid, out))) hr = S_OK;
        // The pin's own reference is dropped even on a match, because QueryInterface has already
        // given the caller one.
        pin->Release();
      }
      e->Release();
      return hr;
    }
    return E_NOINTERFACE;
  }
  HRESULT RenderStream(const GUID*, const GUID*, IUnknown*, IBaseFilter*, IBaseFilter*) override {
    return E_NOTIMPL;
  }
  HRESULT ControlStream(const GUID*, const GUID*, IBaseFilter*, REFERENCE_TIME*, REFERENCE_TIME*, WORD,
                        WORD) override {
    return E_NOTIMPL;
  }
  HRESULT AllocCapFile(LPCOLESTR, ULONGLONG) override { return E_NOTIMPL; }
  HRESULT CopyCaptureFile(LPOLESTR, LPOLESTR, int, void*) override { return E_NOTIMPL; }
  HRESULT FindPin(IUnknown* source, PIN_DIRECTION dir, const GUID*, const GUID*, BOOL unconnected, int index,
                  IPin** pin) override {
    if (!source || !pin) return E_POINTER;
    *pin = nullptr;
    IBaseFilter* filter = nullptr;
    if (FAILED(source->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)))) return E_INVALIDARG;
    IEnumPins* e = nullptr;
    HRESULT hr = filter->EnumPins(&e);
    filter->Release();
    if (FAILED(hr)) return hr;
    IPin* p = nullptr;
    ULONG n = 0;
    hr = E_FAIL;
    while (hr != S_OK && e->Next(1, &p, &n) == S_OK && n == 1) {
      PIN_DIRECTION d;
      p->QueryDirection(&d);
      IPin* peer = nullptr;
      bool connected = SUCCEEDED(p->ConnectedTo(&peer));
      // ConnectedTo hands over a reference to the peer; only the fact of the connection is needed,
      // so it is released at once.
      if (peer) peer->Release();
      // index goes down only for pins that pass the other tests, as && stops early. With index 1
      // and two matching pins, the first sees 1 and is released, the second sees 0 and is
      // returned. The returned pin keeps the reference from Next, which the caller now owns.
      if (d == dir && (!unconnected || !connected) && index-- == 0) {
        *pin = p;
        hr = S_OK;
      } else {
        p->Release();
      }
    }
    e->Release();
    return hr;
  }

 private:
  IGraphBuilder* graph_ = nullptr;
};

}  // namespace

HRESULT create_device_enumerator(LPUNKNOWN outer, REFIID riid, void** ppv) {
  return platform::media::create_com_object<DeviceEnumerator>(outer, riid, ppv);
}

HRESULT create_capture_graph_builder(LPUNKNOWN outer, REFIID riid, void** ppv) {
  return platform::media::create_com_object<CaptureGraphBuilder>(outer, riid, ppv);
}

HRESULT CreateBindCtx(DWORD, IBindCtx** ctx) {
  if (!ctx) return E_POINTER;
  auto* c = new BindCtx;
  c->AddRef();
  *ctx = c;
  return S_OK;
}

HRESULT MkParseDisplayName(IBindCtx*, LPCOLESTR name, ULONG* eaten, IMoniker** moniker) {
  if (!name || !moniker) return E_POINTER;
  *moniker = nullptr;
  std::wstring text(name);
  // Stays 0 on the failure paths below; the whole length is stored only once a moniker exists.
  if (eaten) *eaten = 0;
  const std::wstring any = L"@device:*:";
  std::vector<DeviceInfo> candidates;
  if (text.compare(0, any.size(), any) == 0) {
    // "@device:*:{category}": the category's default device.
    CLSID category;
    if (FAILED(CLSIDFromString(text.c_str() + any.size(), &category))) return MK_E_SYNTAX;
    const auto device = platform::media::default_device(category);
    if (!device) return MK_E_SYNTAX;
    candidates.push_back(*device);
  } else {
    // Specific names are looked up among the devices present now, so a name saved earlier fails
    // with MK_E_SYNTAX once its device is gone. If several devices share a name, the first in
    // order is taken, audio before video.
    for (REFCLSID cat : {CLSID_AudioInputDeviceCategory, CLSID_VideoInputDeviceCategory})
      for (DeviceInfo& d : platform::media::list_devices(cat))
        if (d.display_name == text) candidates.push_back(d);
    if (candidates.empty()) return MK_E_SYNTAX;
  }
  auto* m = new DeviceMoniker(candidates.front());
  m->AddRef();
  *moniker = m;
  if (eaten) *eaten = static_cast<ULONG>(text.size());
  return S_OK;
}
