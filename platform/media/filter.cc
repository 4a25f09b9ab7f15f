/*
 * Carries a filter through its stopped, paused and running states by calling its connected pins in
 * turn, and answers the graph's questions about clock, pins and name. State changes and pin walks
 * run under the filter's lock; the clock has a separate mutex. The derived class supplies the pins
 * through GetPinCount and GetPin. JoinFilterGraph stores the graph and its event sink, which
 * QueryFilterInfo and NotifyEvent use later, so events go nowhere until the filter has joined.
 */
#include "platform/media/filter.h"
#include "platform/media/enum_snapshot.h"

#include <cstring>
#include <cwchar>
#include <vector>

namespace {

using CEnumPins = platform::media::CEnumSnapshot<IEnumPins, platform::media::ComItemTraits<IPin, IID_IEnumPins>>;

}  // namespace

// ---------------------------------------------------------------- CBaseFilter

CBaseFilter::CBaseFilter(LPCSTR name, LPUNKNOWN outer, CCritSec* lock, REFCLSID clsid, HRESULT* phr)
    : CUnknown(name, outer, phr), m_clsid(clsid), m_pLock(lock) {}

CBaseFilter::~CBaseFilter() {
  // Only the clock is released here; the graph and sink pointers were kept without references.
  if (m_pClock) m_pClock->Release();
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
  // This interface is a separate base, so the cast moves the pointer; passing this unconverted
  // would hand out the wrong vtable.
  if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = m_clsid;
  return S_OK;
}

HRESULT CBaseFilter::Stop() {
  CAutoLock lock(m_pLock);
  HRESULT hr = S_OK;
  if (m_State != State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT r = pin->Inactive();
        // Keeps the first error but goes on, so one failing pin does not leave the others active.
        // Results of S_OK, E_FAIL and E_UNEXPECTED return E_FAIL.
        if (FAILED(r) && SUCCEEDED(hr)) hr = r;
      }
    }
  }
  m_State = State_Stopped;
  return hr;
}

HRESULT CBaseFilter::Pause() {
  CAutoLock lock(m_pLock);
  // Pins are activated only when coming from stopped; going from running to paused changes just
  // the state.
  if (m_State == State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT r = pin->Active();
        if (FAILED(r)) return r;
      }
    }
  }
  m_State = State_Paused;
  return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(m_pLock);
  m_tStart = start;
  if (m_State == State_Stopped) {
    // Pins must be active before they run, so a stopped filter pauses first. Pause takes the same
    // lock again, which therefore has to be recursive, and being virtual it also runs a derived
    // override.
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  // A second Run while running updates m_tStart but does not call the pins again.
  if (m_State != State_Running) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT r = pin->Run(start);
        if (FAILED(r)) return r;
      }
    }
  }
  m_State = State_Running;
  return S_OK;
}

// The timeout is ignored because no state change is ever left pending.
HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = m_State;
  return S_OK;
}

// The clock has its own lock: streaming threads read it while holding
// their own locks, which the state lock must never wait behind.
HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) {
  // The new clock is counted before the old one is released, so setting the same clock again
  // cannot free it.
  if (clock) clock->AddRef();
  IReferenceClock* old;
  {
    std::lock_guard<std::mutex> g(m_ClockLock);
    old = m_pClock;
    m_pClock = clock;
  }
  // Released outside the mutex, since a last Release runs the clock's destructor.
  if (old) old->Release();
  return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  std::lock_guard<std::mutex> g(m_ClockLock);
  *clock = m_pClock;
  // Counted while the mutex is held; otherwise SetSyncSource on another thread could free the
  // clock first.
  if (m_pClock) m_pClock->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** pins) {
  if (!pins) return E_POINTER;
  std::vector<IPin*> list;
  {
    CAutoLock lock(m_pLock);
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (!pin) continue;
      // One reference per pin goes into the list, and the enumerator takes these over and releases
      // them.
      pin->AddRef();
      list.push_back(pin);
    }
  }
  auto* e = new CEnumPins(std::move(list));
  // The enumerator starts with a count of 0, so this is the caller's reference.
  e->AddRef();
  *pins = e;
  return S_OK;
}

HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  CAutoLock lock(m_pLock);
  for (int i = 0; i < GetPinCount(); ++i) {
    CBasePin* p = GetPin(i);
    // An exact, case-sensitive match; if two pins share a name, the lower index wins.
    if (p && std::wcscmp(p->Name(), id) == 0) {
      p->AddRef();
      *pin = p;
      return S_OK;
    }
  }
  *pin = nullptr;
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  // Cuts long names to MAX_FILTER_NAME - 1 characters, leaving room for the terminator.
  std::size_t n = m_pName.size() < MAX_FILTER_NAME - 1 ? m_pName.size() : MAX_FILTER_NAME - 1;
  std::wmemcpy(info->achName, m_pName.c_str(), n);
  info->achName[n] = 0;
  info->pGraph = m_pGraph;
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  CAutoLock lock(m_pLock);
  m_pGraph = graph;
  m_pSink = nullptr;
  if (graph) {
    // Not counted: the graph owns its filters, a counted sink would be a cycle.
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&m_pSink))))
      m_pSink->Release();
    else
      m_pSink = nullptr;
  }
  m_pName = name ? name : L"";
  return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

HRESULT CBaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
  IMediaEventSink* sink = m_pSink;
  if (!sink) return E_NOTIMPL;
  // EC_COMPLETE names its sender in param2, so a caller that passes 0 gets this filter filled in.
  if (code == EC_COMPLETE && param2 == 0) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(code, param1, param2);
}

BOOL CBaseFilter::IsActive() { return m_State != State_Stopped; }
BOOL CBaseFilter::IsStopped() { return m_State == State_Stopped; }
