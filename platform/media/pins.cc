/*
 * Connects pins, agrees on a media type and an allocator, and carries samples and stream events
 * from an output pin to the input pin it is joined to. Connect leads to AttemptConnection,
 * directly or through the type lists, and that calls the other pin's ReceiveConnection before its
 * own CompleteConnect, where an output pin settles the allocator. Failures on either side go
 * through BreakConnect, so that hook has to cope with a half-made connection. Connecting and
 * disconnecting need a stopped filter and hold m_pLock, while the Deliver calls take no lock here.
 */
#include "platform/media/filter.h"
#include "platform/media/enum_snapshot.h"

#include <cstring>
#include <cwchar>
#include <vector>

namespace {

// Media types are copied out whole; the caller frees each with DeleteMediaType.
struct MediaTypeTraits {
  using Item = CMediaType;
  using Out = AM_MEDIA_TYPE*;
  static const IID& iid() { return IID_IEnumMediaTypes; }
  static Out hand_out(const Item& item) { return CreateMediaType(&item); }
  static Item duplicate(const Item& item) { return item; }
  static void let_go(Item&) {}
};
using CEnumMediaTypes = platform::media::CEnumSnapshot<IEnumMediaTypes, MediaTypeTraits>;

}  // namespace

// ------------------------------------------------------------------- CBasePin

CBasePin::CBasePin(LPCSTR object_name, CBaseFilter* filter, CCritSec* lock, HRESULT*, LPCWSTR name,
                   PIN_DIRECTION dir)
    : CUnknown(object_name, nullptr), m_pName(name ? name : L""), m_dir(dir), m_pLock(lock), m_pFilter(filter) {}

CBasePin::~CBasePin() {
  if (m_Connected) m_Connected->Release();
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A pin keeps no count of its own: a reference to it holds the whole filter, so the filter must
// outlive its pins' users and is the one to delete them.
ULONG CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }
ULONG CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

HRESULT CBasePin::Connect(IPin* receive_pin, const AM_MEDIA_TYPE* mt) {
  if (!receive_pin) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  if (mt) {
    CMediaType wanted(*mt);
    // A complete type gets exactly one attempt, with no fallback to the type lists. A partial one
    // serves as a filter over those lists instead.
    if (!wanted.IsPartiallySpecified()) return AttemptConnection(receive_pin, &wanted);
  }
  CMediaType partial;
  if (mt) partial = *mt;
  return AgreeMediaType(receive_pin, mt ? &partial : nullptr);
}

