/*
 * Holds each incoming sample until its time on the clock and then has it drawn, while other
 * threads pause, run, stop or flush the renderer. The input pin forwards its calls to
 * CBaseRenderer, whose Receive waits in WaitForRenderTime on the sender's thread. State changes
 * take m_InterfaceLock first and m_RendererLock inside it, the latter guarding the flags shared
 * with the streaming thread. Whoever changes those flags must then wake that thread so that it
 * looks again. Stop also waits until no Receive is left.
 */
#include "platform/media/renderer.h"

#include <cwchar>

// ---------------------------------------------------------- CRendererInputPin

CRendererInputPin::CRendererInputPin(CBaseRenderer* renderer, HRESULT* phr, LPCWSTR name)
    : CBaseInputPin("CRendererInputPin", renderer, renderer->pStateLock(), phr, name), m_pRenderer(renderer) {}

HRESULT CRendererInputPin::Receive(IMediaSample* sample) { return m_pRenderer->Receive(sample); }

HRESULT CRendererInputPin::EndOfStream() {
  // An end of stream that arrives while stopped or flushing belongs to data being thrown away, so
  // it is swallowed.
  if (IsStopped() || IsFlushing()) return S_OK;
  return m_pRenderer->EndOfStream();
}

HRESULT CRendererInputPin::BeginFlush() {
  // The flushing flag must be up before the renderer wakes its thread, or WaitForRenderTime would
  // find no reason to leave and wait again.
  CBaseInputPin::BeginFlush();
  return m_pRenderer->BeginFlush();
}

HRESULT CRendererInputPin::EndFlush() {
  // The reverse order of BeginFlush: the old end of stream is cleared before samples are let in,
  // or the first new one could be refused with VFW_E_SAMPLE_REJECTED_EOS.
  m_pRenderer->EndFlush();
  return CBaseInputPin::EndFlush();
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* mt) { return m_pRenderer->CheckMediaType(mt); }

HRESULT CRendererInputPin::SetMediaType(const CMediaType* mt) {
  HRESULT hr = CBaseInputPin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return m_pRenderer->SetMediaType(mt);
}

HRESULT CRendererInputPin::BreakConnect() {
  // Also runs after a failed attempt, so the renderer's hook may be called without a matching
  // CompleteConnect.
  m_pRenderer->BreakConnect();
  return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::CompleteConnect(IPin* receive_pin) {
  HRESULT hr = m_pRenderer->CompleteConnect(receive_pin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(receive_pin);
}

HRESULT CRendererInputPin::Active() { return m_pRenderer->Active(); }

HRESULT CRendererInputPin::Inactive() {
  m_pRenderer->Inactive();
  return CBaseInputPin::Inactive();
}

// -------------------------------------------------------------- CBaseRenderer

CBaseRenderer::CBaseRenderer(REFCLSID clsid, LPCSTR name, LPUNKNOWN outer, HRESULT* phr)
    : CBaseFilter(name, outer, &m_InterfaceLock, clsid, phr) {
  m_pInputPin = new CRendererInputPin(this, phr, L"In");
  // Signalled from the start, as no pause is pending.
  m_evComplete.Set();
}

CBaseRenderer::~CBaseRenderer() {
  // Goes before the pin it was built with.
  delete m_pPosition;
  delete m_pInputPin;
}

HRESULT CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking) {
    CAutoLock lock(&m_InterfaceLock);
    if (!m_pPosition) {
      HRESULT hr = S_OK;
      m_pPosition = new CPosPassThru("Renderer CPosPassThru", GetOwner(), &hr, m_pInputPin);
    }
    // The non-delegating call is needed, as the plain one would go to the owner and come back
    // here.
    return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
  }
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CBaseRenderer::GetPin(int n) { return n == 0 ? m_pInputPin : nullptr; }

HRESULT CBaseRenderer::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  // Has to equal the name given to the pin in the constructor, since that is what QueryId hands
  // out.
  if (std::wcscmp(id, L"In") == 0) {
    *pin = m_pInputPin;
    m_pInputPin->AddRef();
    return S_OK;
  }
  *pin = nullptr;
  return VFW_E_NOT_FOUND;
}

void CBaseRenderer::SetPauseComplete(bool complete) {
  if (complete)
    m_evComplete.Set();
  else
    m_evComplete.Reset();
}

