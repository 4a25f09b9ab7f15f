/*
 * Keeps a counted list of filters, links their pins directly, and moves them together between
 * stopped, paused and running. Run and Pause make sure a clock exists, reset the end-of-stream
 * bookkeeping when leaving the stopped state, and then walk the filters in the order
 * DownstreamFirst gives. Stream time is held as a start time while running and as an elapsed
 * amount while paused, so it is converted when the state changes. Graph operations hold m_lock,
 * which they re-enter when they call one another; the completion sets shared with Notify are under
 * events_lock_, taken after m_lock.
 */
#include "platform/media/filter_graph.h"
#include "platform/media/enum_snapshot.h"

#include <algorithm>
#include <cwchar>

#include "platform/core/clock.h"
#include "platform/media/system_clock.h"

namespace {

using CEnumFilters =
    platform::media::CEnumSnapshot<IEnumFilters, platform::media::ComItemTraits<IBaseFilter, IID_IEnumFilters>>;

// Each pin of a filter with its direction, counted.
std::vector<std::pair<IPin*, PIN_DIRECTION>> pins_of(IBaseFilter* filter) {
  // The reference that Next hands over with a pin moves into the list, so the caller must pass the
  // list to release_pins. A filter that cannot enumerate gives an empty list and looks like one
  // without pins.
  std::vector<std::pair<IPin*, PIN_DIRECTION>> pins;
  IEnumPins* e = nullptr;
  if (FAILED(filter->EnumPins(&e)) || !e) return pins;
  IPin* pin = nullptr;
  ULONG n = 0;
  while (e->Next(1, &pin, &n) == S_OK && n == 1) {
    PIN_DIRECTION dir;
    pin->QueryDirection(&dir);
    pins.emplace_back(pin, dir);
  }
  e->Release();
  return pins;
}

void release_pins(std::vector<std::pair<IPin*, PIN_DIRECTION>>& pins) {
  for (auto& p : pins) p.first->Release();
  pins.clear();
}

// QueryPinInfo adds a reference to the filter it reports. It is dropped before returning, so
// callers may compare the pointer but must not call through it.
IBaseFilter* owner_of(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
  if (info.pFilter) info.pFilter->Release();  // identity only
  return info.pFilter;
}

}  // namespace

// The event is manual-reset and starts unsignalled; GetEvent resets it once the queue is empty.
CFilterGraph::CFilterGraph(LPUNKNOWN outer, HRESULT* phr)
    : CUnknown("Filter graph", outer, phr), event_handle_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

// Filters are stopped before their links are broken, and each is detached from clock and graph
// before its reference is released, since it may outlive the graph.
CFilterGraph::~CFilterGraph() {
  Stop();
  // Connected pins hold each other's filters: break every link first.
  for (Entry& e : filters_) DisconnectAll(e.filter);
  for (Entry& e : filters_) {
    e.filter->SetSyncSource(nullptr);
    e.filter->JoinFilterGraph(nullptr, nullptr);
    e.filter->Release();
  }
  filters_.clear();
  if (clock_) clock_->Release();
  CloseHandle(event_handle_);
}

HRESULT CFilterGraph::CreateInstance(LPUNKNOWN outer, REFIID riid, void** ppv) {
  if (outer) return CLASS_E_NOAGGREGATION;
  HRESULT hr = S_OK;
  auto* graph = new CFilterGraph(nullptr, &hr);
  // This reference keeps the graph alive during the query. If the query fails, the release below
  // frees the graph; if it succeeds, the caller's reference remains.
  graph->NonDelegatingAddRef();
  hr = graph->NonDelegatingQueryInterface(riid, ppv);
  graph->NonDelegatingRelease();
  return hr;
}

HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IGraphBuilder || riid == IID_IFilterGraph)
    return GetInterface(static_cast<IGraphBuilder*>(this), ppv);
  if (riid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), ppv);
  if (riid == IID_IMediaEvent || riid == IID_IMediaEventEx)
    return GetInterface(static_cast<IMediaEventEx*>(this), ppv);
  if (riid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
  if (riid == IID_IMediaFilter || riid == IID_IPersist) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == IID_IBasicAudio || riid == IID_IBasicVideo || riid == IID_IBasicVideo2 || riid == IID_IVideoWindow)
    return RouteInterface(riid, ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Hands out the interface of the first filter, in adding order, that has it, so later calls go
// straight to that filter. With two audio renderers, only the one added first is reached.
HRESULT CFilterGraph::RouteInterface(REFIID riid, void** ppv) {
  CAutoLock lock(&m_lock);
  for (Entry& e : filters_)
    if (SUCCEEDED(e.filter->QueryInterface(riid, ppv))) return S_OK;
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// ------------------------------------------------------------------ filters

bool CFilterGraph::InGraph(IBaseFilter* filter) {
  return std::any_of(filters_.begin(), filters_.end(), [filter](const Entry& e) { return e.filter == filter; });
}

bool CFilterGraph::PinInGraph(IPin* pin) {
  IBaseFilter* f = owner_of(pin);
  return f && InGraph(f);
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  if (!filter) return E_POINTER;
  CAutoLock lock(&m_lock);
  if (InGraph(filter)) return E_INVALIDARG;
  std::wstring wanted = name ? name : L"";
  if (wanted.empty()) wanted = L"Filter";
  std::wstring unique = wanted;
  HRESULT result = S_OK;
  // Tries the plain name, then numbered ones: with "Video" and "Video 0001" taken, the next filter
  // becomes "Video 0002".
  for (int n = 1; n < 10000; ++n) {
    auto taken = std::any_of(filters_.begin(), filters_.end(), [&](const Entry& e) { return e.name == unique; });
    if (!taken) break;
    wchar_t suffix[16];
    std::swprintf(suffix, 16, L" %04d", n);
    unique = wanted + suffix;
    // A rename is reported only to a caller that supplied a name; the default "Filter" is numbered
    // silently.
    result = name && *name ? VFW_S_DUPLICATE_NAME : S_OK;
  }
  // Joining comes before the list entry and the reference, so a filter that refuses leaves nothing
  // to undo.
  HRESULT hr = filter->JoinFilterGraph(this, unique.c_str());
  if (FAILED(hr)) return hr;
  filter->AddRef();
  filters_.push_back({filter, unique});
  // A filter that arrives after the clock was chosen gets it here; otherwise it receives one when
  // a clock is set.
  if (clock_) filter->SetSyncSource(clock_);
  return result;
}

// Disconnect ends only the side it is called on, so both the peer and this filter's own pin are
// told.
void CFilterGraph::DisconnectAll(IBaseFilter* filter) {
  auto pins = pins_of(filter);
  for (auto& p : pins) {
    IPin* peer = nullptr;
    if (SUCCEEDED(p.first->ConnectedTo(&peer)) && peer) {
      peer->Disconnect();
      peer->Release();
    }
    p.first->Disconnect();
  }
  release_pins(pins);
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* filter) {
  if (!filter) return E_POINTER;
  CAutoLock lock(&m_lock);
  auto it = std::find_if(filters_.begin(), filters_.end(), [filter](const Entry& e) { return e.filter == filter; });
  if (it == filters_.end()) return VFW_E_NOT_FOUND;
  FILTER_STATE fs = State_Stopped;
  // The zero timeout reads the state without waiting. The filter must be stopped first because
  // pins of an active filter refuse to disconnect.
  filter->GetState(0, &fs);
  if (fs != State_Stopped) filter->Stop();
  DisconnectAll(filter);
  filter->SetSyncSource(nullptr);
  filter->JoinFilterGraph(nullptr, nullptr);
  filters_.erase(it);
  {
    // The completion sets hold bare pointers, so the filter leaves them before its reference is
    // released; a later filter at the same address could otherwise be mistaken for it.
    std::lock_guard<std::mutex> g(events_lock_);
    renderers_.erase(filter);
    completed_.erase(filter);
  }
  filter->Release();
  return S_OK;
}

HRESULT CFilterGraph::EnumFilters(IEnumFilters** out) {
  if (!out) return E_POINTER;
  // References are taken under the lock, so filters in this snapshot stay alive even if they are
  // removed while the caller enumerates.
  std::vector<IBaseFilter*> list;
  {
    CAutoLock lock(&m_lock);
    for (Entry& e : filters_) {
      e.filter->AddRef();
      list.push_back(e.filter);
    }
  }
  auto* e = new CEnumFilters(std::move(list));
  e->AddRef();
  *out = e;
  return S_OK;
}

HRESULT CFilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
  if (!name || !filter) return E_POINTER;
  CAutoLock lock(&m_lock);
  for (Entry& e : filters_) {
    if (e.name == name) {
      e.filter->AddRef();
      *filter = e.filter;
      return S_OK;
    }
  }
  *filter = nullptr;
  return VFW_E_NOT_FOUND;
}

HRESULT CFilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) {
  if (!out || !in) return E_POINTER;
  CAutoLock lock(&m_lock);
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  PIN_DIRECTION d_out, d_in;
  out->QueryDirection(&d_out);
  in->QueryDirection(&d_in);
  if (d_out != PINDIR_OUTPUT || d_in != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  // Both owners must be in the list, or starting and stopping the graph would miss one end of the
  // link.
  if (!PinInGraph(out) || !PinInGraph(in)) return VFW_E_NOT_IN_GRAPH;
  return out->Connect(in, mt);
}

// Only a direct link is tried; no converting filter is inserted when the pins disagree on a type.
HRESULT CFilterGraph::Connect(IPin* out, IPin* in) { return ConnectDirect(out, in, nullptr); }

// Ends one side of the link only; the peer pin needs its own call.
HRESULT CFilterGraph::Disconnect(IPin* pin) {
  if (!pin) return E_POINTER;
  CAutoLock lock(&m_lock);
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  return pin->Disconnect();
}

HRESULT CFilterGraph::SetDefaultSyncSource() {
  CAutoLock lock(&m_lock);
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  return UseSystemClock();
}

HRESULT CFilterGraph::UseSystemClock() {
  IReferenceClock* clock = nullptr;
  HRESULT hr = CSystemClock::CreateInstance(nullptr, IID_IReferenceClock, reinterpret_cast<void**>(&clock));
  if (FAILED(hr)) return hr;
  // The old clock is released only after the new one exists, so a failure above leaves it in use.
  // The reference from CreateInstance becomes the graph's own.
  if (clock_) clock_->Release();
  clock_ = clock;
  for (Entry& e : filters_) e.filter->SetSyncSource(clock);
  return S_OK;
}

// --------------------------------------------------------------- ordering

std::vector<IBaseFilter*> CFilterGraph::DownstreamFirst() {
  // Each pass moves over the filters whose outputs feed nothing still pending. With source,
  // decoder and renderer added in that order, the first pass takes the renderer, the second the
  // decoder and the third the source.
  std::vector<IBaseFilter*> pending, order;
  for (Entry& e : filters_) pending.push_back(e.filter);
  while (!pending.empty()) {
    bool progressed = false;
    for (auto it = pending.begin(); it != pending.end();) {
      bool ready = true;
      auto pins = pins_of(*it);
      for (auto& p : pins) {
        if (p.second != PINDIR_OUTPUT) continue;
        IPin* peer = nullptr;
        if (FAILED(p.first->ConnectedTo(&peer)) || !peer) continue;
        IBaseFilter* down = owner_of(peer);
        peer->Release();
        // A downstream filter that is already ordered, or is not in the graph, does not hold this
        // one back.
        if (down && down != *it && std::find(pending.begin(), pending.end(), down) != pending.end()) ready = false;
      }
      release_pins(pins);
      if (ready) {
        order.push_back(*it);
        it = pending.erase(it);
        progressed = true;
      } else {
        ++it;
      }
    }
    // A cycle cannot be built through direct connections; stay safe anyway.
    if (!progressed) {
      // The rest is appended in adding order, so the loop ends and no filter is left out of a
      // state change.
      order.insert(order.end(), pending.begin(), pending.end());
      break;
    }
  }
  return order;
}

// A renderer has a connected input and either no outputs or the renderer flag. One without a
// connected input is excluded: it would have no stream to finish and would hold up the graph's
// completion.
bool CFilterGraph::IsRenderer(IBaseFilter* filter) {
  bool connected_input = false, has_output = false;
  auto pins = pins_of(filter);
  for (auto& p : pins) {
    if (p.second == PINDIR_OUTPUT) {
      has_output = true;
    } else {
      IPin* peer = nullptr;
      if (SUCCEEDED(p.first->ConnectedTo(&peer)) && peer) {
        connected_input = true;
        peer->Release();
      }
    }
  }
  release_pins(pins);
  if (!connected_input) return false;
  if (!has_output) return true;
  IAMFilterMiscFlags* flags = nullptr;
  bool flagged = false;
  if (SUCCEEDED(filter->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&flags)))) {
    flagged = (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0;
    flags->Release();
  }
  return flagged;
}

