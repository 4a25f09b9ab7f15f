// The graph manager's event queue and its seeking over the renderers.
#include "platform/media/filter_graph.h"

#include "platform/core/clock.h"

// ------------------------------------------------------------------- events

void CFilterGraph::QueueEvent(long code, LONG_PTR param1, LONG_PTR param2) {
  // The caller holds events_lock_. GetEvent resets the handle under the same lock, so a new event
  // cannot be left in the queue with the handle unsignalled.
  events_.push_back({code, param1, param2});
  SetEvent(event_handle_);
}

// Runs on the filter's thread and must not take m_lock: a Stop holding that lock may be waiting
// for this very thread.
HRESULT CFilterGraph::Notify(long code, LONG_PTR param1, LONG_PTR param2) {
  std::lock_guard<std::mutex> g(events_lock_);
  if (code == EC_COMPLETE && default_complete_) {
    // One EC_COMPLETE for the graph, once every renderer has finished.
    auto* sender = reinterpret_cast<IBaseFilter*>(param2);
    // The sender is matched by pointer, so it must pass the same IBaseFilter pointer that was
    // added to the graph. Completion from a filter outside the set is dropped.
    if (!renderers_.count(sender)) return S_OK;
    // The set ignores repeats. With two renderers, the first report gives 1 of 2 and queues
    // nothing, a repeat of it changes nothing, and the second renderer's report makes 2 of 2.
    completed_.insert(sender);
    if (!complete_sent_ && completed_.size() == renderers_.size()) {
      complete_sent_ = true;
      // The graph's own event carries success and no sender, since it stands for the renderers
      // together.
      QueueEvent(EC_COMPLETE, S_OK, 0);
    }
    return S_OK;
  }
  QueueEvent(code, param1, param2);
  return S_OK;
}

HRESULT CFilterGraph::GetEventHandle(OAEVENT* handle) {
  if (!handle) return E_POINTER;
  *handle = reinterpret_cast<OAEVENT>(event_handle_);
  return S_OK;
}

// Takes the oldest event. The queue is looked at before the deadline, so a timeout of zero still
// returns an event that is already waiting.
HRESULT CFilterGraph::GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long ms_timeout) {
  if (!code || !param1 || !param2) return E_POINTER;
  std::uint64_t deadline = ms_timeout < 0 ? 0 : platform::now_ms() + ms_timeout;
  // Loops because the handle wakes every waiting thread, and another may take the event first. The
  // lock is released before the wait, or Notify could not add anything.
  for (;;) {
    {
      std::lock_guard<std::mutex> g(events_lock_);
      if (!events_.empty()) {
        Event e = events_.front();
        events_.pop_front();
        // Reset only when the last event is gone; with two queued, the handle stays signalled for
        // the second.
        if (events_.empty()) ResetEvent(event_handle_);
        *code = e.code;
        *param1 = e.param1;
        *param2 = e.param2;
        return S_OK;
      }
    }
    DWORD left = INFINITE;
    if (ms_timeout >= 0) {
      std::uint64_t now = platform::now_ms();
      if (now >= deadline) break;
      left = static_cast<DWORD>(deadline - now);
    }
    if (WaitForSingleObject(event_handle_, left) == WAIT_TIMEOUT) break;
  }
  *code = 0;
  *param1 = *param2 = 0;
  // On a timeout the outputs are cleared and E_ABORT is returned.
  return E_ABORT;
}

// Takes events off the queue until one ends playback. Other events met on the way are discarded,
// so a client that needs them should call GetEvent itself.
HRESULT CFilterGraph::WaitForCompletion(long ms_timeout, long* code) {
  if (!code) return E_POINTER;
  std::uint64_t deadline = ms_timeout < 0 ? 0 : platform::now_ms() + ms_timeout;
  for (;;) {
    long left = -1;
    if (ms_timeout >= 0) {
      std::uint64_t now = platform::now_ms();
      // The remaining time shrinks across rounds: with 1000 ms and an unrelated event after 400,
      // the next wait is at most 600. At zero, events already queued are still examined.
      left = now >= deadline ? 0 : static_cast<long>(deadline - now);
    }
    LONG_PTR p1, p2;
    long c;
    if (FAILED(GetEvent(&c, &p1, &p2, left))) break;
    if (c == EC_COMPLETE || c == EC_ERRORABORT || c == EC_USERABORT) {
      *code = c;
      return S_OK;
    }
  }
  *code = 0;
  return E_ABORT;
}

