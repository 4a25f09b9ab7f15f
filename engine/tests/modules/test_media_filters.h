// DirectShow filters behind the engine's test modules: a source whose pins
// count samples (with seeking on each pin), a renderer that counts what it
// renders (its audio filter has a volume), and a pass-through transform.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/media/renderer.h"
#include "platform/media/source.h"
#include "platform/media/testing/counting_stream.h"
#include "platform/media/transform.h"

namespace engine_test {

// Small filters that let a test build a whole graph without real media: the source pushes numbered
// samples, the transform passes them on, and a renderer counts them at the far end. The base
// classes drive the flow and call the overrides here; the type checks accept any format, so
// connections are not refused over types. Results leave the graph by two routes: through the
// atomics a test hands to a renderer, and through the text that the window renderer keeps of its
// window calls.
extern const GUID MEDIASUBTYPE_EngineTest;

// count < 0: endless (pacing itself). Samples are 10 ms apart and carry
// their index.
class test_stream : public media_testing::counting_stream {
 public:
  // With samples 10 ms apart, sample 100 lies 1 s after sample 0, and a count of 300 makes 3 s of
  // media.
  test_stream(CSource* filter, LPCWSTR name, const GUID& major, long count);
};

class test_source : public CSource {
 public:
  // One count serves all the pins, so the streams of a source are equally long, or all endless
  // when it is negative.
  test_source(bool video, bool audio, bool meta, long count);
  // Null when the source has no pin of this kind, as the fields start out null; the same holds for
  // the two accessors below.
  test_stream* video() const { return video_; }
  test_stream* audio() const { return audio_; }
  test_stream* meta() const { return meta_; }

 private:
  test_stream* video_ = nullptr;
  test_stream* audio_ = nullptr;
  test_stream* meta_ = nullptr;
};

class counting_renderer : public CBaseRenderer {
 public:
  counting_renderer(std::atomic<int>* counter, LPCSTR name);
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample*) override;
  // Renders as samples arrive (the tests count, they do not watch), or,
  // once set on time, each at its time on the graph's clock as a real
  // renderer plays it.
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override {
    // To the base renderer S_OK means draw at once, while S_FALSE makes it wait on the clock for
    // the sample's start time. With samples 10 ms apart, 100 of them then take about 1 s instead
    // of passing as fast as they arrive.
    return on_time_ ? S_FALSE : S_OK;
  }
  void set_on_time(bool on_time) { on_time_ = on_time; }
  // Also adds up the bytes of the samples rendered.
  void count_bytes(std::atomic<int>* bytes) { bytes_ = bytes; }

 private:
  // Not owned: the caller's counter has to outlive the renderer. It is atomic because samples are
  // rendered on a streaming thread while the test reads the count from its own.
  std::atomic<int>* counter_;
  // Stays null unless count_bytes is called, so adding up bytes is optional.
  std::atomic<int>* bytes_ = nullptr;
  bool on_time_ = false;
};

class audio_counting_renderer : public counting_renderer, public IBasicAudio {
 public:
  explicit audio_counting_renderer(std::atomic<int>* counter) : counting_renderer(counter, "test audio") {}
  // Both bases bring in IUnknown; this gives the class a single set of its methods, which forward
  // to the filter's owner. IBasicAudio is then offered through NonDelegatingQueryInterface.
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT put_Volume(long volume) override;
  HRESULT get_Volume(long* volume) override;
  // Accepted but dropped: no field holds a balance.
  HRESULT put_Balance(long) override { return S_OK; }
  HRESULT get_Balance(long* balance) override;

 private:
  // 0 is full volume on the IBasicAudio scale, where lower values are quieter, so a new renderer
  // starts at its loudest.
  std::atomic<long> volume_{0};
};

