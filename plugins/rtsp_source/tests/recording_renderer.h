// A renderer for Tellan's graph tests: takes any media type, renders at
// once and keeps the times and sizes of the samples that carry data (an
// idle pin delivers empty ones).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/media/renderer.h"

class recording_renderer final : public CBaseRenderer {
 public:
  struct sample_record {
    REFERENCE_TIME start;
    long length;
    unsigned char first_byte;
  };

  recording_renderer()
      : CBaseRenderer(CLSID{0x54656c6c, 0x616e, 0x5265, {0x6e, 0x64, 0x65, 0x72, 0x65, 0x72, 0x00, 0x01}},
                      "recording renderer", nullptr, nullptr) {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    const long length = sample->GetActualDataLength();
    if (length <= 0) return S_OK;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    REFERENCE_TIME start = 0, stop = 0;
    sample->GetTime(&start, &stop);
    {
      std::lock_guard<std::mutex> g(lock_);
      samples_.push_back({start, length, data[0]});
    }
    changed_.notify_all();
    return S_OK;
  }
  bool wait_for(std::size_t n, int seconds) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::seconds(seconds), [&] { return samples_.size() >= n; });
  }
  std::vector<sample_record> samples() {
    std::lock_guard<std::mutex> g(lock_);
    return samples_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<sample_record> samples_;
};
