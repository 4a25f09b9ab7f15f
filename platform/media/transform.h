// CTransformFilter: one input, one output; each input sample becomes one
// output sample through Transform, delivered on the upstream thread.
#pragma once

#include "platform/media/filter.h"
#include "platform/media/seeking.h"

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
 public:
  CTransformInputPin(LPCSTR object_name, CTransformFilter* filter, HRESULT* phr, LPCWSTR name);
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  // Refers to the pin's live type, which the next SetMediaType changes; copy it to keep it.
  const CMediaType& CurrentMediaType() const { return m_mt; }

 protected:
  // Not counted: the filter deletes its pins, so it outlives this pointer.
  CTransformFilter* m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
 public:
  CTransformOutputPin(LPCSTR object_name, CTransformFilter* filter, HRESULT* phr, LPCWSTR name);
  ~CTransformOutputPin() override;
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  const CMediaType& CurrentMediaType() const { return m_mt; }

 protected:
  CTransformFilter* m_pTransformFilter;
  // Null until IMediaSeeking is first asked for; deleted by the destructor.
  CPosPassThru* m_pPosition = nullptr;
};

// Base for filters that supply the pure virtual methods below; the other hooks accept by default.
class CTransformFilter : public CBaseFilter {
 public:
  CTransformFilter(LPCSTR name, LPUNKNOWN outer, REFCLSID clsid);
  ~CTransformFilter() override;

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT Stop() override;
  HRESULT Pause() override;

  // What the derived filter decides.
  virtual HRESULT Transform(IMediaSample* in, IMediaSample* out) = 0;
  // Any result but S_OK refuses the type, S_FALSE included.
  virtual HRESULT CheckInputType(const CMediaType* mt) = 0;
  // Called from both pins: a proposed output type is checked against the current input type, and a
  // proposed input type against the current output type if that pin is connected.
  virtual HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) = 0;
  virtual HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) = 0;
  // Asked only while the input is connected, so the offered types can be derived from its current
  // type.
  virtual HRESULT GetMediaType(int position, CMediaType* mt) = 0;
  // Called by Pause when leaving the stopped state, with both locks held and before the pins
  // become active.
  virtual HRESULT StartStreaming() { return S_OK; }
  // Called by Stop with both locks held, once both pins are inactive. Not called if either pin is
  // unconnected.
  virtual HRESULT StopStreaming() { return S_OK; }
  // Runs after the pin has stored the type; a failure is returned to the pin's caller.
  virtual HRESULT SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }
  virtual HRESULT CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }
  // The pins ignore the result, so a filter can't refuse a disconnection.
  virtual HRESULT BreakConnect(PIN_DIRECTION) { return S_OK; }
  virtual HRESULT CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }

  // The streaming path.
  virtual HRESULT Receive(IMediaSample* sample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

 protected:
  // An output buffer carrying the input's times and flags.
  HRESULT InitializeOutputSample(IMediaSample* in, IMediaSample** out);

  friend class CTransformInputPin;
  friend class CTransformOutputPin;
  // The base constructor gets this lock's address before the lock is built, so it may store the
  // address but not lock it.
  CCritSec m_csFilter;
  // Held while a sample is in work; never take m_csFilter while holding it, as Stop takes them the
  // other way round.
  CCritSec m_csReceive;
  CTransformInputPin* m_pInput = nullptr;
  CTransformOutputPin* m_pOutput = nullptr;
  BOOL m_bEOSDelivered = FALSE;
  // Set when Transform drops a sample; the next output sample reports the gap and clears it.
  BOOL m_bSampleSkipped = FALSE;
};
