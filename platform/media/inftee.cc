/*
 * Copies one input stream to several outputs, each with its own queue and thread, so that a slow
 * branch does not block the others. The input pin passes samples, end of stream and segments
 * through ForEachConnected to the outputs, whose Deliver methods queue them for DeliverLoop.
 * Flushes bypass the queue. Samples are shared rather than copied, so the outputs use exactly the
 * input's type and allocator. Connecting an output adds a new free one when none is left.
 */
#include "platform/media/inftee.h"

#include <cwchar>

#include "platform/core/thread.h"

// The connected outputs are listed under the filter lock, but fn runs without it, as calls
// downstream may block or come back into the filter. The pointers stay valid because outputs are
// deleted only with the tee.
template <class Fn>
HRESULT CInfTee::ForEachConnected(Fn fn) {
  std::vector<CTeeOutputPin*> outputs;
  {
    CAutoLock lock(&m_Lock);
    for (CTeeOutputPin* p : m_outputs)
      if (p->IsConnected()) outputs.push_back(p);
  }
  HRESULT first = S_OK;
  // With nothing connected the call succeeds, so upstream keeps running. With one branch failing
  // and one returning S_OK, the result is S_OK.
  bool any_ok = outputs.empty();
  for (CTeeOutputPin* p : outputs) {
    HRESULT hr = fn(p);
    if (hr == S_OK) any_ok = true;
    if (FAILED(hr) && first == S_OK) first = hr;
  }
  // One refusing branch must not starve the others.
  return any_ok ? S_OK : first;
}

CTeeInputPin::CTeeInputPin(CInfTee* tee, HRESULT* phr)
    : CBaseInputPin("Tee input", tee, tee->pStateLock(), phr, L"Input"), m_pTee(tee) {}

HRESULT CTeeInputPin::CheckMediaType(const CMediaType* mt) {
  if (mt->majortype == GUID_NULL) return E_INVALIDARG;
  HRESULT hr = S_OK;
  // Starts at 1 because pin 0 is the input. Branches already connected receive the samples
  // unchanged, so each peer must accept the new type too.
  for (int i = 1; i < m_pTee->GetPinCount(); ++i) {
    CBasePin* out = m_pTee->GetPin(i);
    if (out && out->IsConnected() && out->GetConnected()->QueryAccept(mt) != S_OK) hr = VFW_E_TYPE_NOT_ACCEPTED;
  }
  return hr;
}

HRESULT CTeeInputPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  // S_FALSE also stops here: the base pin returns it during a flush, when samples must not be
  // passed on.
  if (hr != S_OK) return hr;
  return m_pTee->ForEachConnected([sample](CTeeOutputPin* p) { return p->Deliver(sample); });
}

HRESULT CTeeInputPin::EndOfStream() {
  return m_pTee->ForEachConnected([](CTeeOutputPin* p) { return p->DeliverEndOfStream(); });
}

HRESULT CTeeInputPin::BeginFlush() {
  // The input starts refusing samples before the outputs are flushed, so no new ones follow behind
  // the flush.
  CBaseInputPin::BeginFlush();
  return m_pTee->ForEachConnected([](CTeeOutputPin* p) { return p->DeliverBeginFlush(); });
}

HRESULT CTeeInputPin::EndFlush() {
  // The reverse of BeginFlush: the outputs are ready again before the input accepts samples, which
  // they would otherwise drop.
  HRESULT hr = m_pTee->ForEachConnected([](CTeeOutputPin* p) { return p->DeliverEndFlush(); });
  CBaseInputPin::EndFlush();
  return hr;
}

HRESULT CTeeInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBasePin::NewSegment(start, stop, rate);
  return m_pTee->ForEachConnected([=](CTeeOutputPin* p) { return p->DeliverNewSegment(start, stop, rate); });
}

CTeeOutputPin::CTeeOutputPin(CInfTee* tee, HRESULT* phr, LPCWSTR name, int index)
    : CBaseOutputPin("Tee output", tee, tee->pStateLock(), phr, name),
      m_pTee(tee),
      m_index(index),
      wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

CTeeOutputPin::~CTeeOutputPin() {
  // Ends the thread first, as it waits on the event closed next.
  Inactive();
  CloseHandle(wake_);
  delete m_pPosition;
}

