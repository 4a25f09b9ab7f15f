// The filter graph's interfaces, as abstract classes over COM-lite. Slots
// follow the documented interfaces as far as the system uses them; the
// automation (IDispatch) slots are left out.
#pragma once

#include "platform/media/types.h"

// Declares the abstract contracts by which applications, the filter graph and filters talk to each
// other. An application builds a graph through IGraphBuilder and starts it through IMediaControl;
// the graph then drives its filters through IMediaFilter. Media moves from pin to pin: an output
// pin takes an IMediaSample from an IMemAllocator, fills it and passes it to the peer's
// IMemInputPin, while end-of-stream and flush calls go along IPin. Filters report back through
// IMediaEventSink, and the application reads the events from IMediaEvent. Methods are called by
// vtable slot, so reordering or inserting one breaks callers that are not rebuilt.
struct IPin;
struct IEnumPins;
struct IEnumMediaTypes;
struct IEnumFilters;
struct IMediaSample;
struct IMemAllocator;
struct IReferenceClock;

struct IPersist : IUnknown {
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

// Times are in units of 100 nanoseconds, so one second is 10,000,000.
struct IReferenceClock : IUnknown {
  virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
  // Signals the event once, when the clock reaches base + offset: 50,000,000 and 10,000,000 give
  // 60,000,000. The cookie is what Unadvise needs to cancel the request.
  virtual HRESULT AdviseTime(REFERENCE_TIME base, REFERENCE_TIME offset, HANDLE event, DWORD_PTR* cookie) = 0;
  // Takes a semaphore, not an event, so that periods which pass while the waiter is busy are
  // counted and not merged into one.
  virtual HRESULT AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HANDLE semaphore,
                                 DWORD_PTR* cookie) = 0;
  virtual HRESULT Unadvise(DWORD_PTR cookie) = 0;
};

struct IMediaFilter : IPersist {
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  // start is the clock time at which stream time 0 falls. With a start of 50,000,000, a sample
  // stamped 10,000,000 is due when the clock reads 60,000,000.
  virtual HRESULT Run(REFERENCE_TIME start) = 0;
  virtual HRESULT GetState(DWORD ms_timeout, FILTER_STATE* state) = 0;
  virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
  // The clock comes back with a reference for the caller to release. A filter without a clock can
  // succeed with a null pointer, as CBaseFilter does, so test the pointer as well as the result.
  virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};

struct IBaseFilter : IMediaFilter {
  virtual HRESULT EnumPins(IEnumPins** pins) = 0;
  virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
  // A graph returned in the info carries a reference, which the caller must release even if it
  // only wanted the name.
  virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
  // Called with the graph on joining and with null on leaving. The filter must not count a
  // reference to the graph, since the graph already holds the filter and neither would ever be
  // freed.
  virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
  virtual HRESULT QueryVendorInfo(LPWSTR* info) = 0;
};

struct IPin : IUnknown {
  // Called on the pin that starts the connection, normally the output; that pin then calls
  // ReceiveConnection on the other. A null or partial media type leaves the pins to settle the
  // details.
  virtual HRESULT Connect(IPin* receive_pin, const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT Disconnect() = 0;
  // A connected peer is returned with a reference for the caller to release.
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  // Fills the caller's structure with a copy of the type, so its format block must be freed by the
  // caller.
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* dir) = 0;
  virtual HRESULT QueryId(LPWSTR* id) = 0;
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;
  virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;
  // This call and the three below travel downstream and so are made on input pins; CBaseOutputPin
  // answers the first three with E_UNEXPECTED.
  virtual HRESULT EndOfStream() = 0;
  // Comes outside the order of the samples, so that it can free a streaming thread blocked in
  // Receive or GetBuffer. Each BeginFlush needs an EndFlush before samples are accepted again.
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  // Samples that follow belong to this segment, and their time stamps count from its start.
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

struct IEnumPins : IUnknown {
  // fetched may be null only when count is 1. With three pins, Next(2) returns S_OK and two pins,
  // and a second Next(2) returns S_FALSE with one. Pins delivered with S_FALSE still carry
  // references to release.
  virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  // The copy starts at the current position of the original, not at the beginning, and moves
  // independently afterwards.
  virtual HRESULT Clone(IEnumPins** copy) = 0;
};

struct IEnumMediaTypes : IUnknown {
  // Each type comes from CreateMediaType; the caller frees it with DeleteMediaType.
  virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMediaTypes** copy) = 0;
};

