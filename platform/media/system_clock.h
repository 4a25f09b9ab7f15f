// The system reference clock: the layer's clock in 100 ns units, so tests
// that install platform::TestClock drive the graph's time too.
#pragma once

#include "platform/media/unknown.h"

class CSystemClock : public CUnknown, public IReferenceClock {
 public:
  CSystemClock(LPUNKNOWN outer, HRESULT* phr);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  static HRESULT CreateInstance(LPUNKNOWN outer, REFIID riid, void** ppv);

  HRESULT GetTime(REFERENCE_TIME* time) override;
  // Advise notifications are not offered: renderers wait on the layer's
  // clock themselves.
  HRESULT AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HANDLE, DWORD_PTR*) override { return E_NOTIMPL; }
  HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HANDLE, DWORD_PTR*) override { return E_NOTIMPL; }
  HRESULT Unadvise(DWORD_PTR) override { return E_NOTIMPL; }
};