HRESULT CBasePin::AttemptConnection(IPin* receive_pin, const CMediaType* mt) {
  HRESULT hr = CheckConnect(receive_pin);
  if (FAILED(hr)) {
    // Needed even though nothing is connected yet: the output pin's CheckConnect may already hold
    // the other pin's IMemInputPin, and BreakConnect releases it.
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(mt);
  // Only S_OK accepts. S_FALSE, E_FAIL and E_INVALIDARG all become VFW_E_TYPE_NOT_ACCEPTED, while
  // other errors reach the caller unchanged.
  if (hr != S_OK) {
    BreakConnect();
    return SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG ? VFW_E_TYPE_NOT_ACCEPTED : hr;
  }
  // Set before the type and completion hooks run, so that they already find the other pin in
  // m_Connected.
  m_Connected = receive_pin;
  m_Connected->AddRef();
  hr = SetMediaType(mt);
  if (SUCCEEDED(hr)) {
    hr = receive_pin->ReceiveConnection(this, mt);
    if (SUCCEEDED(hr)) {
      hr = CompleteConnect(receive_pin);
      if (SUCCEEDED(hr)) return S_OK;
      // The other pin has finished its side by now and holds a reference to this one, so it must
      // be told to let go.
      receive_pin->Disconnect();
    }
  }
  BreakConnect();
  m_Connected->Release();
  m_Connected = nullptr;
  FreeMediaType(m_mt);  // the format block goes with the connection
  // Has to follow FreeMediaType, because it only overwrites the fields and would lose a block
  // still attached.
  m_mt.InitMediaType();
  return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

// Tries the listed types in order until one connects. If none does, the result is the error of the
// last attempt, or VFW_E_NO_ACCEPTABLE_TYPES when no type got as far as an attempt.
HRESULT CBasePin::TryMediaTypes(IPin* receive_pin, const CMediaType* partial, IEnumMediaTypes* types) {
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  AM_MEDIA_TYPE* mt = nullptr;
  ULONG fetched = 0;
  while (types->Next(1, &mt, &fetched) == S_OK && fetched == 1) {
    CMediaType candidate(*mt);
    // The candidate has its own copy, so the enumerator's can go before any of the paths below
    // leaves this pass.
    DeleteMediaType(mt);
    if (partial && !candidate.MatchesPartial(partial)) continue;
    HRESULT hr = AttemptConnection(receive_pin, &candidate);
    if (SUCCEEDED(hr)) return hr;
    last = hr;
  }
  return last;
}

HRESULT CBasePin::AgreeMediaType(IPin* receive_pin, const CMediaType* partial) {
  // Our own types first, then what the other pin offers.
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  IPin* order[2] = {this, receive_pin};
  for (IPin* source : order) {
    IEnumMediaTypes* types = nullptr;
    if (FAILED(source->EnumMediaTypes(&types)) || !types) continue;
    HRESULT hr = TryMediaTypes(receive_pin, partial, types);
    types->Release();
    if (SUCCEEDED(hr)) return hr;
    // Keeps the more telling error: if our types ended in VFW_E_TYPE_NOT_ACCEPTED and the other
    // pin lists none, the caller still sees VFW_E_TYPE_NOT_ACCEPTED.
    if (hr != VFW_E_NO_ACCEPTABLE_TYPES) last = hr;
  }
  return last;
}

// The receiving half of AttemptConnection, called by the connecting pin. It undoes only its own
// side on failure; the returned error makes the caller undo the other.
HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  if (!connector || !mt) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(connector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  CMediaType type(*mt);
  hr = CheckMediaType(&type);
  if (hr != S_OK) {
    BreakConnect();
    return SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG ? VFW_E_TYPE_NOT_ACCEPTED : hr;
  }
  m_Connected = connector;
  m_Connected->AddRef();
  hr = SetMediaType(&type);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(connector);
    if (SUCCEEDED(hr)) return S_OK;
  }
  BreakConnect();
  m_Connected->Release();
  m_Connected = nullptr;
  FreeMediaType(m_mt);  // the format block goes with the connection
  m_mt.InitMediaType();
  return hr;
}

HRESULT CBasePin::Disconnect() {
  CAutoLock lock(m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  return DisconnectInternal();
}

// Drops this side only; the other pin needs its own Disconnect. Disconnect calls it with m_pLock
// held and the filter stopped, and it checks neither itself.
HRESULT CBasePin::DisconnectInternal() {
  if (!m_Connected) return S_FALSE;
  HRESULT hr = BreakConnect();
  // A failing BreakConnect leaves the connection as it was, with m_Connected and the type intact.
  if (FAILED(hr)) return hr;
  m_Connected->Release();
  m_Connected = nullptr;
  FreeMediaType(m_mt);  // the format block goes with the connection
  m_mt.InitMediaType();
  return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  CAutoLock lock(m_pLock);
  *pin = m_Connected;
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  // The caller owns this reference. When unconnected, it gets a null pointer along with the error.
  m_Connected->AddRef();
  return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (!m_Connected) {
    // Zeroed so that a caller who frees the type regardless finds no block in it.
    std::memset(mt, 0, sizeof *mt);
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(mt, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = m_pFilter;
  if (m_pFilter) m_pFilter->AddRef();
  // Leaves room for the terminator: a name of MAX_PIN_NAME characters loses its last one.
  std::size_t n = m_pName.size() < MAX_PIN_NAME - 1 ? m_pName.size() : MAX_PIN_NAME - 1;
  std::wmemcpy(info->achName, m_pName.c_str(), n);
  info->achName[n] = 0;
  info->dir = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return E_POINTER;
  *dir = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  *id = static_cast<LPWSTR>(CoTaskMemAlloc((m_pName.size() + 1) * sizeof(WCHAR)));
  if (!*id) return E_OUTOFMEMORY;
  std::wmemcpy(*id, m_pName.c_str(), m_pName.size() + 1);
  return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  CMediaType type(*mt);
  // Errors from CheckMediaType also come out as S_FALSE, so a caller has to compare with S_OK and
  // not use SUCCEEDED.
  return CheckMediaType(&type) == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  std::vector<CMediaType> list;
  {
    // The lock covers only the gathering of the list. The enumerator then works from that
    // snapshot, so later changes to the pin's types do not show in it.
    CAutoLock lock(m_pLock);
    // A bound keeps a faulty GetMediaType from enumerating forever.
    for (int i = 0; i < 256; ++i) {
      CMediaType mt;
      if (GetMediaType(i, &mt) != S_OK) break;
      list.push_back(mt);
    }
  }
  auto* e = new CEnumMediaTypes(std::move(list));
  e->AddRef();
  *types = e;
  return S_OK;
}

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  m_tStart = start;
  m_tStop = stop;
  m_dRate = rate;
  return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* mt) {
  HRESULT hr = m_mt.Set(*mt);
  // Counts even a failed Set, since that has already dropped the old type.
  ++m_TypeVersion;
  return hr;
}

// Ends the list at once for a pin that offers no types, so EnumMediaTypes gives an empty
// enumerator and AgreeMediaType moves on to the other pin.
HRESULT CBasePin::GetMediaType(int, CMediaType*) { return E_UNEXPECTED; }

HRESULT CBasePin::CheckConnect(IPin* pin) {
  PIN_DIRECTION dir;
  pin->QueryDirection(&dir);
  return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }
HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }

// -------------------------------------------------------------- CBaseOutputPin

CBaseOutputPin::CBaseOutputPin(LPCSTR object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name)
    : CBasePin(object_name, filter, lock, phr, name, PINDIR_OUTPUT) {}

HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
  HRESULT hr = CBasePin::CheckConnect(pin);
  if (FAILED(hr)) return hr;
  // The interface fetched here is kept for the whole connection: DecideAllocator and Deliver use
  // it and BreakConnect releases it.
  hr = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
  return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) { return DecideAllocator(m_pInputPin, &m_pAllocator); }

// Called at any stage of a connection, hence the null checks. Decommit comes before Release
// because the input pin may hold its own reference and keep the pool alive.
HRESULT CBaseOutputPin::BreakConnect() {
  if (m_pAllocator) {
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  if (m_pInputPin) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  return S_OK;
}

// Offers the input pin's own allocator first and a newly made one second. Each has to pass
// DecideBufferSize and then NotifyAllocator; on success *alloc keeps a reference that BreakConnect
// drops, and on failure it is null.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** alloc) {
  ALLOCATOR_PROPERTIES props{};
  pin->GetAllocatorRequirements(&props);
  // An input pin may leave the alignment at 0, meaning no wish; 1 is the smallest usable value.
  if (props.cbAlign == 0) props.cbAlign = 1;
  *alloc = nullptr;
  HRESULT hr = pin->GetAllocator(alloc);
  if (SUCCEEDED(hr)) {
    hr = DecideBufferSize(*alloc, &props);
    if (SUCCEEDED(hr)) {
      hr = pin->NotifyAllocator(*alloc, FALSE);
      if (SUCCEEDED(hr)) return S_OK;
    }
  }
  // The first allocator must be released before InitAllocator writes over the pointer.
  if (*alloc) {
    (*alloc)->Release();
    *alloc = nullptr;
  }
  hr = InitAllocator(alloc);
  if (SUCCEEDED(hr)) {
    hr = DecideBufferSize(*alloc, &props);
    if (SUCCEEDED(hr)) {
      hr = pin->NotifyAllocator(*alloc, FALSE);
      if (SUCCEEDED(hr)) return S_OK;
    }
  }
  if (*alloc) {
    (*alloc)->Release();
    *alloc = nullptr;
  }
  return hr;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** alloc) {
  HRESULT hr = S_OK;
  CUnknown* a = CMemAllocator::CreateInstance(nullptr, &hr);
  return a->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(alloc));
}