HRESULT CTeeOutputPin::Active() {
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr) || thread_) return hr;
  // Old items are dropped and exit_ is cleared before the thread exists, or it could deliver stale
  // data or end at once.
  DropQueued();
  exit_ = false;
  thread_ = CreateThread(nullptr, 0, &CTeeOutputPin::ThreadProc, this, 0, nullptr);
  return thread_ ? S_OK : E_OUTOFMEMORY;
}

HRESULT CTeeOutputPin::Inactive() {
  // The exchange lets only one caller join the thread, and makes Deliver refuse samples from now
  // on. exit_ is set before the event so that the woken thread sees it.
  if (HANDLE thread = thread_.exchange(nullptr)) {
    exit_ = true;
    SetEvent(wake_);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  DropQueued();
  // A pin that was never connected has no allocator, which the base method would report as an
  // error.
  if (!m_pAllocator) return S_OK;
  return CBaseOutputPin::Inactive();
}

DWORD CTeeOutputPin::ThreadProc(LPVOID self) {
  platform::set_thread_name("tee output");
  static_cast<CTeeOutputPin*>(self)->DeliverLoop();
  return 0;
}

void CTeeOutputPin::DeliverLoop() {
  while (!exit_) {
    WaitForSingleObject(wake_, INFINITE);
    // The event is auto-reset, so three pushes may leave a single signal; this loop therefore
    // empties the queue before waiting again.
    for (;;) {
      // Held from taking an item until its delivery ends, which lets DeliverEndFlush wait for it.
      // queue_lock_ is freed earlier, so Push is not held up by a slow peer.
      std::lock_guard<std::mutex> deliver(deliver_lock_);
      Item item{};
      {
        std::lock_guard<std::mutex> g(queue_lock_);
        if (exit_ || queue_.empty()) break;
        item = queue_.front();
        queue_.pop_front();
      }
      switch (item.kind) {
        case Item::kSample:
          if (!flushing_ && m_pInputPin) m_pInputPin->Receive(item.sample);
          // Balances the reference taken in Deliver, whether or not the sample was delivered.
          item.sample->Release();
          break;
        case Item::kEndOfStream:
          CBaseOutputPin::DeliverEndOfStream();
          break;
        case Item::kNewSegment:
          CBaseOutputPin::DeliverNewSegment(item.start, item.stop, item.rate);
          break;
      }
    }
  }
}

void CTeeOutputPin::Push(const Item& item) {
  {
    std::lock_guard<std::mutex> g(queue_lock_);
    queue_.push_back(item);
  }
  SetEvent(wake_);
}

void CTeeOutputPin::DropQueued() {
  // Samples are released outside the lock, since a release may hand the buffer back to its
  // allocator and run code there.
  std::deque<Item> dropped;
  {
    std::lock_guard<std::mutex> g(queue_lock_);
    dropped.swap(queue_);
  }
  for (Item& i : dropped)
    if (i.kind == Item::kSample) i.sample->Release();
}

// Returns once the sample is queued, so later errors from the branch are not seen here. The
// reference keeps the buffer out of the upstream pool until the branch is done.
HRESULT CTeeOutputPin::Deliver(IMediaSample* sample) {
  if (!thread_) return VFW_E_WRONG_STATE;
  if (flushing_) return S_FALSE;
  sample->AddRef();
  Push({Item::kSample, sample, 0, 0, 0});
  return S_OK;
}

HRESULT CTeeOutputPin::DeliverEndOfStream() {
  if (!thread_) return VFW_E_WRONG_STATE;
  // Queued like a sample, so the end cannot overtake data still waiting.
  Push({Item::kEndOfStream, nullptr, 0, 0, 0});
  return S_OK;
}

HRESULT CTeeOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  // Without a thread there are no queued samples to overtake, so the segment goes directly
  // downstream.
  if (!thread_) return CBaseOutputPin::DeliverNewSegment(start, stop, rate);
  Push({Item::kNewSegment, nullptr, start, stop, rate});
  return S_OK;
}

HRESULT CTeeOutputPin::DeliverBeginFlush() {
  // Set before the queue is emptied, so samples arriving later are refused. deliver_lock_ is not
  // taken, as the thread may hold it while blocked downstream.
  flushing_ = true;
  DropQueued();
  // Wakes a Receive of this pin's thread that waits downstream.
  return CBaseOutputPin::DeliverBeginFlush();
}