void CBaseRenderer::WaitForReceiveToComplete() {
  // Call only after setting m_bAbort and waking the thread, and never with m_RendererLock held:
  // the thread needs that lock to find out that it should leave.
  std::unique_lock<std::mutex> g(receive_lock_);
  // The streaming thread was woken before this wait; it leaves promptly.
  receive_done_.wait(g, [this] { return in_receive_ == 0; });
}

HRESULT CBaseRenderer::Stop() {
  CAutoLock lock(&m_InterfaceLock);
  if (m_State == State_Stopped) return S_OK;
  {
    CAutoLock r(&m_RendererLock);
    m_State = State_Stopped;
    m_bAbort = TRUE;
    m_bEOS = FALSE;
    m_bEOSDelivered = FALSE;
    SetPauseComplete(true);
  }
  WakeStreamingThread();
  WaitForReceiveToComplete();
  // Now no sample is in DoRenderSample; the pins go inactive.
  m_State = State_Paused;  // lets the base walk the pins
  // While m_State reads paused here, the m_bAbort set above still makes Receive turn samples away.
  HRESULT hr = CBaseFilter::Stop();
  if (m_bStreaming) {
    m_bStreaming = FALSE;
    OnStopStreaming();
  }
  return hr;
}

HRESULT CBaseRenderer::Pause() {
  CAutoLock lock(&m_InterfaceLock);
  FILTER_STATE old = m_State;
  // A repeated Pause only reports whether the first sample has come.
  if (old == State_Paused) return m_evComplete.Check() ? S_OK : S_FALSE;
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  {
    CAutoLock r(&m_RendererLock);
    m_bAbort = FALSE;
    // Coming from running, the event is still set, so that pause is complete at once.
    if (old == State_Stopped) {
      m_bEOS = FALSE;
      m_bEOSDelivered = FALSE;
      m_bHaveSample = FALSE;
      // Without a connection there is nothing to wait for.
      SetPauseComplete(!m_pInputPin->IsConnected());
    }
  }
  if (old == State_Stopped && !m_bStreaming) {
    // Set before the call, so that Stop runs OnStopStreaming even when OnStartStreaming fails.
    m_bStreaming = TRUE;
    hr = OnStartStreaming();
    if (FAILED(hr)) return hr;
  }
  // A thread waiting for a clock time must look again, as in pause it has to hold its sample
  // without a time limit.
  WakeStreamingThread();
  return m_evComplete.Check() ? S_OK : S_FALSE;
}

HRESULT CBaseRenderer::Run(REFERENCE_TIME start) {
  CAutoLock lock(&m_InterfaceLock);
  if (m_State == State_Stopped) {
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  // The streaming thread may look at the state at any moment: the start
  // time it measures against must be in place before the state says running.
  run_start_ = start;
  HRESULT hr = CBaseFilter::Run(start);
  if (FAILED(hr)) return hr;
  bool send_eos = false;
  {
    CAutoLock r(&m_RendererLock);
    SetPauseComplete(true);
    // An end of stream received while paused was only noted; it is reported now that the renderer
    // runs.
    send_eos = m_bEOS && !m_bEOSDelivered;
  }
  WakeStreamingThread();
  if (send_eos) SendEndOfStream();
  return S_OK;
}

// Takes no lock, so a caller waiting here does not keep Stop or Run out.
HRESULT CBaseRenderer::GetState(DWORD ms_timeout, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = m_State;
  if (m_State == State_Paused && !m_evComplete.Wait(ms_timeout)) return VFW_S_STATE_INTERMEDIATE;
  return S_OK;
}

REFERENCE_TIME CBaseRenderer::StreamTimeNow() {
  IReferenceClock* clock = nullptr;
  GetSyncSource(&clock);
  // A negative time makes WaitForRenderTime draw at once, as there is no clock to wait for.
  if (!clock) return -1;
  REFERENCE_TIME now = 0;
  clock->GetTime(&now);
  clock->Release();
  return now - run_start_;
}

// S_FALSE means wait for the sample's time, S_OK means draw without waiting once running, and a
// failure drops the sample.
HRESULT CBaseRenderer::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) { return S_FALSE; }

