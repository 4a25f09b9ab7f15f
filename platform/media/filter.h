// CBaseFilter and the pin bases (CBasePin, CBaseOutputPin, CBaseInputPin)
// with their enumerators. State changes are synchronous: Stop, Pause and Run
// return when every pin has changed state.
#pragma once

#include <mutex>
#include <string>

#include "platform/media/allocator.h"
#include "platform/media/media_type.h"

// Holds the shared part of a filter and its pins: the filter keeps state, clock and graph links,
// and the pins keep the connection, media type and buffer pool. Connecting runs through the
// virtual hooks of CBasePin, which derived pins override to accept types and choose an allocator.
// The filter then calls Active, Run and Inactive on connected pins as its state changes. While
// streaming, an output pin gets a buffer, and Deliver passes it to the peer's Receive. Pins point
// back to their filter and share its lifetime.
class CBasePin;

// A derived filter supplies at least GetPinCount and GetPin; the rest has a default.
class CBaseFilter : public CUnknown, public IBaseFilter, public IAMFilterMiscFlags {
 public:
  // The lock is borrowed, not owned. It is usually a member of the derived filter and must outlive
  // every call that takes it.
  CBaseFilter(LPCSTR name, LPUNKNOWN outer, CCritSec* lock, REFCLSID clsid, HRESULT* phr = nullptr);
  ~CBaseFilter() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(DWORD ms_timeout, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;
  HRESULT EnumPins(IEnumPins** pins) override;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT QueryVendorInfo(LPWSTR* info) override;
  // No flags: the filter claims to be neither a source nor a renderer. Override it in filters that
  // are.
  ULONG GetMiscFlags() override { return 0; }

  // The base class calls this and GetPin with the state lock held, and asks again on each turn of
  // its loops, so both should be quick.
  virtual int GetPinCount() = 0;
  // n runs from 0 to GetPinCount() - 1. The pointer carries no reference, so callers that pass it
  // on add one; a null is skipped.
  virtual CBasePin* GetPin(int n) = 0;

  // Posts an event to the graph (IMediaEventSink), when the filter is in one.
  HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);
  // True when paused as well as when running.
  BOOL IsActive();
  BOOL IsStopped();
  // Borrowed: null outside a graph, and a caller that keeps it must add a reference.
  IFilterGraph* GetFilterGraph() { return m_pGraph; }
  // Bumps the pin version so enumerators see added or removed pins.
  void IncrementPinVersion() { ++m_PinVersion; }
  int GetPinVersion() const { return m_PinVersion; }
  // Whoever takes this lock holds up Stop, Pause and Run, so a streaming thread must not wait for
  // it while Stop waits for that thread.
  CCritSec* pStateLock() { return m_pLock; }

 protected:
  // Read by streaming threads without the state lock.
  std::atomic<FILTER_STATE> m_State{State_Stopped};
  IReferenceClock* m_pClock = nullptr;  // guarded by m_ClockLock
  std::mutex m_ClockLock;
  // The clock time given to the last Run; adding a sample's stream time to it gives the time the
  // sample is due.
  REFERENCE_TIME m_tStart = 0;
  CLSID m_clsid;
  // Not owned, so the destructor leaves it alone.
  CCritSec* m_pLock;
  std::wstring m_pName;
  IFilterGraph* m_pGraph = nullptr;  // not counted: the graph owns the filter
  // Not counted, and looked up again on each JoinFilterGraph; null when the graph offers no event
  // sink.
  IMediaEventSink* m_pSink = nullptr;
  std::atomic<int> m_PinVersion{1};
};

// One end of a connection. CheckMediaType and the two flush calls have no default, so a derived
// pin has to provide them.
class CBasePin : public CUnknown, public IPin {
 public:
  CBasePin(LPCSTR object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, PIN_DIRECTION dir);
  ~CBasePin() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // Pins live as long as their filter: counting goes to the filter.
  ULONG NonDelegatingAddRef() override;
  // Releasing a pin can therefore destroy the filter and the pin with it; do not touch either
  // after giving up the last reference.
  ULONG NonDelegatingRelease() override;

