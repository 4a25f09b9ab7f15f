// An audio renderer for the adapter's graph tests: renders every sample at
// once (no clock) and keeps the bytes of those that carry audio.
#pragma once

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/media/renderer.h"

class test_audio_renderer final : public CBaseRenderer {
 public:
  static constexpr CLSID kClsid{0x6B1D0E52, 0x3A9C, 0x4F07, {0x9B, 0x21, 0x5E, 0x61, 0x0C, 0x44, 0x7D, 0x90}};

  test_audio_renderer() : CBaseRenderer(kClsid, "test audio renderer", nullptr, nullptr) {}

  HRESULT CheckMediaType(const CMediaType* mt) override {
    if (mt->majortype != MEDIATYPE_Audio || mt->formattype != FORMAT_WaveFormatEx) return E_FAIL;
    std::lock_guard<std::mutex> g(lock_);
    // Keeps the fixed part of the format only, so the format block must be at least that long. A
    // later accepted type overwrites the earlier one.
    std::memcpy(&format_, mt->pbFormat, sizeof format_);
    return S_OK;
  }
  // S_OK tells the base class to render at once instead of waiting for the sample's time.
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const long length = sample->GetActualDataLength();
    std::lock_guard<std::mutex> g(lock_);
    // Samples without data add nothing. The lock is needed because samples arrive on a streaming
    // thread while the test reads.
    if (length > 0) bytes_.insert(bytes_.end(), data, data + length);
    return S_OK;
  }

  std::vector<unsigned char> bytes() {
    std::lock_guard<std::mutex> g(lock_);
    return bytes_;
  }
  WAVEFORMATEX format() {
    std::lock_guard<std::mutex> g(lock_);
    return format_;
  }

 private:
  std::mutex lock_;
  std::vector<unsigned char> bytes_;
  WAVEFORMATEX format_{};
};