struct IEnumFilters : IUnknown {
  // Follows the same rules as IEnumPins::Next: a short batch gives S_FALSE, and each filter
  // delivered carries a reference.
  virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFilters** copy) = 0;
};

struct IFilterGraph : IUnknown {
  // The graph takes its own reference to the filter and tells it through JoinFilterGraph, so the
  // caller may release its own afterwards.
  virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
  // A filter that is found is returned with a reference.
  virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
  // Tries this pair of pins only, with the given type if there is one; no other filter is brought
  // in.
  virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT Reconnect(IPin* pin) = 0;
  // Breaks one side only. The peer needs its own call, or it goes on holding this pin as
  // connected.
  virtual HRESULT Disconnect(IPin* pin) = 0;
  virtual HRESULT SetDefaultSyncSource() = 0;
};

struct IGraphBuilder : IFilterGraph {
  // Connects two pins. No converters are inserted here: the pins must agree
  // on a media type directly.
  virtual HRESULT Connect(IPin* out, IPin* in) = 0;
  // Builds onwards from an output pin until the stream reaches a renderer.
  virtual HRESULT Render(IPin* out) = 0;
  virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playlist) = 0;
  virtual HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) = 0;
  virtual HRESULT SetLogFile(DWORD_PTR file) = 0;
  virtual HRESULT Abort() = 0;
  virtual HRESULT ShouldOperationContinue() = 0;
};

struct IMediaSample : IUnknown {
  // The pointer is borrowed from the sample and is valid only while the caller holds a reference
  // to it.
  virtual HRESULT GetPointer(BYTE** buffer) = 0;
  // The capacity of the buffer, returned directly and not as an HRESULT. The bytes in use are
  // GetActualDataLength: a 4096-byte buffer may hold only 1000.
  virtual long GetSize() = 0;
  virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
  // Times are passed by pointer so that null can mean the sample has no time stamp.
  virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
  // Answers S_OK for yes and S_FALSE for no. SUCCEEDED is true for both, so compare with S_OK; the
  // same holds for IsPreroll and IsDiscontinuity.
  virtual HRESULT IsSyncPoint() = 0;
  virtual HRESULT SetSyncPoint(BOOL sync) = 0;
  virtual HRESULT IsPreroll() = 0;
  virtual HRESULT SetPreroll(BOOL preroll) = 0;
  virtual long GetActualDataLength() = 0;
  virtual HRESULT SetActualDataLength(long length) = 0;
  // Gives a type only when it changes with this sample; otherwise the result is S_FALSE and a null
  // type. The caller frees a returned type with DeleteMediaType.
  virtual HRESULT GetMediaType(AM_MEDIA_TYPE** mt) = 0;
  virtual HRESULT SetMediaType(AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT IsDiscontinuity() = 0;
  virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
  // Media times are positions in the stream, such as frame numbers, and are separate from the
  // presentation times of GetTime.
  virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
  virtual HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
};

struct IMemAllocator : IUnknown {
  // Must come before Commit. The allocator may round the request, so later code has to work from
  // actual and not from request.
  virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
  virtual HRESULT Commit() = 0;
  // Makes waiting and later GetBuffer calls fail, which lets a blocked streaming thread leave.
  // Samples still held elsewhere keep their memory until they are released.
  virtual HRESULT Decommit() = 0;
  // Can block until a sample returns to the pool, so a caller holding a lock that the releasing
  // thread needs would deadlock.
  virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) = 0;
  // Reached from the last Release of a sample; users of a sample call Release and not this.
  virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;
};