HRESULT CFilterGraph::CancelDefaultHandling(long code) {
  if (code != EC_COMPLETE) return S_FALSE;
  std::lock_guard<std::mutex> g(events_lock_);
  // From here on the client sees a separate EC_COMPLETE from each renderer, with the filter's own
  // parameters.
  default_complete_ = false;
  return S_OK;
}

HRESULT CFilterGraph::RestoreDefaultHandling(long code) {
  if (code != EC_COMPLETE) return S_FALSE;
  std::lock_guard<std::mutex> g(events_lock_);
  default_complete_ = true;
  return S_OK;
}

HRESULT CFilterGraph::SetNotifyFlags(long flags) {
  notify_flags_ = flags;
  return S_OK;
}

HRESULT CFilterGraph::GetNotifyFlags(long* flags) {
  if (!flags) return E_POINTER;
  *flags = notify_flags_;
  return S_OK;
}

// ------------------------------------------------------------------ seeking

#define FIRST_SEEKER(call)                              \
  CAutoLock lock(&m_lock);                              \
  auto seekers = Seekers();                             \
  HRESULT hr = E_NOTIMPL;                               \
  for (IMediaSeeking * seeker_ : seekers) {             \
    if (FAILED(hr)) hr = seeker_->call;                 \
    seeker_->Release();                                 \
  }                                                     \
  return hr

// FIRST_SEEKER asks the renderers in adding order until one call succeeds, then skips the others
// but still releases them. If none succeeds the last error is returned, or E_NOTIMPL when no
// renderer can seek.
HRESULT CFilterGraph::GetCapabilities(DWORD* caps) { FIRST_SEEKER(GetCapabilities(caps)); }
HRESULT CFilterGraph::CheckCapabilities(DWORD* caps) { FIRST_SEEKER(CheckCapabilities(caps)); }
// Media time, in 100 ns units, is the one format the graph speaks; the other format methods follow
// from this.
HRESULT CFilterGraph::IsFormatSupported(const GUID* f) {
  if (!f) return E_POINTER;
  return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}
HRESULT CFilterGraph::QueryPreferredFormat(GUID* f) {
  if (!f) return E_POINTER;
  *f = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}
HRESULT CFilterGraph::GetTimeFormat(GUID* f) { return QueryPreferredFormat(f); }
HRESULT CFilterGraph::IsUsingTimeFormat(const GUID* f) { return IsFormatSupported(f); }
HRESULT CFilterGraph::SetTimeFormat(const GUID* f) {
  if (!f) return E_POINTER;
  return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}
HRESULT CFilterGraph::GetDuration(LONGLONG* d) { FIRST_SEEKER(GetDuration(d)); }
HRESULT CFilterGraph::GetStopPosition(LONGLONG* s) { FIRST_SEEKER(GetStopPosition(s)); }
HRESULT CFilterGraph::GetAvailable(LONGLONG* e, LONGLONG* l) { FIRST_SEEKER(GetAvailable(e, l)); }
HRESULT CFilterGraph::GetPreroll(LONGLONG* p) { FIRST_SEEKER(GetPreroll(p)); }
HRESULT CFilterGraph::ConvertTimeFormat(LONGLONG* target, const GUID* tf, LONGLONG source, const GUID* sf) {
  if (!target) return E_POINTER;
  // A null format stands for the current one, which is media time, so the value is copied
  // unchanged.
  if ((tf && *tf != TIME_FORMAT_MEDIA_TIME) || (sf && *sf != TIME_FORMAT_MEDIA_TIME)) return E_INVALIDARG;
  *target = source;
  return S_OK;
}

