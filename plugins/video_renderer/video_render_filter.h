// The video renderer: takes RGB32 or I420 frames, converts I420 to BGRA,
// turns each frame upright by the rotation its source reported, skips
// frames that fall more than half a second behind (never more than five in
// a row), draws the rest through a GDI or Direct2D back-end into a child
// window of the owner window, and, while the engine asks for it, reports
// every frame to the engine as notification 5515.
//
// Locks: the frame lock guards everything a frame touches (converter,
// buffers, rotators, back-end, window thread); the streaming thread, the
// video-size command and the stop take it. The window lock guards the
// owner, the window and its rectangle, which the engine's IVideoWindow calls
// change from its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/renderer.h"
#include "plugins/interface/event_object.h"
#include "plugins/video_renderer/backends.h"
#include "plugins/video_renderer/frame_rotator.h"
#include "plugins/video_renderer/i420_converter.h"
#include "plugins/video_renderer/late_frame_gate.h"
#include "plugins/video_renderer/video_format.h"
#include "plugins/video_renderer/video_window.h"

// {66F7EF74-D16E-4AEC-95EE-F4CCF25A7F0F}
inline constexpr CLSID CLSID_VellocVideoRenderer = {
    0x66F7EF74, 0xD16E, 0x4AEC, {0x95, 0xEE, 0xF4, 0xCC, 0xF2, 0x5A, 0x7F, 0x0F}};

// What the plug-in reads from its settings.
struct video_renderer_settings {
  velloc::backend_kind backend = velloc::backend_kind::direct2d;
  std::string d2d_module = "d2d1.dll";
  std::string avutil_module = CI420Converter::kDefaultAvutil;
  std::string swscale_module = CI420Converter::kDefaultSwscale;

  // From the environment: VELLOC_BACKEND ("gdi" or "d2d"), VELLOC_AVUTIL,
  // VELLOC_SWSCALE; unset ones keep the defaults.
  static video_renderer_settings from_environment();
};

