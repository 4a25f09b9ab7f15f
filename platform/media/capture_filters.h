// Capture filters: a live source pin with IAMStreamConfig that paces its
// samples on the layer's clock, and the devices behind it (the synthetic
// tone and test pattern, SDL2 audio capture).
#pragma once

#include "platform/media/capture.h"
#include "platform/media/source.h"

class CCapturePin : public CSourceStream, public IAMStreamConfig {
 public:
  CCapturePin(CSource* filter, HRESULT* phr, LPCWSTR name, const CMediaType& initial);
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return GetOwner()->AddRef(); }
  ULONG Release() override { return GetOwner()->Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT SetFormat(AM_MEDIA_TYPE* mt) override;
  HRESULT GetFormat(AM_MEDIA_TYPE** mt) override;
  HRESULT GetNumberOfCapabilities(int* count, int* size) override;
  HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* caps) override;

  HRESULT GetMediaType(CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  HRESULT OnThreadStartPlay() override;
  HRESULT FillBuffer(IMediaSample* sample) override;

 protected:
  // A format this device can deliver (the block checked for size first).
  virtual HRESULT ValidateFormat(const CMediaType& mt) = 0;
  virtual void WriteCaps(BYTE* caps) = 0;
  virtual int CapsSize() const = 0;
  // Bytes and duration (100 ns) of one sample in the current format.
  virtual long SampleBytes() const = 0;
  virtual REFERENCE_TIME SampleDuration() const = 0;
  // Fills data with one sample; returns its length, 0 to send nothing now.
  virtual long Produce(BYTE* data, long size) = 0;
  // Waits until the next sample is due; false when a command arrived.
  bool WaitUntil(std::uint64_t due_ms);

  CMediaType format_;
  REFERENCE_TIME next_time_ = 0;
  std::uint64_t start_ms_ = 0;
};

// A filter holding one capture pin.
class CCaptureFilter : public CSource {
 public:
  CCaptureFilter(LPCSTR name, REFCLSID clsid) : CSource(name, nullptr, clsid) {}
};
