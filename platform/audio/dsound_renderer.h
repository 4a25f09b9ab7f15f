// The audio renderer (in place of the DirectSound renderer): plays PCM
// through SDL2, applies volume and balance in hundredths of a decibel and
// the process play volume as gain, and offers its own reference clock that
// follows the samples played.
#pragma once

#include <vector>

#include "platform/audio/sdl_output.h"
#include "platform/media/renderer.h"

class CDSoundRender : public CBaseRenderer, public IBasicAudio, public IReferenceClock {
 public:
  CDSoundRender(LPUNKNOWN outer, HRESULT* phr);
  ~CDSoundRender() override;
  static HRESULT CreateInstance(LPUNKNOWN outer, REFIID riid, void** ppv);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // CBaseRenderer
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  HRESULT OnStartStreaming() override;
  HRESULT OnStopStreaming() override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  // IBasicAudio
  HRESULT put_Volume(long volume) override;
  HRESULT get_Volume(long* volume) override;
  HRESULT put_Balance(long balance) override;
  HRESULT get_Balance(long* balance) override;

  // IReferenceClock
  HRESULT GetTime(REFERENCE_TIME* time) override;
  HRESULT AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HANDLE, DWORD_PTR*) override { return E_NOTIMPL; }
  HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HANDLE, DWORD_PTR*) override { return E_NOTIMPL; }
  HRESULT Unadvise(DWORD_PTR) override { return E_NOTIMPL; }

  // Linear gains of the left and right channels for a volume and balance.
  static void ChannelGains(long volume, long balance, float master, float* left, float* right);

 private:
  platform::audio::AudioSink sink_;
  WAVEFORMATEX format_{};
  std::atomic<long> volume_{0};
  std::atomic<long> balance_{0};
  HANDLE abort_;  // manual reset: stop or flush in progress
  std::vector<std::uint8_t> scratch_;
  std::atomic<REFERENCE_TIME> clock_base_{0};
  std::atomic<REFERENCE_TIME> clock_last_{0};
};