// Buffers can be had only between this Commit and the Decommit in Inactive. An unconnected pin has
// no allocator and reports VFW_E_NO_ALLOCATOR.
HRESULT CBaseOutputPin::Active() {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                          DWORD flags) {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->GetBuffer(sample, start, end, flags);
}

// Runs on the caller's thread and returns only when the receiver does, so a paused renderer
// downstream can hold it for as long as the pause lasts.
HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
  if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
  return m_pInputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->NewSegment(start, stop, rate);
}

// --------------------------------------------------------------- CBaseInputPin

CBaseInputPin::CBaseInputPin(LPCSTR object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name)
    : CBasePin(object_name, filter, lock, phr, name, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
  if (m_pAllocator) m_pAllocator->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  // Made on first request and then shared: the pin keeps one reference until BreakConnect or
  // NotifyAllocator replaces it, and each caller gets another.
  if (!m_pAllocator) {
    HRESULT hr = S_OK;
    CUnknown* a = CMemAllocator::CreateInstance(nullptr, &hr);
    hr = a->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&m_pAllocator));
    if (FAILED(hr)) return hr;
  }
  m_pAllocator->AddRef();
  *allocator = m_pAllocator;
  return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL read_only) {
  if (!allocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  // AddRef comes first because the allocator may be the one already held; releasing that first
  // could destroy it.
  allocator->AddRef();
  if (m_pAllocator) m_pAllocator->Release();
  m_pAllocator = allocator;
  m_bReadOnly = read_only;
  return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
  if (m_pAllocator) {
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
  // A run time error or an unfinished flush does not outlast the stop, so the next start accepts
  // samples again.
  m_bRunTimeError = FALSE;
  m_bFlushing = FALSE;
  // Decommitting wakes an upstream thread waiting for a buffer of this pool.
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

// The order sets which answer wins: during a flush a pin with a run time error still returns
// S_FALSE, which tells the sender to stop without treating it as a failure.
HRESULT CBaseInputPin::CheckStreaming() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bFlushing) return S_FALSE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

// Does the checks only and keeps no reference to the sample. A derived pin goes on to use the
// sample only when this returns S_OK.
HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  AM_MEDIA_TYPE* mt = nullptr;
  if (sample->GetMediaType(&mt) == S_OK && mt) {
    // A type change inside the stream must still be one this pin accepts.
    CMediaType type(*mt);
    DeleteMediaType(mt);
    if (CheckMediaType(&type) != S_OK) {
      // Latches the failure: CheckStreaming refuses further samples until EndFlush or Inactive
      // clears the flag.
      m_bRunTimeError = TRUE;
      m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
      return VFW_E_INVALIDMEDIATYPE;
    }
    SetMediaType(&type);
  }
  // A sample that claims more data than its buffer holds is refused.
  if (sample->GetActualDataLength() > sample->GetSize() || sample->GetActualDataLength() < 0)
    return VFW_E_BUFFER_OVERFLOW;
  return S_OK;
}

HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
  if (!samples || !processed) return E_POINTER;
  *processed = 0;
  HRESULT hr = S_OK;
  while (count-- > 0) {
    // The count done so far is also the index. If the second of three samples returns S_FALSE,
    // *processed stays 1 and S_FALSE goes back to the caller.
    hr = Receive(samples[*processed]);
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

HRESULT CBaseInputPin::BeginFlush() {
  m_bFlushing = TRUE;
  return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
  m_bFlushing = FALSE;
  // A flush starts the stream afresh, so an earlier run time error is forgotten too.
  m_bRunTimeError = FALSE;
  return S_OK;
}