HRESULT CTeeOutputPin::DeliverEndFlush() {
  // Once the thread's item in hand is done, nothing old can follow the flush.
  std::lock_guard<std::mutex> deliver(deliver_lock_);
  HRESULT hr = CBaseOutputPin::DeliverEndFlush();
  flushing_ = false;
  return hr;
}

HRESULT CTeeOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking) {
    // Only the first output steers the upstream position, so a graph that
    // seeks through every renderer seeks the source once.
    if (m_index != 0) {
      if (ppv) *ppv = nullptr;
      return E_NOINTERFACE;
    }
    if (!m_pPosition) {
      HRESULT hr = S_OK;
      // Created on first request and deleted with the pin. It forwards seeking to whatever feeds
      // the tee's input.
      m_pPosition = new CPosPassThru("Tee CPosPassThru", GetOwner(), &hr, m_pTee->Input());
    }
    return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTeeOutputPin::CheckMediaType(const CMediaType* mt) {
  CTeeInputPin* in = m_pTee->Input();
  if (!in->IsConnected()) return VFW_E_NOT_CONNECTED;
  return *mt == in->CurrentMediaType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTeeOutputPin::GetMediaType(int position, CMediaType* mt) {
  CTeeInputPin* in = m_pTee->Input();
  if (!in->IsConnected()) return VFW_E_NOT_CONNECTED;
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return mt->Set(in->CurrentMediaType());
}

HRESULT CTeeOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** alloc) {
  // Samples pass through untouched: downstream reads the upstream pool.
  IMemAllocator* shared = m_pTee->Input()->PeekAllocator();
  if (!shared) return VFW_E_NO_ALLOCATOR;
  // TRUE marks the buffers read-only, because the branches share the same memory.
  HRESULT hr = pin->NotifyAllocator(shared, TRUE);
  if (FAILED(hr)) return hr;
  shared->AddRef();
  *alloc = shared;
  return S_OK;
}

HRESULT CTeeOutputPin::CompleteConnect(IPin* receive_pin) {
  HRESULT hr = CBaseOutputPin::CompleteConnect(receive_pin);
  // Done after each successful connection, so a graph builder can find another output to connect.
  if (SUCCEEDED(hr)) m_pTee->EnsureFreeOutput();
  return hr;
}

CInfTee::CInfTee(LPUNKNOWN outer, HRESULT* phr) : CBaseFilter("Infinite Pin Tee", outer, &m_Lock, CLSID_InfTee, phr) {
  m_pInput = new CTeeInputPin(this, phr);
  EnsureFreeOutput();
}

CInfTee::~CInfTee() {
  for (CTeeOutputPin* p : m_outputs) delete p;
  delete m_pInput;
}

HRESULT CInfTee::CreateInstance(LPUNKNOWN outer, REFIID riid, void** ppv) {
  HRESULT hr = S_OK;
  auto* tee = new CInfTee(outer, &hr);
  tee->NonDelegatingAddRef();
  hr = tee->NonDelegatingQueryInterface(riid, ppv);
  tee->NonDelegatingRelease();
  return hr;
}

int CInfTee::GetPinCount() {
  CAutoLock lock(&m_Lock);
  return 1 + static_cast<int>(m_outputs.size());
}

CBasePin* CInfTee::GetPin(int n) {
  CAutoLock lock(&m_Lock);
  if (n == 0) return m_pInput;
  if (n < 1 || n > static_cast<int>(m_outputs.size())) return nullptr;
  // Outputs are numbered from 1: pin 3 is m_outputs[2].
  return m_outputs[n - 1];
}

// Adds at most one output, and none while a free one exists. The name is the index plus one, so
// index 0 is "Output1". Raising the pin version tells open enumerators that the pins changed.
void CInfTee::EnsureFreeOutput() {
  CAutoLock lock(&m_Lock);
  for (CTeeOutputPin* p : m_outputs)
    if (!p->IsConnected()) return;
  wchar_t name[32];
  std::swprintf(name, 32, L"Output%d", m_nextIndex + 1);
  HRESULT hr = S_OK;
  m_outputs.push_back(new CTeeOutputPin(this, &hr, name, m_nextIndex));
  ++m_nextIndex;
  IncrementPinVersion();
}
