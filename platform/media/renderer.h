// CBaseRenderer: a filter with one input pin that schedules each sample
// against the reference clock, holds the first sample while paused, and
// reports end of stream to the graph (EC_COMPLETE) once it is running.
// Every wait of the streaming thread is woken by Stop, Run and flushes.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/media/filter.h"
#include "platform/media/seeking.h"

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
 public:
  CRendererInputPin(CBaseRenderer* renderer, HRESULT* phr, LPCWSTR name);

  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // The plain base checks, for the renderer's own Receive.
  HRESULT BaseReceive(IMediaSample* sample) { return CBaseInputPin::Receive(sample); }

 private:
  CBaseRenderer* m_pRenderer;
};

class CBaseRenderer : public CBaseFilter {
 public:
  CBaseRenderer(REFCLSID clsid, LPCSTR name, LPUNKNOWN outer, HRESULT* phr);
  ~CBaseRenderer() override;
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(DWORD ms_timeout, FILTER_STATE* state) override;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  // What the derived renderer decides.
  virtual HRESULT CheckMediaType(const CMediaType* mt) = 0;
  virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
  virtual HRESULT SetMediaType(const CMediaType*) { return S_OK; }
  virtual HRESULT BreakConnect() { return S_OK; }
  virtual HRESULT CompleteConnect(IPin*) { return S_OK; }
  virtual HRESULT OnStartStreaming() { return S_OK; }
  virtual HRESULT OnStopStreaming() { return S_OK; }
  virtual void OnReceiveFirstSample(IMediaSample*) {}
  virtual void OnRenderStart(IMediaSample*) {}
  virtual void OnRenderEnd(IMediaSample*) {}
  virtual void OnWaitStart() {}
  virtual void OnWaitEnd() {}
  virtual void PrepareRender() {}
  // S_OK: draw at once; S_FALSE: wait for the sample's time; an error drops it.
  virtual HRESULT ShouldDrawSampleNow(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end);

  // Entry points of the input pin.
  virtual HRESULT Receive(IMediaSample* sample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }

  // Time on the graph's clock relative to the run start, or -1 without a clock.
  REFERENCE_TIME StreamTimeNow();
  // Reports EC_COMPLETE once per run or segment.
  HRESULT SendEndOfStream();
  BOOL IsEndOfStream() const { return m_bEOS; }
  BOOL IsStreaming() const { return m_bStreaming; }
  CRendererInputPin* InputPin() { return m_pInputPin; }

 protected:
  HRESULT WaitForRenderTime(IMediaSample* sample);
  void WakeStreamingThread() { m_RenderEvent.Set(); }
  void WaitForReceiveToComplete();
  void SetPauseComplete(bool complete);

  CCritSec m_InterfaceLock;
  CCritSec m_RendererLock;
  CRendererInputPin* m_pInputPin = nullptr;
  CPosPassThru* m_pPosition = nullptr;
  CAMEvent m_RenderEvent{FALSE};
  CAMEvent m_evComplete{TRUE};
  BOOL m_bAbort = FALSE;
  BOOL m_bEOS = FALSE;
  BOOL m_bEOSDelivered = FALSE;
  BOOL m_bStreaming = FALSE;
  BOOL m_bHaveSample = FALSE;

 private:
  std::atomic<REFERENCE_TIME> run_start_{0};  // m_tStart, for the streaming thread
  std::mutex receive_lock_;
  std::condition_variable receive_done_;
  int in_receive_ = 0;
};
