// Presenter selection, display bounds, window composition and the
// multi-monitor functions.
#include "platform/ui/display.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/ui/gdi_internal.h"
#include "platform/ui/sdl_display.h"
#include "platform/ui/window_internal.h"

namespace platform::ui {

namespace {

struct Choice {
  std::mutex mutex;
  bool decided = false;
  DisplayKind kind = DisplayKind::kOffscreen;
};

Choice& choice() {
  static Choice* c = new Choice;
  return *c;
}

DisplayKind decide() {
  const char* forced = std::getenv("ZARN_DISPLAY");
  if (forced && std::strcmp(forced, "offscreen") == 0) return DisplayKind::kOffscreen;
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  if ((x && *x) || (wl && *wl) || (forced && std::strcmp(forced, "sdl") == 0)) return DisplayKind::kSdl;
  return DisplayKind::kOffscreen;
}

constexpr RECT kOffscreenBounds{0, 0, 1920, 1080};

bool sdl() { return display_kind() == DisplayKind::kSdl; }

}  // namespace

DisplayKind display_kind() {
  std::lock_guard lock(choice().mutex);
  if (!choice().decided) {
    choice().kind = decide();
    choice().decided = true;
  }
  return choice().kind;
}

bool select_display(DisplayKind kind) {
  std::lock_guard lock(choice().mutex);
  if (choice().decided && choice().kind != kind) {
    // Once a window was shown on one presenter, the choice stays.
    if (!state().toplevels.empty()) return false;
  }
  choice().kind = kind;
  choice().decided = true;
  return true;
}

std::vector<RECT> display_bounds() {
  if (sdl()) {
    auto b = SdlDisplay::instance().bounds();
    if (!b.empty()) return b;
  }
  return {kOffscreenBounds};
}

RECT display_primary_bounds() { return display_bounds().front(); }

RECT display_bounds_of(const RECT& window) {
  const auto all = display_bounds();
  const POINT centre{(window.left + window.right) / 2, (window.top + window.bottom) / 2};
  for (const RECT& r : all)
    if (PtInRect(&r, centre)) return r;
  return all.front();
}

int display_count() { return static_cast<int>(display_bounds().size()); }

bool compose_window(HWND top_level, WindowImage* out) {
  SurfacePtr surface;
  std::shared_ptr<RegionData> region;
  bool layered_alpha = false, layered_key = false;
  BYTE alpha = 255;
  COLORREF key = 0;
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(top_level);
    if (!w || !w->surface) return false;
    surface = w->surface;
    region = w->region;
    if (w->ex_style & WS_EX_LAYERED) {
      layered_alpha = w->layered_alpha;
      layered_key = w->layered_key;
      alpha = w->alpha;
      key = w->key;
    }
  }
  std::lock_guard lock(surface->mutex());
  out->width = surface->width();
  out->height = surface->height();
  // A buffer reused for a window of the same size is not cleared: every
  // pixel is written below.
  out->pixels.resize(static_cast<std::size_t>(out->width) * out->height);
  const std::uint32_t* px = surface->pixels();
  const int stride = surface->stride_pixels();
  const bool plain = !region && !layered_key && !(layered_alpha && alpha != 255);
  if (plain) {
    // Most windows (a video frame's among them): opaque rows, nothing cut.
    for (int y = 0; y < out->height; ++y) {
      const std::uint32_t* src = px + static_cast<std::size_t>(y) * stride;
      std::uint32_t* dst = out->pixels.data() + static_cast<std::size_t>(y) * out->width;
      for (int x = 0; x < out->width; ++x) dst[x] = src[x] | 0xFF000000u;
    }
    return true;
  }
  const std::uint32_t key_px = to_pixel(key) & 0xFFFFFFu;
  for (int y = 0; y < out->height; ++y) {
    for (int x = 0; x < out->width; ++x) {
      std::uint32_t p = px[static_cast<std::size_t>(y) * stride + x] | 0xFF000000u;
      if ((region && !region_contains(*region, x, y)) || (layered_key && (p & 0xFFFFFFu) == key_px)) {
        p = 0;
      } else if (layered_alpha && alpha != 255) {
        auto scale = [alpha](std::uint32_t c) { return (c * alpha + 127) / 255; };
        p = (static_cast<std::uint32_t>(alpha) << 24) | (scale((p >> 16) & 0xFF) << 16) |
            (scale((p >> 8) & 0xFF) << 8) | scale(p & 0xFF);
      }
      out->pixels[static_cast<std::size_t>(y) * out->width + x] = p;
    }
  }
  return true;
}

bool display_flush(std::uint32_t real_timeout_ms) {
  return sdl() ? SdlDisplay::instance().flush(real_timeout_ms) : true;
}

std::uint64_t display_native_window(HWND top_level) {
  return sdl() ? SdlDisplay::instance().native_window(top_level) : 0;
}

namespace {
thread_local HWND held_presents = nullptr;
}  // namespace

PresentHold::PresentHold(HWND top_level) : previous_(held_presents) { held_presents = top_level; }
PresentHold::~PresentHold() { held_presents = previous_; }

void display_surface_changed(HWND top_level) {
  if (top_level == held_presents) return;
  if (sdl() && IsWindowVisible(top_level)) SdlDisplay::instance().present(top_level);
}

void display_window_visibility(HWND top_level, bool shown) {
  if (sdl()) SdlDisplay::instance().visibility(top_level, shown);
}

void display_window_moved(HWND top_level) {
  if (sdl()) SdlDisplay::instance().moved(top_level);
}

void display_window_gone(HWND top_level) {
  if (sdl()) SdlDisplay::instance().gone(top_level);
}

void display_capture(bool on) {
  if (sdl()) SdlDisplay::instance().capture(on);
}

}  // namespace platform::ui

using namespace platform::ui;

namespace {
HMONITOR monitor_handle(std::size_t index) { return reinterpret_cast<HMONITOR>(index + 1); }
}  // namespace

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
  const auto all = display_bounds();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (PtInRect(&all[i], pt)) return monitor_handle(i);
  return flags == MONITOR_DEFAULTTONULL ? nullptr : monitor_handle(0);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r{};
  if (!GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : monitor_handle(0);
  return MonitorFromPoint(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, flags);
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
  const auto all = display_bounds();
  const auto index = reinterpret_cast<std::uintptr_t>(monitor);
  if (!info || index == 0 || index > all.size()) return FALSE;
  info->rcMonitor = all[index - 1];
  info->rcWork = all[index - 1];
  info->dwFlags = index == 1 ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}
