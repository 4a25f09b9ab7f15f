// A renderer for the plug-in and module graph tests: renders every sample at
// once (no clock) and keeps those that carry data (an idle pin delivers
// empty ones) with their times, bytes and discontinuity flag, and the type
// it was connected with. It takes any media type, or only one major type
// (and format type) when given.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/media/renderer.h"

class recording_renderer final : public CBaseRenderer {
 public:
  static constexpr CLSID kClsid{0x52656364, 0x7265, 0x6e64, {0x65, 0x72, 0x54, 0x65, 0x73, 0x74, 0x00, 0x01}};

  struct sample {
    REFERENCE_TIME start = 0, stop = 0;
    std::vector<unsigned char> data;
    bool discontinuity = false;
    long length() const { return static_cast<long>(data.size()); }
  };

  explicit recording_renderer(const GUID& major = GUID_NULL, const GUID& format_type = GUID_NULL)
      : CBaseRenderer(kClsid, "recording renderer", nullptr, nullptr), major_(major), format_type_(format_type) {}

  HRESULT CheckMediaType(const CMediaType* mt) override {
    if (major_ != GUID_NULL && mt->majortype != major_) return E_FAIL;
    if (format_type_ != GUID_NULL && mt->formattype != format_type_) return E_FAIL;
    std::lock_guard<std::mutex> g(lock_);
    subtype_ = mt->subtype;
    format_.assign(mt->pbFormat, mt->pbFormat + mt->cbFormat);
    return S_OK;
  }
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample* media_sample) override {
    const long length = media_sample->GetActualDataLength();
    if (length <= 0) return S_OK;
    BYTE* data = nullptr;
    media_sample->GetPointer(&data);
    sample s;
    s.data.assign(data, data + length);
    s.discontinuity = media_sample->IsDiscontinuity() == S_OK;
    media_sample->GetTime(&s.start, &s.stop);
    {
      std::lock_guard<std::mutex> g(lock_);
      if (samples_.empty() || samples_.back().start != s.start) ++frames_;
      samples_.push_back(std::move(s));
    }
    changed_.notify_all();
    return S_OK;
  }

  // Real time, bounded: the samples come from the pins' streaming threads.
  bool wait_for(std::size_t count, int ms = 5000) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] { return samples_.size() >= count; });
  }
  // Consecutive samples of the same time count as one frame.
  bool wait_for_frames(std::size_t count, int ms) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] { return frames_ >= count; });
  }
  std::vector<sample> samples() {
    std::lock_guard<std::mutex> g(lock_);
    return samples_;
  }
  // Every kept sample's bytes, in order.
  std::vector<unsigned char> bytes() {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<unsigned char> out;
    for (const auto& s : samples_) out.insert(out.end(), s.data.begin(), s.data.end());
    return out;
  }
  GUID subtype() {
    std::lock_guard<std::mutex> g(lock_);
    return subtype_;
  }
  std::vector<BYTE> format() {
    std::lock_guard<std::mutex> g(lock_);
    return format_;
  }
  // The connected format block as a WAVEFORMATEX (zeros when shorter).
  WAVEFORMATEX wave_format() {
    std::lock_guard<std::mutex> g(lock_);
    WAVEFORMATEX wf{};
    std::memcpy(&wf, format_.data(), std::min(format_.size(), sizeof wf));
    return wf;
  }

 private:
  const GUID major_;
  const GUID format_type_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<sample> samples_;
  std::size_t frames_ = 0;
  GUID subtype_{};
  std::vector<BYTE> format_;
};