struct IMemInputPin : IUnknown {
  virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
  // Tells the input pin which allocator the output pin chose, which need not be the one
  // GetAllocator offered. With read_only set, the receiver must not change buffer contents in
  // place.
  virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL read_only) = 0;
  virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) = 0;
  // A receiver that needs the sample after returning must add a reference. S_FALSE tells the
  // sender to stop sending, though it passes SUCCEEDED.
  virtual HRESULT Receive(IMediaSample* sample) = 0;
  // processed tells how many samples were taken before a failure, so 3 of 5 leaves the last two
  // undelivered.
  virtual HRESULT ReceiveMultiple(IMediaSample** samples, long count, long* processed) = 0;
  // S_OK means that Receive may block and S_FALSE that it does not.
  virtual HRESULT ReceiveCanBlock() = 0;
};

struct IMediaControl : IUnknown {
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  // Waits up to the timeout for a pending state change to finish.
  virtual HRESULT GetState(LONG ms_timeout, OAFilterState* state) = 0;
  // Passes through the paused state first, so that a renderer can show the frame at the current
  // position before the graph stops.
  virtual HRESULT StopWhenReady() = 0;
};

struct IMediaEvent : IUnknown {
  // A manual-reset event handle (platform/core), signalled while events wait.
  virtual HRESULT GetEventHandle(OAEVENT* handle) = 0;
  // Parameters may own strings or references, depending on the code. Pass each retrieved event to
  // FreeEventParams once, or they leak.
  virtual HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long ms_timeout) = 0;
  virtual HRESULT WaitForCompletion(long ms_timeout, long* code) = 0;
  // Hands the event to the application in place of the graph's own handling, until
  // RestoreDefaultHandling.
  virtual HRESULT CancelDefaultHandling(long code) = 0;
  virtual HRESULT RestoreDefaultHandling(long code) = 0;
  virtual HRESULT FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IMediaEventEx : IMediaEvent {
  // The message only says that events are waiting. One message can stand for several, so the
  // handler should call GetEvent until it fails. A null window turns notification off.
  virtual HRESULT SetNotifyWindow(OAHWND window, long message, LONG_PTR instance) = 0;
  virtual HRESULT SetNotifyFlags(long flags) = 0;
  virtual HRESULT GetNotifyFlags(long* flags) = 0;
};

struct IMediaEventSink : IUnknown {
  // Called by filters, often from streaming threads. CBaseFilter keeps this pointer without a
  // reference.
  virtual HRESULT Notify(long code, LONG_PTR param1, LONG_PTR param2) = 0;
};

// Positions are in the current time format, so the same number means something else after
// SetTimeFormat.
struct IMediaSeeking : IUnknown {
  virtual HRESULT GetCapabilities(DWORD* caps) = 0;
  // caps is both input and output: the caller sets the bits it asks about and gets back those
  // supported. S_FALSE means only some are.
  virtual HRESULT CheckCapabilities(DWORD* caps) = 0;
  virtual HRESULT IsFormatSupported(const GUID* format) = 0;
  virtual HRESULT QueryPreferredFormat(GUID* format) = 0;
  virtual HRESULT GetTimeFormat(GUID* format) = 0;
  virtual HRESULT IsUsingTimeFormat(const GUID* format) = 0;
  virtual HRESULT SetTimeFormat(const GUID* format) = 0;
  virtual HRESULT GetDuration(LONGLONG* duration) = 0;
  virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
  virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
  // A null format pointer stands for the current time format.
  virtual HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                                    const GUID* source_format) = 0;
  // The flags say for each value whether it is absolute, relative or to be left alone, so one call
  // can move the position and keep the stop time.
  virtual HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) = 0;
  virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
  virtual HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) = 0;
  virtual HRESULT SetRate(double rate) = 0;
  virtual HRESULT GetRate(double* rate) = 0;
  virtual HRESULT GetPreroll(LONGLONG* preroll) = 0;
};

// Volume in hundredths of a decibel (-10000 silent .. 0 full); balance
// -10000 (left only) .. 10000 (right only).
struct IBasicAudio : IUnknown {
  // -600 is -6 decibels, about half the amplitude. The scale is logarithmic, so a linear slider
  // must be converted first.
  virtual HRESULT put_Volume(long volume) = 0;
  virtual HRESULT get_Volume(long* volume) = 0;
  virtual HRESULT put_Balance(long balance) = 0;
  virtual HRESULT get_Balance(long* balance) = 0;
};

