/*
 * Runs samples from an input pin through a derived filter's Transform and on to the output pin, on
 * the thread that calls Receive. For connections the pins ask the filter's hooks first and their
 * base classes second; stream events go through the filter to the output pin and downstream.
 * m_csFilter guards state changes and flushes, m_csReceive guards samples and end of stream, and
 * code that needs both takes m_csFilter first. The input has to be connected before the output,
 * because output types are judged against the input's current type.
 */
#include "platform/media/transform.h"

#include <cwchar>

// --------------------------------------------------------- CTransformInputPin

CTransformInputPin::CTransformInputPin(LPCSTR object_name, CTransformFilter* filter, HRESULT* phr, LPCWSTR name)
    : CBaseInputPin(object_name, filter, &filter->m_csFilter, phr, name), m_pTransformFilter(filter) {}

HRESULT CTransformInputPin::CheckConnect(IPin* pin) {
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pin);
  // Only a failure code vetoes the connection: S_FALSE from the hook still lets the base check the
  // pin.
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CheckConnect(pin);
}

HRESULT CTransformInputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_INPUT);
  return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* receive_pin) {
  HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, receive_pin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(receive_pin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* mt) {
  HRESULT hr = m_pTransformFilter->CheckInputType(mt);
  if (hr != S_OK) return hr;
  // With the output already connected, a new input type must also suit the type in use there, or
  // Transform would face a pair it never agreed to.
  if (m_pTransformFilter->m_pOutput->IsConnected())
    return m_pTransformFilter->CheckTransform(mt, &m_pTransformFilter->m_pOutput->CurrentMediaType());
  return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* mt) {
  HRESULT hr = CBasePin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_INPUT, mt);
}

// Holds m_csReceive through Transform and delivery, so StartStreaming and StopStreaming can't run
// while a sample is in work.
HRESULT CTransformInputPin::Receive(IMediaSample* sample) {
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return m_pTransformFilter->Receive(sample);
}

// Waits for m_csReceive so that the end can't overtake a sample still being transformed.
HRESULT CTransformInputPin::EndOfStream() {
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  HRESULT hr = CheckStreaming();
  // S_FALSE means the pin is flushing: the end is dropped, yet upstream gets S_OK.
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
  return m_pTransformFilter->EndOfStream();
}

// Takes m_csFilter but not m_csReceive: a Receive blocked downstream may hold that one, and the
// flush is what frees it.
HRESULT CTransformInputPin::BeginFlush() {
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  // This pin starts refusing samples before downstream hears of the flush, so no new sample slips
  // in behind it.
  CBaseInputPin::BeginFlush();
  return m_pTransformFilter->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush() {
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The reverse of BeginFlush: downstream leaves its flush before this pin accepts samples again,
  // or the first new sample could meet a pin still flushing.
  HRESULT hr = m_pTransformFilter->EndFlush();
  CBaseInputPin::EndFlush();
  return hr;
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBasePin::NewSegment(start, stop, rate);
  return m_pTransformFilter->NewSegment(start, stop, rate);
}

// -------------------------------------------------------- CTransformOutputPin

CTransformOutputPin::CTransformOutputPin(LPCSTR object_name, CTransformFilter* filter, HRESULT* phr, LPCWSTR name)
    : CBaseOutputPin(object_name, filter, &filter->m_csFilter, phr, name), m_pTransformFilter(filter) {}

CTransformOutputPin::~CTransformOutputPin() { delete m_pPosition; }

HRESULT CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking) {
    if (!m_pPosition) {
      HRESULT hr = S_OK;
      // Built at the first request for seeking and kept until the pin dies. It passes seeking
      // calls upstream through the input pin; GetOwner() makes it share the output pin's identity
      // and reference count.
      m_pPosition = new CPosPassThru("Transform CPosPassThru", GetOwner(), &hr, m_pTransformFilter->m_pInput);
    }
    // The non-delegating call matters: a delegating one would go to the owner and come back here.
    return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin) {
  // The output type follows from the input: connect the input first.
  if (!m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* receive_pin) {
  // The hook runs before the base agrees on an allocator, so DecideBufferSize can use what the
  // hook sets up.
  HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, receive_pin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CompleteConnect(receive_pin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  return m_pTransformFilter->DecideBufferSize(alloc, props);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* mt) {
  if (!m_pTransformFilter->m_pInput->IsConnected()) return E_INVALIDARG;
  return m_pTransformFilter->CheckTransform(&m_pTransformFilter->m_pInput->CurrentMediaType(), mt);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* mt) {
  HRESULT hr = CBasePin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, mt);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* mt) {
  // Without an input there is nothing to offer; the enumeration ends as an empty list, not as an
  // error.
  if (!m_pTransformFilter->m_pInput->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return m_pTransformFilter->GetMediaType(position, mt);
}

// ----------------------------------------------------------- CTransformFilter

CTransformFilter::CTransformFilter(LPCSTR name, LPUNKNOWN outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_csFilter, clsid) {
  HRESULT hr = S_OK;
  m_pInput = new CTransformInputPin("Transform input pin", this, &hr, L"XForm In");
  m_pOutput = new CTransformOutputPin("Transform output pin", this, &hr, L"XForm Out");
}

// The filter owns its pins outright and deletes them, whatever their reference counts.
CTransformFilter::~CTransformFilter() {
  delete m_pInput;
  delete m_pOutput;
}

CBasePin* CTransformFilter::GetPin(int n) {
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

HRESULT CTransformFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  // Ids are compared exactly, case included: "In" matches, "in" gives VFW_E_NOT_FOUND and a null
  // pin. A pin that is found carries a reference the caller must release.
  if (std::wcscmp(id, L"In") == 0) {
    *pin = m_pInput;
  } else if (std::wcscmp(id, L"Out") == 0) {
    *pin = m_pOutput;
  } else {
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
  }
  (*pin)->AddRef();
  return S_OK;
}

HRESULT CTransformFilter::Stop() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Stopped) return S_OK;
  if (!m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
    m_State = State_Stopped;
    // Lets the next Pause without an input send end of stream again.
    m_bEOSDelivered = FALSE;
    return S_OK;
  }
  // The input goes inactive first so no new sample starts; then wait for a
  // sample in Transform (downstream is stopped, so Deliver has returned).
  m_pInput->Inactive();
  CAutoLock receive(&m_csReceive);
  // Waits until m_csReceive is held, since a sample in Transform still writes to a buffer of the
  // output's allocator.
  m_pOutput->Inactive();
  HRESULT hr = StopStreaming();
  if (SUCCEEDED(hr)) {
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
  }
  return hr;
}

