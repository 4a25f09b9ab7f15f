/*
 * Shows 32-bit frames in the window given to init, which also stores a copy of the format header.
 * A draw first settles where the window sits, then derives the flip from the stored header and the
 * mirror flags, and last stretches the pixels over the window. Each method takes the same lock, so
 * settings can change between frames but not in the middle of one.
 */
#include "plugins/video_renderer/gdi_renderer.h"

#include <cstdlib>
#include <cstring>

#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "plugins/video_renderer/backend_geometry.h"

namespace {

// The window's rectangle in its parent's client coordinates.
RECT placement(HWND window) {
  // GetWindowRect answers in screen coordinates, while MoveWindow expects the parent's. With the
  // parent's client origin at screen (40, 40), a window at (50, 60) gives (10, 20). A window
  // without a parent keeps its screen coordinates.
  RECT r{};
  GetWindowRect(window, &r);
  if (HWND parent = GetParent(window)) {
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ScreenToClient(parent, &corners[0]);
    ScreenToClient(parent, &corners[1]);
    r = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  }
  return r;
}

}  // namespace

int CGDIRenderer::init(const BITMAPINFOHEADER* header, HWND window) {
  std::lock_guard<std::mutex> g(lock_);
  // A null header leaves the stored bytes alone, so the orientation of the previous header stays
  // in force.
  if (header != nullptr) std::memcpy(header_.data(), header, header_.size());
  window_ = window;
  pitch_ = header != nullptr ? header->biWidth * 4 : 0;
  return 0;
}

int CGDIRenderer::set_mirror(bool horizontal, bool vertical) {
  std::lock_guard<std::mutex> g(lock_);
  mirror_horizontal_ = horizontal;
  mirror_vertical_ = vertical;
  return 0;
}

void CGDIRenderer::set_value(int value) {
  std::lock_guard<std::mutex> g(lock_);
  value_ = value;
}

int CGDIRenderer::get_value() {
  std::lock_guard<std::mutex> g(lock_);
  return value_;
}

HRESULT CGDIRenderer::draw(const std::uint8_t* pixels, velloc::dest_rect dest, int width, int height) {
  if (pixels == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> g(lock_);
  // A missing window or a zero size is a frame with nothing to show, not a failure; null pixels
  // are the one error reported.
  if (window_ == nullptr || width == 0 || height == 0) return 0;
  if (dest.empty()) {
    // No position given yet: the window's own client area.
    RECT client{};
    GetClientRect(window_, &client);
    dest = velloc::dest_rect{0, 0, client.right, client.bottom};
  } else {
    // The window sits at dest inside its parent; it is moved only when it
    // is somewhere else, never on every frame.
    const RECT at = placement(window_);
    if (at.left != dest.left || at.top != dest.top || at.right != dest.right || at.bottom != dest.bottom)
      MoveWindow(window_, static_cast<int>(dest.left), static_cast<int>(dest.top), static_cast<int>(dest.width()),
                 static_cast<int>(dest.height()), TRUE);
  }
  const int w = static_cast<int>(dest.width()), h = static_cast<int>(dest.height());
  // The bitmap is declared bottom-up below, so a negative (top-down) header height needs a flip,
  // and a vertical mirror cancels it: -48 without the mirror flips, -48 with it does not.
  const bool flip = (velloc::header_height(header_) < 0) != mirror_vertical_;

  HDC dc = GetDC(window_);
  if (dc == nullptr) return 0;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = std::abs(width);
  info.bmiHeader.biHeight = std::abs(height);  // bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(std::abs(width) * std::abs(height) * 4);
  if (mirror_horizontal_ || flip) {
    const velloc::mirror_matrix m = velloc::mirror_transform(mirror_horizontal_, flip, static_cast<float>(w),
                                                             static_cast<float>(h));
    // SetWorldTransform fails unless the DC is in advanced mode, so the mode comes first.
    SetGraphicsMode(dc, GM_ADVANCED);
    const XFORM xform{m.m11, m.m12, m.m21, m.m22, m.dx, m.dy};
    SetWorldTransform(dc, &xform);
  }
  SetStretchBltMode(dc, COLORONCOLOR);
  // The target starts at 0, 0 because the DC's origin is the window's own client area; dest has
  // already been used up in placing the window.
  StretchDIBits(dc, 0, 0, w, h, 0, 0, std::abs(width), std::abs(height), pixels, &info, DIB_RGB_COLORS, SRCCOPY);
  ReleaseDC(window_, dc);
  return 0;
}

// The output window paints nothing itself, so the last frame stays.
int CGDIRenderer::clear() {
  std::lock_guard<std::mutex> g(lock_);
  // The handle may outlive its window, so it is checked before use.
  if (window_ == nullptr || !IsWindow(window_)) return 0;
  RECT client{};
  GetClientRect(window_, &client);
  UpdateWindow(window_);
  const RECT all{0, 0, client.right - client.left, client.bottom - client.top};
  InvalidateRect(window_, &all, TRUE);
  return 0;
}