struct IBasicVideo : IUnknown {
  // REFTIME is a floating-point number of seconds, unlike REFERENCE_TIME: 25 frames per second
  // gives 0.04.
  virtual HRESULT get_AvgTimePerFrame(REFTIME* time) = 0;
  virtual HRESULT get_BitRate(long* rate) = 0;
  virtual HRESULT get_VideoWidth(long* width) = 0;
  virtual HRESULT get_VideoHeight(long* height) = 0;
  // Rectangles here are left, top, width and height, not right and bottom.
  virtual HRESULT SetSourcePosition(long left, long top, long width, long height) = 0;
  virtual HRESULT GetSourcePosition(long* left, long* top, long* width, long* height) = 0;
  virtual HRESULT SetDestinationPosition(long left, long top, long width, long height) = 0;
  virtual HRESULT GetDestinationPosition(long* left, long* top, long* width, long* height) = 0;
  virtual HRESULT GetVideoSize(long* width, long* height) = 0;
  // Call first with a null image to learn the size in bytes, then again with a buffer that large.
  virtual HRESULT GetCurrentImage(long* size, long* image) = 0;
};

struct IBasicVideo2 : IBasicVideo {
  // The display shape, which can differ from the pixel size: 720 by 576 video may be meant for 4
  // by 3.
  virtual HRESULT GetPreferredAspectRatio(long* x, long* y) = 0;
};

struct IVideoWindow : IUnknown {
  virtual HRESULT put_Caption(BSTR caption) = 0;
  // The returned string belongs to the caller, who frees it with SysFreeString.
  virtual HRESULT get_Caption(BSTR* caption) = 0;
  virtual HRESULT put_WindowStyle(long style) = 0;
  virtual HRESULT get_WindowStyle(long* style) = 0;
  virtual HRESULT put_WindowStyleEx(long style) = 0;
  virtual HRESULT get_WindowStyleEx(long* style) = 0;
  virtual HRESULT put_AutoShow(long show) = 0;
  virtual HRESULT get_AutoShow(long* show) = 0;
  virtual HRESULT put_WindowState(long state) = 0;
  virtual HRESULT get_WindowState(long* state) = 0;
  virtual HRESULT put_BackgroundPalette(long palette) = 0;
  virtual HRESULT get_BackgroundPalette(long* palette) = 0;
  // Automation booleans are -1 for true and 0 for false, as in put_AutoShow and HideCursor.
  virtual HRESULT put_Visible(long visible) = 0;
  virtual HRESULT get_Visible(long* visible) = 0;
  virtual HRESULT put_Left(long left) = 0;
  virtual HRESULT get_Left(long* left) = 0;
  virtual HRESULT put_Width(long width) = 0;
  virtual HRESULT get_Width(long* width) = 0;
  virtual HRESULT put_Top(long top) = 0;
  virtual HRESULT get_Top(long* top) = 0;
  virtual HRESULT put_Height(long height) = 0;
  virtual HRESULT get_Height(long* height) = 0;
  // Makes the video window a child of the owner. Reset the owner before the graph is released, or
  // messages may still go to the owner window.
  virtual HRESULT put_Owner(OAHWND owner) = 0;
  virtual HRESULT get_Owner(OAHWND* owner) = 0;
  virtual HRESULT put_MessageDrain(OAHWND drain) = 0;
  virtual HRESULT get_MessageDrain(OAHWND* drain) = 0;
  // Here and for the full-screen mode the getter comes before the setter, unlike the pairs above;
  // keep that slot order.
  virtual HRESULT get_BorderColor(long* color) = 0;
  virtual HRESULT put_BorderColor(long color) = 0;
  virtual HRESULT get_FullScreenMode(long* mode) = 0;
  virtual HRESULT put_FullScreenMode(long mode) = 0;
  virtual HRESULT SetWindowForeground(long focus) = 0;
  virtual HRESULT NotifyOwnerMessage(OAHWND window, long message, LONG_PTR wparam, LONG_PTR lparam) = 0;
  virtual HRESULT SetWindowPosition(long left, long top, long width, long height) = 0;
  virtual HRESULT GetWindowPosition(long* left, long* top, long* width, long* height) = 0;
  virtual HRESULT GetMinIdealImageSize(long* width, long* height) = 0;
  virtual HRESULT GetMaxIdealImageSize(long* width, long* height) = 0;
  virtual HRESULT GetRestorePosition(long* left, long* top, long* width, long* height) = 0;
  virtual HRESULT HideCursor(long hide) = 0;
  virtual HRESULT IsCursorHidden(long* hidden) = 0;
};

