// The filters behind the end-to-end renderer modules: a renderer that counts
// what it renders, its audio form with a volume, and the platform audio
// renderer with the same counting in front of its playing.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/audio/dsound_renderer.h"
#include "platform/core/clock.h"
#include "platform/media/renderer.h"

namespace e2e {

// {E2E0F001-5A1D-4C0B-9E2E-0E2E0E2E0001}
inline constexpr CLSID CLSID_E2ECountingRenderer = {
    0xE2E0F001, 0x5A1D, 0x4C0B, {0x9E, 0x2E, 0x0E, 0x2E, 0x0E, 0x2E, 0x00, 0x01}};

struct render_counters {
  std::atomic<int> video{0};
  std::atomic<int> meta{0};
  std::atomic<int> audio{0};
  std::atomic<long long> audio_bytes{0};
  std::atomic<long long> first_audio_ms{0};

  void reset() {
    video = 0;
    meta = 0;
    audio = 0;
    audio_bytes = 0;
    first_audio_ms = 0;
  }
  void audio_arrived(IMediaSample* sample) {
    long long expected = 0;
    first_audio_ms.compare_exchange_strong(expected, static_cast<long long>(platform::now_ms()));
    ++audio;
    if (sample != nullptr) audio_bytes += sample->GetActualDataLength();
  }
};

class counting_renderer : public CBaseRenderer {
 public:
  counting_renderer(std::atomic<int>* counter, LPCSTR name)
      : CBaseRenderer(CLSID_E2ECountingRenderer, name, nullptr, nullptr), counter_(counter) {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample*) override {
    ++*counter_;
    return S_OK;
  }
  // Renders as samples arrive: the runs count, nobody watches.
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }

 private:
  std::atomic<int>* counter_;
};

// Counts audio and keeps the volume the engine sets, plays nothing.
class counting_audio_renderer : public CBaseRenderer, public IBasicAudio {
 public:
  explicit counting_audio_renderer(render_counters* counters)
      : CBaseRenderer(CLSID_E2ECountingRenderer, "e2e audio", nullptr, nullptr), counters_(counters) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio*>(this), ppv);
    return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    counters_->audio_arrived(sample);
    return S_OK;
  }
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  HRESULT put_Volume(long volume) override {
    if (volume < -10000 || volume > 0) return E_INVALIDARG;
    volume_ = volume;
    return S_OK;
  }
  HRESULT get_Volume(long* volume) override {
    if (volume == nullptr) return E_POINTER;
    *volume = volume_;
    return S_OK;
  }
  HRESULT put_Balance(long) override { return S_OK; }
  HRESULT get_Balance(long* balance) override {
    if (balance == nullptr) return E_POINTER;
    *balance = 0;
    return S_OK;
  }

 private:
  render_counters* counters_;
  std::atomic<long> volume_{0};
};

// The platform audio renderer, counting each sample as it arrives, before
// it is queued for the device.
class playing_audio_renderer : public CDSoundRender {
 public:
  explicit playing_audio_renderer(render_counters* counters) : CDSoundRender(nullptr, &hr_), counters_(counters) {}
  HRESULT DoRenderSample(IMediaSample* sample) override {
    counters_->audio_arrived(sample);
    return CDSoundRender::DoRenderSample(sample);
  }

 private:
  HRESULT hr_ = S_OK;
  render_counters* counters_;
};

}  // namespace e2e
