// The built-in classes of the in-process table, and the libraries that
// serve the classes of other platform libraries (the audio renderer and the
// endpoint enumerator live in platform_audio, loaded on first use the way
// an in-process server is).
#include <mutex>

#include "platform/core/module.h"
#include "platform/media/allocator.h"
#include "platform/media/capture.h"
#include "platform/media/filter_graph.h"
#include "platform/media/inftee.h"
#include "platform/media/system_clock.h"

namespace {

HRESULT create_allocator(LPUNKNOWN outer, REFIID riid, void** ppv) {
  if (outer) return CLASS_E_NOAGGREGATION;
  HRESULT hr = S_OK;
  CUnknown* a = CMemAllocator::CreateInstance(nullptr, &hr);
  a->NonDelegatingAddRef();
  hr = a->NonDelegatingQueryInterface(riid, ppv);
  a->NonDelegatingRelease();
  return hr;
}

HRESULT no_aggregation(LPUNKNOWN outer) { return outer ? CLASS_E_NOAGGREGATION : S_OK; }

HRESULT create_tee(LPUNKNOWN outer, REFIID riid, void** ppv) {
  HRESULT hr = no_aggregation(outer);
  return FAILED(hr) ? hr : CInfTee::CreateInstance(nullptr, riid, ppv);
}

HRESULT create_clock(LPUNKNOWN outer, REFIID riid, void** ppv) {
  HRESULT hr = no_aggregation(outer);
  return FAILED(hr) ? hr : CSystemClock::CreateInstance(nullptr, riid, ppv);
}

}  // namespace

namespace platform::media::detail {

void register_builtin_classes() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_class(CLSID_FilterGraph, &CFilterGraph::CreateInstance);
    register_class(CLSID_FilterGraphNoThread, &CFilterGraph::CreateInstance);
    register_class(CLSID_InfTee, &create_tee);
    register_class(CLSID_SystemClock, &create_clock);
    register_class(CLSID_MemoryAllocator, &create_allocator);
    register_class(CLSID_SystemDeviceEnum, &create_device_enumerator);
    register_class(CLSID_CaptureGraphBuilder2, &create_capture_graph_builder);
  });
}

// Classes served by the audio library, which registers them when loaded.
bool load_server_of(REFCLSID clsid) {
  if (clsid != CLSID_DSoundRender && clsid != CLSID_MMDeviceEnumerator) return false;
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] { loaded = LoadLibraryA("libplatform_audio.so") != nullptr; });
  return loaded;
}

}  // namespace platform::media::detail
