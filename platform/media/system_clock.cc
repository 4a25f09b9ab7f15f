/*
 * Serves the reference clock interface from the platform clock, and lets other queries fall
 * through to CUnknown.
 */
#include "platform/media/system_clock.h"

#include "platform/core/clock.h"

CSystemClock::CSystemClock(LPUNKNOWN outer, HRESULT* phr) : CUnknown("System clock", outer, phr) {}

HRESULT CSystemClock::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSystemClock::CreateInstance(LPUNKNOWN outer, REFIID riid, void** ppv) {
  HRESULT hr = S_OK;
  auto* clock = new CSystemClock(outer, &hr);
  // Holds the object through the query: the release below destroys it if no interface was handed
  // out.
  clock->NonDelegatingAddRef();
  hr = clock->NonDelegatingQueryInterface(riid, ppv);
  clock->NonDelegatingRelease();
  return hr;
}

HRESULT CSystemClock::GetTime(REFERENCE_TIME* time) {
  if (!time) return E_POINTER;
  *time = static_cast<REFERENCE_TIME>(platform::now_ms()) * 10000;
  return S_OK;
}
