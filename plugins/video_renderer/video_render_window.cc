// The video render filter's IVideoWindow and IBasicVideo operations, called
// by the engine from its own thread.
#include <cstdlib>
#include <cstring>

#include "plugins/video_renderer/video_render_filter.h"
#include "plugins/video_renderer/window_calls.h"

HWND video_render_filter::window() const {
  CAutoLock w(&window_lock_);
  return window_;
}

velloc::dest_rect video_render_filter::window_rect() const {
  CAutoLock w(&window_lock_);
  return rect_;
}

// The owner is remembered even while no window exists. With both present, rect_ becomes the
// owner's whole client area, replacing any rectangle set earlier through SetWindowPosition. A null
// owner is stored but leaves an existing window where it is.
HRESULT video_render_filter::put_Owner(OAHWND owner) {
  CAutoLock w(&window_lock_);
  owner_ = reinterpret_cast<HWND>(owner);
  if (window_ != nullptr && owner_ != nullptr) {
    rect_ = velloc::window_calls::client_rect(owner_);
    velloc::window_calls::reparent(window_, owner_, rect_);
  }
  return S_OK;
}

HRESULT video_render_filter::get_Owner(OAHWND* owner) {
  if (owner == nullptr) return E_POINTER;
  CAutoLock w(&window_lock_);
  *owner = reinterpret_cast<OAHWND>(owner_ != nullptr ? owner_ : velloc::window_calls::desktop());
  return S_OK;
}

HRESULT video_render_filter::SetWindowForeground(long) {
  CAutoLock w(&window_lock_);
  if (window_ != nullptr) velloc::window_calls::bring_to_foreground(window_);
  return S_OK;
}

HRESULT video_render_filter::SetWindowPosition(long left, long top, long width, long height) {
  CAutoLock w(&window_lock_);
  // Converts a size to edges: left 10, top 20, width 320, height 240 is kept as {10, 20, 330,
  // 260}. It is stored even when there is no window to move.
  rect_ = velloc::dest_rect{left, top, left + width, top + height};
  if (window_ != nullptr) velloc::window_calls::place(window_, rect_);
  return S_OK;
}

HRESULT video_render_filter::GetWindowPosition(long* left, long* top, long* width, long* height) {
  if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) return E_POINTER;
  CAutoLock w(&window_lock_);
  // A null window_ yields an empty rectangle and still S_OK.
  const velloc::dest_rect r = velloc::window_calls::client_rect(window_);
  *left = r.left;
  *top = r.top;
  *width = r.width();
  *height = r.height();
  return S_OK;
}

HRESULT video_render_filter::GetVideoSize(long* width, long* height) {
  if (width == nullptr || height == nullptr) return E_POINTER;
  // header_ is read under frame_lock_, unlike the window state, which window_lock_ guards.
  CAutoLock frame(&frame_lock_);
  std::int32_t stored_width = 0;
  // Copied bytewise because the field sits in a raw byte array. The sign is dropped below, so a
  // stored height of -480 is reported as 480.
  std::memcpy(&stored_width, header_.bytes.data() + 4, 4);
  *width = std::labs(stored_width);
  *height = std::labs(header_.stored_height);
  return S_OK;
}
