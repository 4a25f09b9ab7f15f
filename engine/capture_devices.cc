/*
 * Walks the monikers of one DirectShow category and reads each one's FriendlyName, either to
 * collect the names or to bind the first device whose name matches. Both public functions share
 * this walk, which passes moniker and name to a callback and ends early when the callback answers
 * true. A lookup with an empty name skips the walk and lets COM resolve a display name for the
 * category's default.
 */
#include "engine/capture_devices.h"

#include "common/text.h"
#include "platform/media/guids.h"

namespace {

// Calls fn(moniker, name) for each device whose name reads; stops when fn
// answers true. False when the enumerator cannot be made.
template <class Fn>
bool each_device(REFCLSID category, Fn&& fn) {
  CComPtr<ICreateDevEnum> devices;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              reinterpret_cast<void**>(&devices))))
    return false;
  CComPtr<IEnumMoniker> monikers;
  // An empty category answers S_FALSE with a null enumerator, so this counts as a completed walk
  // without devices, not as a failure.
  if (devices->CreateClassEnumerator(category, &monikers, 0) != S_OK || !monikers) return true;
  IMoniker* m = nullptr;
  ULONG fetched = 0;
  while (monikers->Next(1, &m, &fetched) == S_OK && fetched == 1) {
    CComPtr<IMoniker> moniker;
    // Attach takes over the reference that Next handed out without adding one, so it is released
    // at the end of each pass, also on continue.
    moniker.Attach(m);
    CComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) continue;
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal != nullptr) {
      const std::string name = zelbase::to_narrow(value.bstrVal);
      VariantClear(&value);
      if (fn(moniker.get(), name)) break;
    } else {
      VariantClear(&value);
    }
  }
  return true;
}

}  // namespace

bool list_capture_devices(REFCLSID category, std::vector<std::string>& names) {
  return each_device(category, [&names](IMoniker*, const std::string& name) {
    names.push_back(name);
    return false;
  });
}

CComPtr<IBaseFilter> find_capture_device(REFCLSID category, const std::string& name) {
  CComPtr<IBaseFilter> filter;
  if (!name.empty()) {
    each_device(category, [&](IMoniker* moniker, const std::string& found) {
      if (found != name) return false;
      // A failed bind leaves filter null, and the walk still ends: of two devices with the same
      // name, the first decides.
      moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
      return true;
    });
    return filter;
  }
  LPOLESTR clsid = nullptr;
  if (FAILED(StringFromCLSID(category, &clsid))) return filter;
  const std::wstring display = L"@device:*:" + std::wstring(clsid);
  // The wstring above holds its own copy, so the COM allocation can go before the name is parsed.
  CoTaskMemFree(clsid);
  CComPtr<IBindCtx> ctx;
  CreateBindCtx(0, &ctx);
  CComPtr<IMoniker> moniker;
  ULONG eaten = 0;
  if (SUCCEEDED(MkParseDisplayName(ctx, display.c_str(), &eaten, &moniker)) && moniker)
    moniker->BindToObject(ctx, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  return filter;
}
