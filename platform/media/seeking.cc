/*
 * Answers IMediaSeeking calls in two ways. CSourceSeeking keeps start, stop, duration and rate
 * itself, in media time only, under a lock its creator supplies. Setters store the new values
 * under that lock, release it, then call the derived class's change hook, which has to put the
 * values into effect. CPosPassThru keeps no positions: each call finds the pin connected to its
 * input pin, asks it for IMediaSeeking, forwards the arguments and returns the peer's result. A
 * seek made at a renderer can so climb the graph until an object answers it itself.
 */
#include "platform/media/seeking.h"

namespace {

// Largest signed 64-bit value. Duration and stop begin here, so a source that sets neither has no
// practical end; adding a positive offset to it would overflow.
constexpr REFERENCE_TIME kMaxTime = 0x7FFFFFFFFFFFFFFFLL;

// A null format yields false, so callers for which null has a meaning must test it first, as
// ConvertTimeFormat does.
bool is_media_time(const GUID* format) { return format && *format == TIME_FORMAT_MEDIA_TIME; }

}  // namespace

// ------------------------------------------------------------- CSourceSeeking

CSourceSeeking::CSourceSeeking(LPCSTR name, LPUNKNOWN outer, HRESULT* phr, CCritSec* lock)
    : CUnknown(name, outer, phr),
      m_rtDuration(kMaxTime),
      m_rtStop(kMaxTime),
      m_dwSeekingCaps(AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanSeekAbsolute |
                      AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration),
      m_pLock(lock) {}

// The cast selects the IMediaSeeking base, since with two bases the object's address alone does
// not say which interface is meant. Other ids fall to CUnknown.
HRESULT CSourceSeeking::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSourceSeeking::GetCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  *caps = m_dwSeekingCaps;
  return S_OK;
}

// Reduces the caller's mask to the supported bits and grades the match. Asking for CanSeekAbsolute
// and CanGetCurrentPos with the default caps leaves only CanSeekAbsolute and returns S_FALSE;
// asking for CanGetCurrentPos alone leaves 0 and returns E_FAIL. An empty request counts as fully
// met.
HRESULT CSourceSeeking::CheckCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  DWORD wanted = *caps;
  *caps &= m_dwSeekingCaps;
  if (*caps == wanted) return S_OK;
  return *caps ? S_FALSE : E_FAIL;
}

HRESULT CSourceSeeking::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  return is_media_time(format) ? S_OK : S_FALSE;
}

HRESULT CSourceSeeking::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

// Only one format is ever accepted, so the preferred format is also the current one.
HRESULT CSourceSeeking::GetTimeFormat(GUID* format) { return QueryPreferredFormat(format); }

HRESULT CSourceSeeking::IsUsingTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return is_media_time(format) ? S_OK : S_FALSE;
}

// Nothing is stored, because media time is the only choice. Another format is an error here,
// whereas the query methods answer it with S_FALSE.
HRESULT CSourceSeeking::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return is_media_time(format) ? S_OK : E_INVALIDARG;
}

HRESULT CSourceSeeking::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  CAutoLock lock(m_pLock);
  *duration = m_rtDuration;
  return S_OK;
}

HRESULT CSourceSeeking::GetStopPosition(LONGLONG* stop) {
  if (!stop) return E_POINTER;
  CAutoLock lock(m_pLock);
  *stop = m_rtStop;
  return S_OK;
}

HRESULT CSourceSeeking::GetCurrentPosition(LONGLONG*) {
  // The position in play is known downstream, not here.
  return E_NOTIMPL;
}

HRESULT CSourceSeeking::ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                                          const GUID* source_format) {
  if (!target) return E_POINTER;
  // A null format stands for the current one, which is media time, so the only conversion accepted
  // is a plain copy.
  if ((target_format && !is_media_time(target_format)) || (source_format && !is_media_time(source_format)))
    return E_INVALIDARG;
  *target = source;
  return S_OK;
}

// Works out both new positions in locals, commits them together, then runs the hooks. The order
// matters: a rejected start leaves both members untouched, but a hook that fails does not roll
// them back.
HRESULT CSourceSeeking::SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) {
  // The mask strips modifier flags such as AM_SEEKING_ReturnTime, leaving a mode that can be
  // compared directly. Zero means no positioning, and that end's pointer may then be null.
  DWORD cur_pos = current_flags & AM_SEEKING_PositioningBitsMask;
  DWORD stop_pos = stop_flags & AM_SEEKING_PositioningBitsMask;
  if (cur_pos && !current) return E_POINTER;
  if (stop_pos && !stop) return E_POINTER;
  // An incremental value is measured from the start, so it makes sense for the stop only.
  if (cur_pos == AM_SEEKING_IncrementalPositioning) return E_INVALIDARG;
  {
    CAutoLock lock(m_pLock);
    REFERENCE_TIME new_start = m_rtStart;
    REFERENCE_TIME new_stop = m_rtStop;
    if (cur_pos == AM_SEEKING_AbsolutePositioning) new_start = *current;
    if (cur_pos == AM_SEEKING_RelativePositioning) new_start += *current;
    if (stop_pos == AM_SEEKING_AbsolutePositioning) new_stop = *stop;
    if (stop_pos == AM_SEEKING_RelativePositioning) new_stop += *stop;
    // Uses the start being set by this same call, not the old one: an absolute start of 20,000,000
    // with an incremental stop of 30,000,000 gives a stop of 50,000,000.
    if (stop_pos == AM_SEEKING_IncrementalPositioning) new_stop = new_start + *stop;
    if (new_start < 0) return E_INVALIDARG;
    if (cur_pos) m_rtStart = new_start;
    if (stop_pos) m_rtStop = new_stop;
    // Hands back the resolved absolute time, so a relative move of 5,000,000 from 10,000,000
    // returns 15,000,000. This happens before the hooks, so changes they make are not reflected.
    if (cur_pos && (current_flags & AM_SEEKING_ReturnTime)) *current = m_rtStart;
    if (stop_pos && (stop_flags & AM_SEEKING_ReturnTime)) *stop = m_rtStop;
  }
  // The hooks run outside our lock: they restart the streaming thread.
  if (cur_pos) {
    // A failure here skips ChangeStop, even though a new stop may already be stored. When both
    // ends move, both hooks run, start first.
    HRESULT hr = ChangeStart();
    if (FAILED(hr)) return hr;
  }
  if (stop_pos) return ChangeStop();
  return S_OK;
}

