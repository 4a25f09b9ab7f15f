/*
 * Keeps the renderer's state around the frame path: SetMediaType and set_video_size fix the size,
 * buffer and converter that render_frame later uses, all under the frame lock. Stopping drops the
 * back-end and the window; the back-end is made again by the next start or frame, the window by
 * the next frame. Where locks nest, the interface lock comes before the frame lock and the frame
 * lock before the window lock.
 */
#include "plugins/video_renderer/video_render_filter.h"

#include <cstdlib>
#include <cstring>

#include "platform/core/clock.h"
#include "platform/media/guids.h"
#include "platform/media/media_type.h"
#include "plugins/interface/codes.h"
#include "plugins/video_renderer/window_calls.h"

namespace {

// A variable that is set but empty counts as unset.
std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

bool quarter_turn(int rotation) { return rotation == 90 || rotation == 270; }

}  // namespace

video_renderer_settings video_renderer_settings::from_environment() {
  video_renderer_settings s;
  // The match is exact: "GDI" or an unknown word leaves the default back-end in place.
  if (env_or("VELLOC_BACKEND", "") == "gdi") s.backend = velloc::backend_kind::gdi;
  s.avutil_module = env_or("VELLOC_AVUTIL", s.avutil_module);
  s.swscale_module = env_or("VELLOC_SWSCALE", s.swscale_module);
  return s;
}

video_render_filter::video_render_filter(LPUNKNOWN outer, HRESULT* phr, const unsigned char* options,
                                         unsigned options_size, event_object* host, video_renderer_settings settings)
    : CBaseRenderer(CLSID_VellocVideoRenderer, nullptr, outer, phr), settings_(std::move(settings)), host_(host) {
  const velloc::mirror_options mirror = velloc::read_mirror_options(options, options_size);
  mirror_horizontal_ = mirror.horizontal;
  mirror_vertical_ = mirror.vertical;
  backend_ = velloc::make_backend(settings_.backend, settings_.d2d_module);
}

video_render_filter::~video_render_filter() {
  CAutoLock frame(&frame_lock_);
  window_thread_.stop();
}

HRESULT video_render_filter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // Each interface base has its own vtable pointer, so the cast must name the one asked for.
  // IBasicVideo2 extends IBasicVideo, so one pointer answers both.
  if (riid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), ppv);
  if (riid == IID_IBasicVideo || riid == IID_IBasicVideo2)
    return GetInterface(static_cast<IBasicVideo2*>(this), ppv);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT video_render_filter::CheckMediaType(const CMediaType* mt) {
  if (mt == nullptr) return E_POINTER;
  if (mt->majortype != MEDIATYPE_Video) return E_NOINTERFACE;
  // Only major type and subtype are judged here; the format block is first read in SetMediaType,
  // which can still refuse the connection.
  if (mt->subtype == MEDIASUBTYPE_RGB32 || mt->subtype == MEDIASUBTYPE_I420) return S_OK;
  return E_NOINTERFACE;
}

HRESULT video_render_filter::SetMediaType(const CMediaType* mt) {
  if (mt == nullptr) return E_POINTER;
  CAutoLock lock(&m_InterfaceLock);
  velloc::video_header header;
  // Parsed into a local before any member changes, so a refused block leaves the former format
  // whole.
  if (velloc::read_video_format(mt->formattype, mt->pbFormat, mt->cbFormat, &header) != velloc::format_status::ok)
    return E_INVALIDARG;
  CAutoLock frame(&frame_lock_);
  subtype_ = mt->subtype;
  header_ = header;
  width_ = header.width;
  height_ = header.height;
  if (subtype_ == MEDIASUBTYPE_I420) {
    converter_ = std::make_unique<CI420Converter>(settings_.avutil_module, settings_.swscale_module);
    if (!converter_->load() || !converter_->setup(width_, height_)) {
      converter_.reset();
      return E_NOINTERFACE;
    }
    // Emptied first so that ensure_buffer has to refill it with zeros; at an unchanged size it
    // would otherwise keep the old pixels.
    frame_buffer_.clear();
    if (!ensure_buffer(&frame_buffer_)) return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT video_render_filter::set_video_size(int width, int height, int rotation) {
  // Sizes come from the network: bounded before anything is allocated.
  if (!velloc::valid_video_size(width, height)) return E_INVALIDARG;
  CAutoLock frame(&frame_lock_);
  width_ = width;
  height_ = height;
  // Stored unchecked: picture_of turns the frame for 90, 180 and 270 only, and any other value
  // shows it as it came.
  rotation_ = rotation;
  frame_buffer_.clear();
  if (!ensure_buffer(&frame_buffer_)) return E_OUTOFMEMORY;
  if (converter_) {
    // width_ and height_ describe the upright picture, while the converter works on the frame
    // before it is turned. For 480 x 640 at 90 degrees it is set up for 640 x 480.
    if (quarter_turn(rotation))
      converter_->setup(height, width);
    else
      converter_->setup(width, height);
  }
  return S_OK;
}

velloc::video_size_command video_render_filter::video_size() {
  CAutoLock frame(&frame_lock_);
  return velloc::video_size_command{width_, height_, rotation_};
}

bool video_render_filter::ensure_buffer(std::vector<std::uint8_t>* buffer) {
  const std::size_t need = CI420Converter::bgra_length(width_, height_) + CI420Converter::kDestinationSlack;
  // Called for each I420 or turned frame, so a buffer of the right size is kept with its contents.
  // After a failed allocation it is empty, and the next call tries again.
  if (buffer->size() == need) return true;
  try {
    buffer->assign(need, 0);
  } catch (const std::bad_alloc&) {
    buffer->clear();
    return false;
  }
  return true;
}

HRESULT video_render_filter::OnStartStreaming() {
  CAutoLock frame(&frame_lock_);
  // Needed after a stop, which drops the back-end; after a pause the old one is still there.
  if (!backend_) backend_ = velloc::make_backend(settings_.backend, settings_.d2d_module);
  late_gate_.reset();
  return S_OK;
}

HRESULT video_render_filter::OnStopStreaming() {
  // A pause keeps the window and the back-end, so the last picture is not cleared.
  if (m_State == State_Paused) return S_OK;
  CAutoLock frame(&frame_lock_);
  stop_output();
  return S_OK;
}

// The back-end is cleared and dropped, and the window thread ends with its
// window; a later run makes both again.
void video_render_filter::stop_output() {
  // Cleared while its window still exists, hence before the thread is stopped. link_ shares
  // ownership of the back-end, so dropping backend_ alone need not destroy it.
  if (backend_) backend_->clear();
  backend_.reset();
  window_thread_.stop();
  link_.reset();
  // Without this reset ensure_window would refuse to try the same owner again, and a second run
  // would have no window.
  window_tried_ = false;
  tried_owner_ = nullptr;
  frame_buffer_.clear();
  report_buffer_.clear();
  CAutoLock w(&window_lock_);
  window_ = nullptr;
}

HRESULT video_render_filter::DoRenderSample(IMediaSample* sample) {
  const HRESULT hr = render_frame(sample);
  // The real result is kept for last_frame_result, since the caller sees S_OK in place of a
  // failure.
  last_result_ = hr;
  return FAILED(hr) ? S_OK : hr;
}
