// Seeking: CSourceSeeking for source pins (positions and rate with change
// hooks) and CPosPassThru, which hands a filter's seeking upstream.
#pragma once

#include "platform/media/unknown.h"

// Base for an object that owns its positions. A derived class supplies the three hooks and sets
// the duration; the base validates and stores requests. The constructor is protected because the
// hooks are pure virtual.
class CSourceSeeking : public IMediaSeeking, public CUnknown {
 public:
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Reads m_dwSeekingCaps without the lock, as CheckCapabilities does, so the caps should be
  // settled before other threads can call in.
  HRESULT GetCapabilities(DWORD* caps) override;
  HRESULT CheckCapabilities(DWORD* caps) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                            const GUID* source_format) override;
  HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

 protected:
  CSourceSeeking(LPCSTR name, LPUNKNOWN outer, HRESULT* phr, CCritSec* lock);

  // The hooks run on the seeking caller's thread after the new values are stored and with m_pLock
  // released by the setter. A hook may therefore call CSourceStream::RestartStream, which waits
  // for the streaming thread; holding the lock there could deadlock with a thread that needs it to
  // read the new start.
  virtual HRESULT ChangeStart() = 0;
  virtual HRESULT ChangeStop() = 0;
  virtual HRESULT ChangeRate() = 0;

  // Positions are in REFERENCE_TIME units of 100 ns, so one second is 10,000,000. Take m_pLock to
  // read or write them, since seeks arrive on other threads.
  REFERENCE_TIME m_rtDuration;
  REFERENCE_TIME m_rtStart = 0;
  REFERENCE_TIME m_rtStop;
  double m_dRateSeeking = 1.0;
  DWORD m_dwSeekingCaps;
  // Borrowed, never deleted here: it must be valid and outlive this object.
  CCritSec* m_pLock;
};

// Holds no position or lock of its own, and looks up the peer afresh on each call, so reconnecting
// the input pin needs no update here.
class CPosPassThru : public IMediaSeeking, public CUnknown {
 public:
  CPosPassThru(LPCSTR name, LPUNKNOWN outer, HRESULT* phr, IPin* input);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT GetCapabilities(DWORD* caps) override;
  HRESULT CheckCapabilities(DWORD* caps) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                            const GUID* source_format) override;
  HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

 protected:
  // The seeking interface of the pin upstream of ours, with a reference.
  HRESULT GetPeerSeeking(IMediaSeeking** seeking);
  IPin* m_pPin;  // our own input pin, not counted
};