class video_render_filter : public CBaseRenderer, public IVideoWindow, public IBasicVideo2 {
 public:
  video_render_filter(LPUNKNOWN outer, HRESULT* phr, const unsigned char* options, unsigned options_size,
                      event_object* host, video_renderer_settings settings = video_renderer_settings::from_environment());
  ~video_render_filter() override;
  // The delegating IUnknown: the outer object's when one is given, else this
  // object's own, called as such (no cast of the non-delegating interface).
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return aggregated() ? GetOwner()->QueryInterface(riid, ppv) : NonDelegatingQueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return aggregated() ? GetOwner()->AddRef() : NonDelegatingAddRef(); }
  ULONG Release() override { return aggregated() ? GetOwner()->Release() : NonDelegatingRelease(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // CBaseRenderer
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT OnStartStreaming() override;
  HRESULT OnStopStreaming() override;

  // The engine's commands (through the plug-in object).
  HRESULT set_video_size(int width, int height, int rotation);
  void set_frame_event(std::uint8_t on) { frame_event_ = on; }

  // One frame as DoRenderSample takes it; the result says why a frame was
  // not taken (DoRenderSample drops such a frame and goes on with S_OK, so
  // one bad frame does not end the stream).
  HRESULT render_frame(IMediaSample* sample);
  HRESULT last_frame_result() const { return last_result_; }
  std::uint32_t frame_count() const { return frame_count_; }
  std::uint32_t drawn_count() const { return drawn_count_; }
  HWND window() const;
  // Window threads started so far (one per owner, never one per frame).
  int window_threads_started() {
    CAutoLock frame(&frame_lock_);
    return window_thread_.starts();
  }
  // The size and rotation the frames are taken with.
  velloc::video_size_command video_size();
  velloc::dest_rect window_rect() const;

  // IVideoWindow: owner, position and foreground have an effect.
  HRESULT put_Owner(OAHWND owner) override;
  HRESULT get_Owner(OAHWND* owner) override;
  HRESULT SetWindowForeground(long focus) override;
  HRESULT SetWindowPosition(long left, long top, long width, long height) override;
  HRESULT GetWindowPosition(long* left, long* top, long* width, long* height) override;
  HRESULT put_Caption(BSTR) override { return S_OK; }
  HRESULT get_Caption(BSTR*) override { return S_OK; }
  HRESULT put_WindowStyle(long) override { return S_OK; }
  HRESULT get_WindowStyle(long*) override { return S_OK; }
  HRESULT put_WindowStyleEx(long) override { return S_OK; }
  HRESULT get_WindowStyleEx(long*) override { return S_OK; }
  HRESULT put_AutoShow(long) override { return S_OK; }
  HRESULT get_AutoShow(long*) override { return S_OK; }
  HRESULT put_WindowState(long) override { return S_OK; }
  HRESULT get_WindowState(long*) override { return S_OK; }
  HRESULT put_BackgroundPalette(long) override { return S_OK; }
  HRESULT get_BackgroundPalette(long*) override { return S_OK; }
  HRESULT put_Visible(long) override { return S_OK; }
  HRESULT get_Visible(long*) override { return S_OK; }
  HRESULT put_Left(long) override { return S_OK; }
  HRESULT get_Left(long*) override { return S_OK; }
  HRESULT put_Width(long) override { return S_OK; }
  HRESULT get_Width(long*) override { return S_OK; }
  HRESULT put_Top(long) override { return S_OK; }
  HRESULT get_Top(long*) override { return S_OK; }
  HRESULT put_Height(long) override { return S_OK; }
  HRESULT get_Height(long*) override { return S_OK; }
  HRESULT put_MessageDrain(OAHWND) override { return S_OK; }
  HRESULT get_MessageDrain(OAHWND*) override { return S_OK; }
  HRESULT get_BorderColor(long*) override { return S_OK; }
  HRESULT put_BorderColor(long) override { return S_OK; }
  HRESULT get_FullScreenMode(long*) override { return S_OK; }
  HRESULT put_FullScreenMode(long) override { return S_OK; }
  HRESULT NotifyOwnerMessage(OAHWND, long, LONG_PTR, LONG_PTR) override { return S_OK; }
  HRESULT GetMinIdealImageSize(long*, long*) override { return S_OK; }
  HRESULT GetMaxIdealImageSize(long*, long*) override { return S_OK; }
  HRESULT GetRestorePosition(long*, long*, long*, long*) override { return S_OK; }
  HRESULT HideCursor(long) override { return S_OK; }
  HRESULT IsCursorHidden(long*) override { return S_OK; }

  // IBasicVideo2: the video size has an effect.
  HRESULT GetVideoSize(long* width, long* height) override;
  HRESULT get_AvgTimePerFrame(REFTIME*) override { return S_OK; }
  HRESULT get_BitRate(long*) override { return S_OK; }
  HRESULT get_VideoWidth(long*) override { return S_OK; }
  HRESULT get_VideoHeight(long*) override { return S_OK; }
  HRESULT SetSourcePosition(long, long, long, long) override { return S_OK; }
  HRESULT GetSourcePosition(long*, long*, long*, long*) override { return S_OK; }
  HRESULT SetDestinationPosition(long, long, long, long) override { return S_OK; }
  HRESULT GetDestinationPosition(long*, long*, long*, long*) override { return S_OK; }
  HRESULT GetCurrentImage(long*, long*) override { return S_OK; }
  HRESULT GetPreferredAspectRatio(long*, long*) override { return S_OK; }

 private:
  bool aggregated() const {
    return GetOwner() != reinterpret_cast<const IUnknown*>(static_cast<const INonDelegatingUnknown*>(this));
  }
  // Under the frame lock.
  HRESULT ensure_window();
  HRESULT picture_of(const std::uint8_t* data, std::size_t length, const std::uint8_t** picture);
  bool ensure_buffer(std::vector<std::uint8_t>* buffer);
  void report(const std::uint8_t* picture, bool timed, REFERENCE_TIME start);
  void stop_output();

  video_renderer_settings settings_;
  event_object* host_;
  CCritSec frame_lock_;
  std::unique_ptr<CI420Converter> converter_;
  std::shared_ptr<AbstractionRenderer> backend_;
  velloc::window_thread window_thread_;
  std::shared_ptr<velloc::window_link> link_;
  HWND tried_owner_ = nullptr;  // the owner of the last window attempt
  bool window_tried_ = false;

  mutable CCritSec window_lock_;
  HWND window_ = nullptr;
  HWND owner_ = nullptr;
  velloc::dest_rect rect_;

  GUID subtype_{};
  velloc::video_header header_;
  bool mirror_horizontal_ = false;
  bool mirror_vertical_ = false;
  int rotation_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> frame_buffer_;
  std::vector<std::uint8_t> report_buffer_;
  CFrameRotator display_rotator_;
  std::atomic<std::uint8_t> frame_event_{0};
  velloc::late_frame_gate late_gate_;
  std::atomic<std::uint32_t> frame_count_{0};
  std::atomic<std::uint32_t> drawn_count_{0};
  std::atomic<HRESULT> last_result_{S_OK};
};