// Either pointer may be null. One lock covers both reads, so the pair never mixes two seeks.
HRESULT CSourceSeeking::GetPositions(LONGLONG* current, LONGLONG* stop) {
  CAutoLock lock(m_pLock);
  if (current) *current = m_rtStart;
  if (stop) *stop = m_rtStop;
  return S_OK;
}

HRESULT CSourceSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  CAutoLock lock(m_pLock);
  if (earliest) *earliest = 0;
  if (latest) *latest = m_rtDuration;
  return S_OK;
}

HRESULT CSourceSeeking::SetRate(double rate) {
  {
    // The scope ends before ChangeRate so that the hook runs unlocked; the new rate stays stored
    // even if the hook fails.
    CAutoLock lock(m_pLock);
    m_dRateSeeking = rate;
  }
  return ChangeRate();
}

HRESULT CSourceSeeking::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  CAutoLock lock(m_pLock);
  *rate = m_dRateSeeking;
  return S_OK;
}

HRESULT CSourceSeeking::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

// --------------------------------------------------------------- CPosPassThru

CPosPassThru::CPosPassThru(LPCSTR name, LPUNKNOWN outer, HRESULT* phr, IPin* input)
    : CUnknown(name, outer, phr), m_pPin(input) {}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// On success the caller owns one reference and must release it. An unconnected pin and a peer
// without seeking both give E_NOTIMPL.
HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** seeking) {
  *seeking = nullptr;
  IPin* peer = nullptr;
  HRESULT hr = m_pPin->ConnectedTo(&peer);
  if (FAILED(hr)) return E_NOTIMPL;
  hr = peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking));
  // The interface just obtained holds its own reference, so the pin pointer can go.
  peer->Release();
  return FAILED(hr) ? E_NOTIMPL : S_OK;
}

// Forms a whole method body: it declares peer and hr and returns, so nothing may follow it and no
// parameter may use those names. The result is saved before the peer is released.
#define PASS_THROUGH(call)                    \
  IMediaSeeking* peer = nullptr;              \
  HRESULT hr = GetPeerSeeking(&peer);         \
  if (FAILED(hr)) return hr;                  \
  hr = peer->call;                            \
  peer->Release();                            \
  return hr

HRESULT CPosPassThru::GetCapabilities(DWORD* caps) { PASS_THROUGH(GetCapabilities(caps)); }
HRESULT CPosPassThru::CheckCapabilities(DWORD* caps) { PASS_THROUGH(CheckCapabilities(caps)); }
HRESULT CPosPassThru::IsFormatSupported(const GUID* f) { PASS_THROUGH(IsFormatSupported(f)); }
HRESULT CPosPassThru::QueryPreferredFormat(GUID* f) { PASS_THROUGH(QueryPreferredFormat(f)); }
HRESULT CPosPassThru::GetTimeFormat(GUID* f) { PASS_THROUGH(GetTimeFormat(f)); }
HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* f) { PASS_THROUGH(IsUsingTimeFormat(f)); }
HRESULT CPosPassThru::SetTimeFormat(const GUID* f) { PASS_THROUGH(SetTimeFormat(f)); }
HRESULT CPosPassThru::GetDuration(LONGLONG* d) { PASS_THROUGH(GetDuration(d)); }
HRESULT CPosPassThru::GetStopPosition(LONGLONG* s) { PASS_THROUGH(GetStopPosition(s)); }
HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* c) { PASS_THROUGH(GetCurrentPosition(c)); }
HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s, const GUID* sf) {
  PASS_THROUGH(ConvertTimeFormat(t, tf, s, sf));
}
HRESULT CPosPassThru::SetPositions(LONGLONG* c, DWORD cf, LONGLONG* s, DWORD sf) {
  PASS_THROUGH(SetPositions(c, cf, s, sf));
}
HRESULT CPosPassThru::GetPositions(LONGLONG* c, LONGLONG* s) { PASS_THROUGH(GetPositions(c, s)); }
HRESULT CPosPassThru::GetAvailable(LONGLONG* e, LONGLONG* l) { PASS_THROUGH(GetAvailable(e, l)); }
HRESULT CPosPassThru::SetRate(double r) { PASS_THROUGH(SetRate(r)); }
HRESULT CPosPassThru::GetRate(double* r) { PASS_THROUGH(GetRate(r)); }
HRESULT CPosPassThru::GetPreroll(LONGLONG* p) { PASS_THROUGH(GetPreroll(p)); }
