// The filter graph manager: holds filters, connects pins directly, changes
// state synchronously (downstream filters first), queues graph events
// behind a waitable handle, and routes seeking, audio and video interfaces
// to the filters that offer them.
#pragma once

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/media/unknown.h"

// Two locks divide the state: m_lock covers the filter list, clock and times, while events_lock_
// covers the event queue and the completion sets. Code that needs both takes m_lock first. Notify
// takes only events_lock_, so a filter can report an event while another thread holds m_lock and
// waits for that filter.
class CFilterGraph : public CUnknown,
                     public IGraphBuilder,
                     public IMediaControl,
                     public IMediaEventEx,
                     public IMediaEventSink,
                     public IMediaFilter,
                     public IMediaSeeking {
 public:
  CFilterGraph(LPUNKNOWN outer, HRESULT* phr);
  ~CFilterGraph() override;
  // Aggregation is refused, so outer must be null. On success the caller holds the only reference.
  static HRESULT CreateInstance(LPUNKNOWN outer, REFIID riid, void** ppv);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IFilterGraph / IGraphBuilder
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  HRESULT RemoveFilter(IBaseFilter* filter) override;
  HRESULT EnumFilters(IEnumFilters** filters) override;
  HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
  HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override;
  HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT Disconnect(IPin* pin) override;
  HRESULT SetDefaultSyncSource() override;
  HRESULT Connect(IPin* out, IPin* in) override;
  HRESULT Render(IPin*) override { return E_NOTIMPL; }
  HRESULT RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT SetLogFile(DWORD_PTR) override { return S_OK; }
  HRESULT Abort() override { return S_OK; }
  HRESULT ShouldOperationContinue() override { return S_OK; }

  // IMediaControl (Stop and Pause also serve IMediaFilter)
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  // A negative timeout waits without limit, like INFINITE in the DWORD overload.
  HRESULT GetState(LONG ms_timeout, OAFilterState* state) override;
  HRESULT StopWhenReady() override;

  // IMediaFilter
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(DWORD ms_timeout, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;

  // IMediaEvent / IMediaEventEx
  HRESULT GetEventHandle(OAEVENT* handle) override;
  // A negative timeout waits without limit, and zero only looks at the queue.
  HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long ms_timeout) override;
  HRESULT WaitForCompletion(long ms_timeout, long* code) override;
  HRESULT CancelDefaultHandling(long code) override;
  HRESULT RestoreDefaultHandling(long code) override;
  HRESULT FreeEventParams(long, LONG_PTR, LONG_PTR) override { return S_OK; }
  HRESULT SetNotifyWindow(OAHWND, long, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT SetNotifyFlags(long flags) override;
  HRESULT GetNotifyFlags(long* flags) override;

  // IMediaEventSink: called by filters on any thread.
  HRESULT Notify(long code, LONG_PTR param1, LONG_PTR param2) override;

  // IMediaSeeking, over the renderers.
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

 private:
  // AddFilter takes the reference; RemoveFilter or the destructor gives it back. The name is the
  // one after numbering, which may differ from the one requested.
  struct Entry {
    IBaseFilter* filter;  // counted
    std::wstring name;
  };
  // The parameters are stored as plain numbers; queuing takes no reference on anything they point
  // to.
  struct Event {
    long code;
    LONG_PTR param1, param2;
  };

  // Filters ordered so every filter comes before the filters upstream of it.
  std::vector<IBaseFilter*> DownstreamFirst();
  std::vector<IMediaSeeking*> Seekers();  // counted; the caller releases
  bool IsRenderer(IBaseFilter* filter);
  bool InGraph(IBaseFilter* filter);
  bool PinInGraph(IPin* pin);
  void DisconnectAll(IBaseFilter* filter);
  // PauseFilters and RunFilters leave state_ alone; callers set it once they know the result.
  HRESULT PauseFilters();
  HRESULT RunFilters(REFERENCE_TIME start);
  REFERENCE_TIME ClockNow();
  HRESULT UseSystemClock();  // under m_lock, in any state
  // Call under m_lock but without events_lock_, which it takes itself and which is not recursive.
  void ResetCompletion();
  // Call with events_lock_ held, so that the queue and its handle change together.
  void QueueEvent(long code, LONG_PTR param1, LONG_PTR param2);
  HRESULT RouteInterface(REFIID riid, void** ppv);

  CCritSec m_lock;  // graph operations; never taken on streaming threads
  // Kept in adding order, which decides the filter that answers a routed interface.
  std::vector<Entry> filters_;
  // The state the graph has been put in; after a pause, single filters may still be getting ready.
  FILTER_STATE state_ = State_Stopped;
  IReferenceClock* clock_ = nullptr;  // counted
  // Clock time at which stream time is zero, in 100 ns units. It is current only while running.
  REFERENCE_TIME start_ = 0;
  // Stream time reached at the last pause; zero after Stop or a successful change of position.
  REFERENCE_TIME paused_stream_time_ = 0;
  // Media position that belongs to stream time zero: set by a seek, cleared by Stop.
  REFERENCE_TIME position_base_ = 0;
  // Media time that passes per unit of stream time; changed only when a renderer accepts the new
  // rate.
  double rate_ = 1.0;

  std::mutex events_lock_;
  std::deque<Event> events_;
  // Manual-reset and kept signalled while events_ holds something, so clients can wait on it
  // themselves.
  HANDLE event_handle_;
  // Uncounted pointers, used only for comparison.
  std::set<IBaseFilter*> renderers_;
  // A subset of renderers_, so equal sizes mean that each renderer has finished.
  std::set<IBaseFilter*> completed_;
  // Holds back a second completion event until ResetCompletion clears it.
  bool complete_sent_ = false;
  // When false, EC_COMPLETE from filters is queued as it comes, without merging.
  bool default_complete_ = true;
  long notify_flags_ = 0;
};