HRESULT CTransformFilter::Pause() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Paused) return S_OK;
  HRESULT hr = S_OK;
  if (!m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
    // Nothing can flow; an unconnected output means end of stream at once.
    if (m_pOutput->IsConnected() && !m_bEOSDelivered) {
      // Reached with the output connected, so it is the input that is missing. Downstream would
      // wait for data that can't come; the flag keeps a later Pause from sending the end twice
      // before a Stop.
      m_pOutput->DeliverEndOfStream();
      m_bEOSDelivered = TRUE;
    }
    m_State = State_Paused;
    return S_OK;
  }
  // Going from running to paused skips StartStreaming: streaming has already begun.
  if (m_State == State_Stopped) {
    CAutoLock receive(&m_csReceive);
    hr = StartStreaming();
  }
  // The base activates the pins, so StartStreaming has to succeed first; if it fails, the filter
  // stays stopped.
  if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
  m_bSampleSkipped = FALSE;
  return hr;
}

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* in, IMediaSample** out) {
  // May wait for a free buffer. On success the caller owns one reference to *out; on failure it
  // has nothing to release.
  HRESULT hr = m_pOutput->GetDeliveryBuffer(out, nullptr, nullptr, m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0);
  if (FAILED(hr)) return hr;
  IMediaSample* o = *out;
  REFERENCE_TIME start, end;
  // An input without times matches neither case below, and the output's time is then left
  // untouched.
  HRESULT t = in->GetTime(&start, &end);
  if (t == S_OK)
    o->SetTime(&start, &end);
  else if (t == VFW_S_NO_STOP_TIME)
    o->SetTime(&start, nullptr);
  o->SetSyncPoint(in->IsSyncPoint() == S_OK);
  o->SetPreroll(in->IsPreroll() == S_OK);
  // If Transform drops sample 1 of 0, 1, 2, downstream gets 0 and 2, with 2 marked as a
  // discontinuity.
  o->SetDiscontinuity(m_bSampleSkipped || in->IsDiscontinuity() == S_OK);
  // Cleared only now, after both the buffer request and the discontinuity flag have used it.
  m_bSampleSkipped = FALSE;
  LONGLONG ms, me;
  if (in->GetMediaTime(&ms, &me) == S_OK) o->SetMediaTime(&ms, &me);
  return S_OK;
}

// Transform's result decides: S_OK delivers, S_FALSE drops the sample, and an error goes back
// upstream with nothing delivered.
HRESULT CTransformFilter::Receive(IMediaSample* sample) {
  IMediaSample* out = nullptr;
  HRESULT hr = InitializeOutputSample(sample, &out);
  if (FAILED(hr)) return hr;
  hr = Transform(sample, out);
  if (hr == S_OK) {
    hr = m_pOutput->Deliver(out);
  } else if (hr == S_FALSE) {
    // Dropped on purpose: the stream goes on.
    m_bSampleSkipped = TRUE;
    // Upstream takes S_FALSE from Receive as a request to stop sending, so a dropped sample must
    // report S_OK.
    hr = S_OK;
  }
  // Gives up this method's reference on all three outcomes; a downstream filter that keeps the
  // sample holds its own.
  out->Release();
  return hr;
}

// A derived filter that holds back output must override this and deliver the rest before the end
// goes out.
HRESULT CTransformFilter::EndOfStream() { return m_pOutput->DeliverEndOfStream(); }
HRESULT CTransformFilter::BeginFlush() { return m_pOutput->DeliverBeginFlush(); }
HRESULT CTransformFilter::EndFlush() { return m_pOutput->DeliverEndFlush(); }
HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return m_pOutput->DeliverNewSegment(start, stop, rate);
}