HRESULT CBaseRenderer::WaitForRenderTime(IMediaSample* sample) {
  REFERENCE_TIME start = 0, end = 0;
  bool timed = SUCCEEDED(sample->GetTime(&start, &end));
  HRESULT now_hr = ShouldDrawSampleNow(sample, &start, &end);
  if (FAILED(now_hr)) return now_hr;
  bool waited = false;
  for (;;) {
    DWORD wait_ms = INFINITE;
    {
      CAutoLock r(&m_RendererLock);
      // Checked again after every wake-up, because the event does not say what has changed.
      if (m_bAbort || m_State == State_Stopped || m_pInputPin->IsFlushing()) {
        if (waited) OnWaitEnd();
        return VFW_E_STATE_CHANGED;
      }
      if (m_State == State_Running) {
        if (!timed || now_hr == S_OK) break;
        REFERENCE_TIME now = StreamTimeNow();
        if (now < 0 || start <= now) break;
        // Times are in units of 100 ns, 10000 to the millisecond, rounded up: 25000 units give 3
        // ms. Rounding down would give 0 for the last fraction and spin.
        REFERENCE_TIME ms = (start - now + 9999) / 10000;
        // The cap keeps the value clear of INFINITE; a longer wait simply goes round the loop
        // again.
        wait_ms = ms > 0x7FFFFFF0 ? 0x7FFFFFF0 : static_cast<DWORD>(ms);
      }
    }
    if (!waited) {
      OnWaitStart();
      waited = true;
    }
    // Woken early by Run, Pause, Stop and flushes; times out on the clock.
    WaitForSingleObject(m_RenderEvent, wait_ms);
  }
  if (waited) OnWaitEnd();
  return S_OK;
}

HRESULT CBaseRenderer::Receive(IMediaSample* sample) {
  {
    // Counted before any check, so that Stop cannot miss a call already under way; Leave takes it
    // off on every return path.
    std::lock_guard<std::mutex> g(receive_lock_);
    ++in_receive_;
  }
  struct Leave {
    CBaseRenderer* r;
    ~Leave() {
      std::lock_guard<std::mutex> g(r->receive_lock_);
      if (--r->in_receive_ == 0) r->receive_done_.notify_all();
    }
  } leave{this};

  HRESULT hr = m_pInputPin->BaseReceive(sample);
  if (hr != S_OK) return hr;
  {
    CAutoLock r(&m_RendererLock);
    if (m_bAbort || m_State == State_Stopped) return VFW_E_WRONG_STATE;
    if (m_bEOS) return VFW_E_SAMPLE_REJECTED_EOS;
    // The first sample completes the pause and is then held in WaitForRenderTime until Run, which
    // is how a paused renderer shows a frame.
    if (m_State == State_Paused && !m_bHaveSample) {
      m_bHaveSample = TRUE;
      OnReceiveFirstSample(sample);
      SetPauseComplete(true);
    }
  }
  hr = WaitForRenderTime(sample);
  if (hr != S_OK) {
    // Stopped or flushed while waiting: the sample is dropped.
    return hr == VFW_E_STATE_CHANGED ? S_FALSE : S_OK;
  }
  // Drawing happens outside m_RendererLock, so Stop can set its flags meanwhile; it then waits for
  // this call through in_receive_.
  PrepareRender();
  OnRenderStart(sample);
  hr = DoRenderSample(sample);
  OnRenderEnd(sample);
  return hr;
}

HRESULT CBaseRenderer::EndOfStream() {
  bool send = false;
  {
    CAutoLock r(&m_RendererLock);
    if (m_State == State_Stopped || m_bEOS) return S_OK;
    m_bEOS = TRUE;
    // A stream that ends before its first sample would otherwise leave the pause incomplete for
    // good.
    SetPauseComplete(true);
    send = m_State == State_Running;
  }
  if (send) SendEndOfStream();
  return S_OK;
}

HRESULT CBaseRenderer::SendEndOfStream() {
  {
    CAutoLock r(&m_RendererLock);
    // Run and EndOfStream can both get here; testing and setting the flag under the lock lets only
    // one of them send EC_COMPLETE.
    if (m_bEOSDelivered) return S_OK;
    m_bEOSDelivered = TRUE;
  }
  return NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

HRESULT CBaseRenderer::BeginFlush() {
  {
    CAutoLock r(&m_RendererLock);
    if (m_State == State_Paused) {
      // The held frame is about to be dropped, so the pause is incomplete again until a new sample
      // arrives.
      m_bHaveSample = FALSE;
      SetPauseComplete(false);
    }
  }
  WakeStreamingThread();
  return S_OK;
}

HRESULT CBaseRenderer::EndFlush() {
  CAutoLock r(&m_RendererLock);
  m_bEOS = FALSE;
  m_bEOSDelivered = FALSE;
  return S_OK;
}