// Asks only renderers, from which seeking requests travel upstream. Adding order is kept, and it
// decides which one answers the queries.
std::vector<IMediaSeeking*> CFilterGraph::Seekers() {
  std::vector<IMediaSeeking*> list;
  for (Entry& e : filters_) {
    if (!IsRenderer(e.filter)) continue;
    IMediaSeeking* s = nullptr;
    if (SUCCEEDED(e.filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&s)))) list.push_back(s);
  }
  return list;
}

// ------------------------------------------------------------------- state

REFERENCE_TIME CFilterGraph::ClockNow() {
  // Times are in units of 100 ns: without a clock, 5 ms from now_ms becomes 50000.
  REFERENCE_TIME now = 0;
  if (clock_)
    clock_->GetTime(&now);
  else
    now = static_cast<REFERENCE_TIME>(platform::now_ms()) * 10000;
  return now;
}

void CFilterGraph::ResetCompletion() {
  // The renderers are collected before events_lock_ is taken, because IsRenderer calls into
  // filters, and one that called Notify meanwhile would block on that mutex.
  std::set<IBaseFilter*> renderers;
  for (Entry& e : filters_)
    if (IsRenderer(e.filter)) renderers.insert(e.filter);
  std::lock_guard<std::mutex> g(events_lock_);
  renderers_ = std::move(renderers);
  completed_.clear();
  complete_sent_ = false;
}

