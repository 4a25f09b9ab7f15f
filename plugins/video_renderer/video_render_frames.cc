// The video render filter's frames: from a sample to pixels in the window
// and to the engine's frame report.
#include <cstring>

#include "platform/core/clock.h"
#include "platform/media/guids.h"
#include "plugins/interface/codes.h"
#include "plugins/video_renderer/video_render_filter.h"
#include "plugins/video_renderer/window_calls.h"

namespace {

bool quarter_turn(int rotation) { return rotation == 90 || rotation == 270; }
bool turned(int rotation) { return rotation == 90 || rotation == 180 || rotation == 270; }

}  // namespace

HRESULT video_render_filter::render_frame(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  CAutoLock frame(&frame_lock_);
  REFERENCE_TIME start = 0, stop = 0;
  const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
  const long length = sample->GetActualDataLength();
  if (length <= 1) return S_OK;  // neither drawn, reported nor counted
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
  if (width_ <= 0 || height_ <= 0) return VFW_E_NOT_CONNECTED;
  if (!backend_) backend_ = velloc::make_backend(settings_.backend, settings_.d2d_module);
  ensure_window();
  const std::uint32_t now = GetTickCount();

  const std::uint8_t* picture = nullptr;
  const HRESULT hr = picture_of(data, static_cast<std::size_t>(length), &picture);
  if (FAILED(hr)) return hr;
  if (late_gate_.take(now, timed, start)) {
    velloc::dest_rect rect;
    {
      CAutoLock w(&window_lock_);
      rect = rect_;
    }
    backend_->draw(picture, rect, width_, height_);
    ++drawn_count_;
  }
  if (host_ != nullptr && frame_event_ != 0) report(picture, timed, start);
  ++frame_count_;
  return S_OK;
}

// The upright 32-bit picture of a frame: converted into the filter's
// buffer (I420), or the sample's own bytes (RGB32), copied into the
// filter's buffer before it is turned, so the upstream sample is never
// written.
HRESULT video_render_filter::picture_of(const std::uint8_t* data, std::size_t length,
                                        const std::uint8_t** picture) {
  const std::size_t frame_bytes = CI420Converter::bgra_length(width_, height_);
  std::uint8_t* own = nullptr;
  if (subtype_ == MEDIASUBTYPE_I420) {
    if (!converter_) return VFW_E_RUNTIME_ERROR;
    if (!ensure_buffer(&frame_buffer_)) return E_OUTOFMEMORY;
    const int w = quarter_turn(rotation_) ? height_ : width_;
    const int h = quarter_turn(rotation_) ? width_ : height_;
    const int rows = converter_->convert(w, h, data, length, frame_buffer_.data(), frame_buffer_.size());
    if (rows == CI420Converter::kShortInput) return E_INVALIDARG;
    if (rows < 0) return VFW_E_RUNTIME_ERROR;
    own = frame_buffer_.data();
    // Converted rows are top-down: the back-end's vertical flip is inverted.
    backend_->set_mirror(mirror_horizontal_, !mirror_vertical_);
  } else {
    if (length < frame_bytes) return E_INVALIDARG;
    if (!turned(rotation_)) {
      *picture = data;
      return S_OK;
    }
    if (!ensure_buffer(&frame_buffer_)) return E_OUTOFMEMORY;
    std::memcpy(frame_buffer_.data(), data, frame_bytes);
    own = frame_buffer_.data();
  }
  if (turned(rotation_)) {
    display_rotator_.set_subtype(MEDIASUBTYPE_RGB32);
    display_rotator_.set_angle(rotation_);
    if (quarter_turn(rotation_))
      display_rotator_.set_size(height_, width_);
    else
      display_rotator_.set_size(width_, height_);
    display_rotator_.rotate(own, frame_bytes);
  }
  *picture = own;
  return S_OK;
}

// Notification 5515 with the picture top-down and unmirrored: a bottom-up
// frame is reported with its rows in reverse order.
void video_render_filter::report(const std::uint8_t* picture, bool timed, REFERENCE_TIME start) {
  const std::size_t bytes = CI420Converter::bgra_length(width_, height_);
  const bool bottom_up = subtype_ == MEDIASUBTYPE_I420 ? header_.stored_height < 0 : header_.stored_height > 0;
  const std::uint8_t* out = picture;
  if (bottom_up) {
    report_buffer_.resize(bytes);
    const std::size_t row = static_cast<std::size_t>(width_) * 4;
    for (int y = 0; y < height_; ++y)
      std::memcpy(report_buffer_.data() + static_cast<std::size_t>(y) * row,
                  picture + static_cast<std::size_t>(height_ - 1 - y) * row, row);
    out = report_buffer_.data();
  }
  const int param = timed ? static_cast<int>(static_cast<std::uint32_t>(start / 10000)) : 0;
  host_->notify(EVENT_VIDEO_DECODED, param, static_cast<unsigned>(bytes), out);
}

// One window thread per owner: a window that could not be made (no owner
// yet) is tried again only once the owner has changed.
HRESULT video_render_filter::ensure_window() {
  HWND owner = nullptr;
  velloc::dest_rect rect;
  {
    CAutoLock w(&window_lock_);
    if (window_ != nullptr) return S_OK;
    owner = owner_;
    rect = rect_;
  }
  if (window_tried_ && owner == tried_owner_) return S_FALSE;
  window_tried_ = true;
  tried_owner_ = owner;
  auto link = std::make_shared<velloc::window_link>();
  link->owner = owner;
  link->rect = rect;
  std::memcpy(&link->width, header_.bytes.data() + 4, 4);  // as stored, sign included
  link->height = header_.stored_height;
  link->header = header_.bytes;
  link->mirror_horizontal = mirror_horizontal_;
  link->mirror_vertical = mirror_vertical_;
  link->backend = backend_;
  HWND hwnd = window_thread_.start(link);
  link_ = link;
  {
    CAutoLock w(&window_lock_);
    window_ = hwnd;
  }
  if (hwnd == nullptr) return S_FALSE;
  velloc::window_calls::show_async(hwnd);
  return S_OK;
}
