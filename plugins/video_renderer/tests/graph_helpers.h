// Graph pieces for the plug-in object tests: a source with one RGB32 video
// pin to connect to the renderer, and a graph that refuses one filter name.
#pragma once

#include <string>

#include "platform/media/guids.h"
#include "platform/media/media_type.h"
#include "platform/media/source.h"
#include "plugins/video_renderer/tests/filter_fixture.h"

namespace velloc_test {

inline constexpr CLSID kClsidVideoSource = {0x7E57A001, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};

class video_stream final : public CSourceStream {
 public:
  video_stream(CSource* filter, HRESULT* phr) : CSourceStream("video out", phr, filter, L"Out") {}
  HRESULT GetMediaType(CMediaType* mt) override {
    *mt = video_type(MEDIASUBTYPE_RGB32, 8, 8);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    props->cBuffers = 1;
    props->cbBuffer = 8 * 8 * 4;
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(props, &actual);
  }
  HRESULT FillBuffer(IMediaSample*) override { return S_FALSE; }
};

class video_source final : public CSource {
 public:
  video_source() : CSource("video source", nullptr, kClsidVideoSource) {
    HRESULT hr = S_OK;
    new video_stream(this, &hr);  // the filter owns its pins
  }
};

// Passes everything to a real graph, but refuses to add a filter under one
// name.
class refusing_graph final : public IFilterGraph {
 public:
  refusing_graph(IFilterGraph* real, std::wstring refused) : real_(real), refused_(std::move(refused)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return real_->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
    if (name != nullptr && refused_ == name) return E_FAIL;
    return real_->AddFilter(filter, name);
  }
  HRESULT RemoveFilter(IBaseFilter* filter) override { return real_->RemoveFilter(filter); }
  HRESULT EnumFilters(IEnumFilters** filters) override { return real_->EnumFilters(filters); }
  HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override {
    return real_->FindFilterByName(name, filter);
  }
  HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override {
    return real_->ConnectDirect(out, in, mt);
  }
  HRESULT Reconnect(IPin* pin) override { return real_->Reconnect(pin); }
  HRESULT Disconnect(IPin* pin) override { return real_->Disconnect(pin); }
  HRESULT SetDefaultSyncSource() override { return real_->SetDefaultSyncSource(); }

 private:
  IFilterGraph* real_;
  std::wstring refused_;
};

}  // namespace velloc_test