// A video renderer with a window: records the window calls as text, one
// "name(args)" per call joined by " ", and reports a 640 x 480 video.
class window_renderer : public counting_renderer, public IVideoWindow, public IBasicVideo2 {
 public:
  explicit window_renderer(std::atomic<int>* counter) : counting_renderer(counter, "test window video") {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // Static, with no field behind it: all window renderers share one record, and it survives them.
  // Call clear_calls before a test that compares the text, or earlier calls show up in it.
  static std::string calls();
  static void clear_calls();

  // Succeeds without a trace. Setters that return a bare S_OK, such as this one and those for
  // single edges, cannot be checked through calls(); only those that go through note can.
  HRESULT put_Caption(BSTR) override { return S_OK; }
  HRESULT get_Caption(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_WindowStyle(long style) override { return note("put_WindowStyle", style); }
  HRESULT get_WindowStyle(long* style) override;
  HRESULT put_WindowStyleEx(long style) override { return note("put_WindowStyleEx", style); }
  HRESULT get_WindowStyleEx(long* style) override;
  HRESULT put_AutoShow(long v) override { return note("put_AutoShow", v); }
  HRESULT get_AutoShow(long*) override { return E_NOTIMPL; }
  HRESULT put_WindowState(long) override { return S_OK; }
  HRESULT get_WindowState(long*) override { return E_NOTIMPL; }
  HRESULT put_BackgroundPalette(long) override { return S_OK; }
  HRESULT get_BackgroundPalette(long*) override { return E_NOTIMPL; }
  HRESULT put_Visible(long v) override { return note("put_Visible", v); }
  HRESULT get_Visible(long*) override { return E_NOTIMPL; }
  HRESULT put_Left(long) override { return S_OK; }
  HRESULT get_Left(long*) override { return E_NOTIMPL; }
  HRESULT put_Width(long) override { return S_OK; }
  HRESULT get_Width(long*) override { return E_NOTIMPL; }
  HRESULT put_Top(long) override { return S_OK; }
  HRESULT get_Top(long*) override { return E_NOTIMPL; }
  HRESULT put_Height(long) override { return S_OK; }
  HRESULT get_Height(long*) override { return E_NOTIMPL; }
  // The handle is recorded as a plain number, so releasing the owner with 0 reads "put_Owner(0)".
  HRESULT put_Owner(OAHWND owner) override { return note("put_Owner", static_cast<long>(owner)); }
  HRESULT get_Owner(OAHWND*) override { return E_NOTIMPL; }
  HRESULT put_MessageDrain(OAHWND drain) override { return note("put_MessageDrain", static_cast<long>(drain)); }
  HRESULT get_MessageDrain(OAHWND*) override { return E_NOTIMPL; }
  HRESULT get_BorderColor(long*) override { return E_NOTIMPL; }
  HRESULT put_BorderColor(long color) override { return note("put_BorderColor", color); }
  HRESULT get_FullScreenMode(long*) override { return E_NOTIMPL; }
  // Unlike the other setters this one fails, so a caller finds that full screen is not available
  // here.
  HRESULT put_FullScreenMode(long) override { return E_NOTIMPL; }
  HRESULT SetWindowForeground(long focus) override { return note("SetWindowForeground", focus); }
  HRESULT NotifyOwnerMessage(OAHWND, long, LONG_PTR, LONG_PTR) override { return S_OK; }
  // Has a body of its own because note takes just one value and this call has four.
  HRESULT SetWindowPosition(long left, long top, long width, long height) override;
  HRESULT GetWindowPosition(long*, long*, long*, long*) override { return E_NOTIMPL; }
  HRESULT GetMinIdealImageSize(long*, long*) override { return E_NOTIMPL; }
  HRESULT GetMaxIdealImageSize(long*, long*) override { return E_NOTIMPL; }
  HRESULT GetRestorePosition(long*, long*, long*, long*) override { return E_NOTIMPL; }
  HRESULT HideCursor(long) override { return S_OK; }
  HRESULT IsCursorHidden(long*) override { return E_NOTIMPL; }

  HRESULT get_AvgTimePerFrame(REFTIME*) override { return E_NOTIMPL; }
  HRESULT get_BitRate(long*) override { return E_NOTIMPL; }
  // Width and height are not available one by one; a caller gets the 640 x 480 from GetVideoSize.
  HRESULT get_VideoWidth(long*) override { return E_NOTIMPL; }
  HRESULT get_VideoHeight(long*) override { return E_NOTIMPL; }
  HRESULT SetSourcePosition(long, long, long, long) override { return E_NOTIMPL; }
  HRESULT GetSourcePosition(long*, long*, long*, long*) override { return E_NOTIMPL; }
  HRESULT SetDestinationPosition(long, long, long, long) override { return E_NOTIMPL; }
  HRESULT GetDestinationPosition(long*, long*, long*, long*) override { return E_NOTIMPL; }
  HRESULT GetVideoSize(long* width, long* height) override;
  HRESULT GetCurrentImage(long*, long*) override { return E_NOTIMPL; }
  HRESULT GetPreferredAspectRatio(long*, long*) override { return E_NOTIMPL; }

 private:
  // Returns an HRESULT so that a setter can record and answer in one statement. put_AutoShow(0)
  // followed by put_Visible(-1) reads "put_AutoShow(0) put_Visible(-1)".
  HRESULT note(const char* name, long value);
};

// Built on the base that has separate input and output samples, not the in-place one, so Transform
// has to carry the content across and the output side needs buffers sized by DecideBufferSize.
class pass_through : public CTransformFilter {
 public:
  pass_through();
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
  HRESULT CheckInputType(const CMediaType*) override { return S_OK; }
  HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return S_OK; }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  // The base asks for output types by position, counting up from 0, so the list has to end with a
  // result that stops it.
  HRESULT GetMediaType(int position, CMediaType* mt) override;
};

}  // namespace engine_test