  HRESULT Connect(IPin* receive_pin, const AM_MEDIA_TYPE* mt) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PIN_DIRECTION* dir) override;
  HRESULT QueryId(LPWSTR* id) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
  // By DirectShow convention E_NOTIMPL means that each input pin is taken to feed each output pin.
  HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT EndOfStream() override { return S_OK; }
  // Pure again because the right answer depends on the direction: CBaseOutputPin refuses flushes
  // and CBaseInputPin handles them.
  HRESULT BeginFlush() override = 0;
  HRESULT EndFlush() override = 0;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // Hooks of the connection protocol.
  virtual HRESULT CheckMediaType(const CMediaType* mt) = 0;
  virtual HRESULT SetMediaType(const CMediaType* mt);
  virtual HRESULT GetMediaType(int position, CMediaType* mt);
  virtual HRESULT CheckConnect(IPin* pin);
  virtual HRESULT BreakConnect();
  virtual HRESULT CompleteConnect(IPin* receive_pin);
  // Called by CBaseFilter::Pause when leaving the stopped state, under the filter's lock and only
  // for connected pins. A failure ends the pause.
  virtual HRESULT Active() { return S_OK; }
  // Called by CBaseFilter::Stop. A failure is reported, but the filter still becomes stopped.
  virtual HRESULT Inactive() { return S_OK; }
  // Called after Active when the filter starts running, with the clock time for stream time 0.
  virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }

  // The filter skips pins for which this is false, so an unconnected pin gets none of the state
  // calls.
  BOOL IsConnected() const { return m_Connected != nullptr; }
  // Borrowed from the connection; add a reference to keep it past a disconnect.
  IPin* GetConnected() const { return m_Connected; }
  BOOL IsStopped() const { return m_pFilter->IsStopped(); }
  // The name is also the id that CBaseFilter::FindPin compares, so it should be unique within the
  // filter.
  LPCWSTR Name() const { return m_pName.c_str(); }
  int GetMediaTypeVersion() const { return m_TypeVersion; }
  // A reference to the pin's own member, so copy it if the pin may reconnect while it is in use.
  const CMediaType& CurrentMediaType() const { return m_mt; }
  REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
  REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
  double CurrentRate() const { return m_dRate; }

 protected:
  HRESULT DisconnectInternal();
  HRESULT AttemptConnection(IPin* receive_pin, const CMediaType* mt);
  HRESULT TryMediaTypes(IPin* receive_pin, const CMediaType* partial, IEnumMediaTypes* types);
  HRESULT AgreeMediaType(IPin* receive_pin, const CMediaType* mt);

  std::wstring m_pName;
  IPin* m_Connected = nullptr;  // counted
  PIN_DIRECTION m_dir;
  CCritSec* m_pLock;
  // Not counted: a counted pointer would keep the filter alive through its own pins.
  CBaseFilter* m_pFilter;
  CMediaType m_mt;
  REFERENCE_TIME m_tStart = 0;
  // The largest 64-bit value, so the segment has no end until one is set.
  REFERENCE_TIME m_tStop = 0x7FFFFFFFFFFFFFFFLL;
  double m_dRate = 1.0;
  int m_TypeVersion = 1;
};

// The sending end. It holds the allocator and the peer's IMemInputPin, both of which streaming
// needs.
class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(LPCSTR object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);

  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  // End of stream and flushes flow downstream, so they do not arrive at an output pin;
  // DeliverEndOfStream and its companions send them to the peer.
  HRESULT EndOfStream() override { return E_UNEXPECTED; }
  HRESULT BeginFlush() override { return E_UNEXPECTED; }
  HRESULT EndFlush() override { return E_UNEXPECTED; }

  virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** alloc);
  // Has no default, since only the derived pin knows how large its samples are and how many it
  // needs.
  virtual HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) = 0;
  virtual HRESULT InitAllocator(IMemAllocator** alloc);
  // May wait for a free buffer, so do not call it with a lock that the receiver needs to release
  // its samples.
  virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags);
  virtual HRESULT Deliver(IMediaSample* sample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  // Borrowed; the pin keeps the reference.
  IMemAllocator* Allocator() const { return m_pAllocator; }

 protected:
  IMemAllocator* m_pAllocator = nullptr;  // counted
  IMemInputPin* m_pInputPin = nullptr;    // counted
};

// The receiving end. IPin and IMemInputPin each bring in an IUnknown, so one object carries two.
class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(LPCSTR object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);
  ~CBaseInputPin() override;
  // These three override both copies of IUnknown and send them to the owner, so a reference taken
  // through either interface reaches the same count.
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return GetOwner()->AddRef(); }
  ULONG Release() override { return GetOwner()->Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL read_only) override;
  // E_NOTIMPL tells the output pin that there are no special wishes for buffer size, count or
  // alignment.
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
  // Answers that Receive may block, the careful choice: a sender then knows not to rely on a quick
  // return.
  HRESULT ReceiveCanBlock() override { return S_OK; }

  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT BreakConnect() override;
  HRESULT Inactive() override;
  BOOL IsFlushing() const { return m_bFlushing; }
  // The pool this pin was given, not counted.
  IMemAllocator* PeekAllocator() const { return m_pAllocator; }
  // When true, the buffers are shared with others and must be copied before they are changed.
  BOOL IsReadOnly() const { return m_bReadOnly; }
  // Whether a sample may be taken now: S_OK, S_FALSE while flushing,
  // VFW_E_WRONG_STATE when stopped, VFW_E_RUNTIME_ERROR after an error.
  virtual HRESULT CheckStreaming();

 protected:
  IMemAllocator* m_pAllocator = nullptr;  // counted
  // Atomic because a flush is set from one thread while the streaming thread tests it.
  std::atomic<BOOL> m_bFlushing{FALSE};
  BOOL m_bReadOnly = FALSE;
  // Atomic for the same reason; once set, CheckStreaming reports VFW_E_RUNTIME_ERROR.
  std::atomic<BOOL> m_bRunTimeError{FALSE};
};