// Computed from the clock without asking a filter. With a base of 60 s, 4 s of stream time and a
// rate of 1.5, the position is 66 s. When stopped, the stream part is zero and the base alone is
// returned.
HRESULT CFilterGraph::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  CAutoLock lock(&m_lock);
  REFERENCE_TIME stream = 0;
  if (state_ == State_Running)
    stream = ClockNow() - start_;
  else if (state_ == State_Paused)
    stream = paused_stream_time_;
  *current = position_base_ + static_cast<REFERENCE_TIME>(static_cast<double>(stream) * rate_);
  return S_OK;
}

// Either pointer may be null to skip that value. The current position is already written if
// reading the stop position fails.
HRESULT CFilterGraph::GetPositions(LONGLONG* current, LONGLONG* stop) {
  if (current) {
    HRESULT hr = GetCurrentPosition(current);
    if (FAILED(hr)) return hr;
  }
  if (stop) {
    HRESULT hr = GetStopPosition(stop);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CFilterGraph::SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) {
  CAutoLock lock(&m_lock);
  // Zero here means the current position is not to change; the pointer is then not required.
  DWORD cur_pos = current_flags & AM_SEEKING_PositioningBitsMask;
  if (cur_pos && !current) return E_POINTER;
  if ((stop_flags & AM_SEEKING_PositioningBitsMask) && !stop) return E_POINTER;
  // Remembered here because PauseFilters does not change state_, and the filters must be run again
  // afterwards.
  bool was_running = state_ == State_Running;
  // A running graph seeks paused, then runs the new segment from time 0.
  if (was_running) PauseFilters();
  auto seekers = Seekers();
  HRESULT result = E_NOTIMPL;
  LONGLONG new_current = current ? *current : 0;
  for (IMediaSeeking* s : seekers) {
    // Each renderer gets fresh copies, since SetPositions may write back through its pointers and
    // alter what the next one receives.
    LONGLONG c = current ? *current : 0, e = stop ? *stop : 0;
    HRESULT hr = s->SetPositions(current ? &c : nullptr, current_flags, stop ? &e : nullptr, stop_flags);
    if (SUCCEEDED(hr)) {
      result = S_OK;
      // Reads back where the seek landed, which can differ from the request. With several
      // renderers, the last that succeeds decides.
      if (cur_pos) s->GetPositions(&new_current, nullptr);
    } else if (FAILED(result) && hr != E_NOTIMPL) {
      // One success makes the whole call succeed. Otherwise a real error is preferred over
      // E_NOTIMPL.
      result = hr;
    }
    s->Release();
  }
  if (SUCCEEDED(result) && cur_pos) {
    position_base_ = new_current;
    // Stream time restarts at zero for the new position: after a seek to 60 s, base 60 s plus
    // stream time 0 gives 60 s.
    paused_stream_time_ = 0;
    if (current && (current_flags & AM_SEEKING_ReturnTime)) *current = new_current;
    // Renderers that had finished must finish again after the seek, or the graph would send no
    // second completion. A stopped graph does this when it leaves the stopped state.
    if (state_ != State_Stopped) ResetCompletion();
  }
  if (was_running) {
    start_ = ClockNow() - paused_stream_time_;
    RunFilters(start_);
  }
  return result;
}

HRESULT CFilterGraph::SetRate(double rate) {
  // Zero is refused because the position would then stand still while the graph runs.
  if (rate == 0) return E_INVALIDARG;
  CAutoLock lock(&m_lock);
  auto seekers = Seekers();
  HRESULT result = E_NOTIMPL;
  for (IMediaSeeking* s : seekers) {
    HRESULT hr = s->SetRate(rate);
    if (SUCCEEDED(hr)) result = S_OK;
    s->Release();
  }
  // The rate is kept only if at least one renderer took it, so the computed position follows what
  // is being played.
  if (SUCCEEDED(result)) rate_ = rate;
  return result;
}

HRESULT CFilterGraph::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  CAutoLock lock(&m_lock);
  *rate = rate_;
  return S_OK;
}