struct IAMFilterMiscFlags : IUnknown {
  // The flags are the return value itself, so a result of 0 means no flags and not S_OK.
  virtual ULONG GetMiscFlags() = 0;
};

// Capture: device enumeration, monikers, property bags, the capture graph
// builder and stream configuration.
struct IPropertyBag : IUnknown {
  // The type already in value asks for a conversion, so initialise it before the call and clear it
  // afterwards.
  virtual HRESULT Read(LPCOLESTR name, VARIANT* value, void* error_log) = 0;
  virtual HRESULT Write(LPCOLESTR name, VARIANT* value) = 0;
};

struct IBindCtx : IUnknown {};

struct IMoniker : IUnknown {
  // Creates the device's filter, whereas BindToStorage opens its property bag, so names can be
  // listed without starting the device.
  virtual HRESULT BindToObject(IBindCtx* ctx, IMoniker* left, REFIID riid, void** object) = 0;
  virtual HRESULT BindToStorage(IBindCtx* ctx, IMoniker* left, REFIID riid, void** object) = 0;
  // The string is allocated for the caller, who frees it with CoTaskMemFree.
  virtual HRESULT GetDisplayName(IBindCtx* ctx, IMoniker* left, LPOLESTR* name) = 0;
};

struct IEnumMoniker : IUnknown {
  virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMoniker** copy) = 0;
};

// S_FALSE passes SUCCEEDED, so compare the result with S_OK before using the enumerator.
struct ICreateDevEnum : IUnknown {
  // S_FALSE and no enumerator for an empty category.
  virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers, DWORD flags) = 0;
};

struct IAMStreamConfig : IUnknown {
  virtual HRESULT SetFormat(AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT GetFormat(AM_MEDIA_TYPE** mt) = 0;
  // size is the byte size of one capability record; GetStreamCaps writes that much into caps.
  // Valid indexes run from 0 to count - 1.
  virtual HRESULT GetNumberOfCapabilities(int* count, int* size) = 0;
  virtual HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* caps) = 0;
};

struct ICaptureGraphBuilder2 : IUnknown {
  // Give the builder its graph before rendering streams, so that its filters join the graph the
  // application controls.
  virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
  virtual HRESULT GetFiltergraph(IGraphBuilder** graph) = 0;
  virtual HRESULT SetOutputFileName(const GUID* type, LPCOLESTR file, IBaseFilter** mux, void** sink) = 0;
  virtual HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID riid,
                                void** out) = 0;
  // A null compressor connects the source without one, and a null renderer leaves the choice to
  // the builder.
  virtual HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* compressor,
                               IBaseFilter* renderer) = 0;
  virtual HRESULT ControlStream(const GUID* category, const GUID* type, IBaseFilter* filter, REFERENCE_TIME* start,
                                REFERENCE_TIME* stop, WORD start_cookie, WORD stop_cookie) = 0;
  virtual HRESULT AllocCapFile(LPCOLESTR file, ULONGLONG size) = 0;
  virtual HRESULT CopyCaptureFile(LPOLESTR old_file, LPOLESTR new_file, int allow_escape, void* callback) = 0;
  virtual HRESULT FindPin(IUnknown* source, PIN_DIRECTION dir, const GUID* category, const GUID* type,
                          BOOL unconnected, int index, IPin** pin) = 0;
};

// The caller releases the context, which can be passed to MkParseDisplayName and then to the
// moniker's bind calls.
HRESULT CreateBindCtx(DWORD reserved, IBindCtx** ctx);
// "@device:*:{category}" names the default device of a category.
HRESULT MkParseDisplayName(IBindCtx* ctx, LPCOLESTR name, ULONG* eaten, IMoniker** moniker);
