// A renderer for the live tests: takes one major type, renders every
// sample at once (no clock) and keeps the start time and length of each
// sample that carries data, so a test can check the stream frame by frame.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/media/renderer.h"

struct rendered_sample {
  REFERENCE_TIME start;
  long length;
};

class counting_renderer final : public CBaseRenderer {
 public:
  static constexpr CLSID kClsid{0x2C5F1A40, 0x7D13, 0x4E8B, {0xA6, 0x02, 0x9F, 0x31, 0x58, 0xC4, 0x0B, 0x77}};

  explicit counting_renderer(const GUID& major) : CBaseRenderer(kClsid, "counting renderer", nullptr, nullptr), major_(major) {}

  HRESULT CheckMediaType(const CMediaType* mt) override {
    if (mt->majortype != major_) return E_FAIL;
    std::lock_guard<std::mutex> g(lock_);
    subtype_ = mt->subtype;
    format_.assign(mt->pbFormat, mt->pbFormat + mt->cbFormat);
    return S_OK;
  }
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    const long length = sample->GetActualDataLength();
    if (length <= 0) return S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    sample->GetTime(&start, &stop);
    {
      std::lock_guard<std::mutex> g(lock_);
      if (samples_.empty() || samples_.back().start != start) ++frames_;
      samples_.push_back({start, length});
    }
    changed_.notify_all();
    return S_OK;
  }

  // Real time, bounded: the samples come from the pin's streaming thread.
  // Consecutive samples of the same time count as one frame.
  bool wait_for_frames(std::size_t count, int ms) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] { return frames_ >= count; });
  }
  std::vector<rendered_sample> samples() {
    std::lock_guard<std::mutex> g(lock_);
    return samples_;
  }
  GUID subtype() {
    std::lock_guard<std::mutex> g(lock_);
    return subtype_;
  }
  std::vector<BYTE> format() {
    std::lock_guard<std::mutex> g(lock_);
    return format_;
  }

 private:
  const GUID major_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<rendered_sample> samples_;
  std::size_t frames_ = 0;
  GUID subtype_{};
  std::vector<BYTE> format_;
};