// S_FALSE means a filter is still waiting for data; it is remembered while the others are paused.
// A failure ends the walk with earlier filters left paused, so the caller must stop them.
HRESULT CFilterGraph::PauseFilters() {
  HRESULT result = S_OK;
  for (IBaseFilter* f : DownstreamFirst()) {
    HRESULT hr = f->Pause();
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) result = S_FALSE;
  }
  return result;
}

// The filters share one start time and so agree on where stream time zero lies.
HRESULT CFilterGraph::RunFilters(REFERENCE_TIME start) {
  for (IBaseFilter* f : DownstreamFirst()) {
    HRESULT hr = f->Run(start);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CFilterGraph::Run() {
  CAutoLock lock(&m_lock);
  if (state_ == State_Running) return S_OK;
  if (!clock_) {
    HRESULT hr = UseSystemClock();
    if (FAILED(hr)) return hr;
  }
  // A stopped graph is paused first, so that filters can prepare data before stream time starts to
  // run.
  if (state_ == State_Stopped) {
    ResetCompletion();
    HRESULT hr = PauseFilters();
    if (FAILED(hr)) {
      for (IBaseFilter* f : DownstreamFirst()) f->Stop();
      return hr;
    }
    state_ = State_Paused;
  }
  // Stream time continues where the pause left it.
  start_ = ClockNow() - paused_stream_time_;
  // With 3 s already played and the clock at 100 s, start_ is 97 s and filters carry on at stream
  // time 3 s.
  HRESULT hr = RunFilters(start_);
  if (FAILED(hr)) {
    for (IBaseFilter* f : DownstreamFirst()) f->Stop();
    state_ = State_Stopped;
    return hr;
  }
  state_ = State_Running;
  return S_OK;
}

HRESULT CFilterGraph::Run(REFERENCE_TIME start) {
  CAutoLock lock(&m_lock);
  HRESULT hr = Run();
  if (FAILED(hr)) return hr;
  // Zero accepts the start time chosen by Run(). Another value replaces it, and the filters are
  // run again with the caller's time.
  if (start != 0 && start != start_) {
    start_ = start;
    RunFilters(start_);
  }
  return hr;
}

HRESULT CFilterGraph::Pause() {
  CAutoLock lock(&m_lock);
  if (!clock_) {
    HRESULT hr = UseSystemClock();
    if (FAILED(hr)) return hr;
  }
  if (state_ == State_Stopped) ResetCompletion();
  // The elapsed time is read before the filters pause. A graph that is already paused keeps its
  // earlier value, or the length of the pause would count as playing time.
  if (state_ == State_Running) paused_stream_time_ = ClockNow() - start_;
  HRESULT hr = PauseFilters();
  if (FAILED(hr)) {
    for (IBaseFilter* f : DownstreamFirst()) f->Stop();
    state_ = State_Stopped;
    return hr;
  }
  state_ = State_Paused;
  // This may be S_FALSE: the graph counts as paused while a filter still waits for data, and
  // GetState can wait for the rest.
  return hr;
}

HRESULT CFilterGraph::Stop() {
  CAutoLock lock(&m_lock);
  HRESULT result = S_OK;
  // Renderers first: their waits end, so upstream threads can be stopped.
  for (IBaseFilter* f : DownstreamFirst()) {
    HRESULT hr = f->Stop();
    // A failure does not end the walk; the remaining filters are still stopped, and the first
    // error is reported.
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  state_ = State_Stopped;
  paused_stream_time_ = 0;
  position_base_ = 0;
  return result;
}

HRESULT CFilterGraph::StopWhenReady() {
  CAutoLock lock(&m_lock);
  OAFilterState s;
  if (state_ == State_Stopped) {
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  // Waits up to two seconds and ignores the outcome, so the graph stops even if it was not ready.
  // The LONG cast selects the OAFilterState overload.
  GetState(static_cast<LONG>(2000), &s);
  return Stop();
}

HRESULT CFilterGraph::GetState(DWORD ms_timeout, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  CAutoLock lock(&m_lock);
  *state = state_;
  if (state_ != State_Paused) return S_OK;
  // The filters share one deadline: with 2000 ms, if the first takes 1500, the next gets at most
  // 500. m_lock stays held during the wait.
  std::uint64_t deadline = ms_timeout == INFINITE ? 0 : platform::now_ms() + ms_timeout;
  for (Entry& e : filters_) {
    DWORD left = INFINITE;
    if (ms_timeout != INFINITE) {
      std::uint64_t now = platform::now_ms();
      left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    }
    FILTER_STATE fs;
    if (e.filter->GetState(left, &fs) == VFW_S_STATE_INTERMEDIATE) return VFW_S_STATE_INTERMEDIATE;
  }
  return S_OK;
}

HRESULT CFilterGraph::GetState(LONG ms_timeout, OAFilterState* state) {
  if (!state) return E_POINTER;
  FILTER_STATE fs;
  HRESULT hr = GetState(ms_timeout < 0 ? INFINITE : static_cast<DWORD>(ms_timeout), &fs);
  *state = fs;
  return hr;
}

HRESULT CFilterGraph::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_FilterGraph;
  return S_OK;
}

HRESULT CFilterGraph::SetSyncSource(IReferenceClock* clock) {
  CAutoLock lock(&m_lock);
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  // Adding before releasing keeps the clock alive when the current one is passed again. Null is
  // accepted, but the next Run or Pause from stopped then installs the system clock.
  if (clock) clock->AddRef();
  if (clock_) clock_->Release();
  clock_ = clock;
  for (Entry& e : filters_) e.filter->SetSyncSource(clock);
  return S_OK;
}

HRESULT CFilterGraph::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  CAutoLock lock(&m_lock);
  *clock = clock_;
  if (clock_) clock_->AddRef();
  return S_OK;
}
