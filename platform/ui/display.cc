// Presenter selection, display bounds, window composition and the
// multi-monitor functions.
#include "platform/ui/display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/ui/gdi_internal.h"
#include "platform/ui/sdl_display.h"
#include "platform/ui/window_internal.h"

namespace platform::ui {

namespace {

// The mutex guards both other fields, and kind only counts once decided is true.
struct Choice {
  std::mutex mutex;
  bool decided = false;
  DisplayKind kind = DisplayKind::kOffscreen;
};

// Allocated once and not freed, so the choice can still be read while other static objects are
// being destroyed at exit.
Choice& choice() {
  static Choice* c = new Choice;
  return *c;
}

// The order of the tests matters: "offscreen" in ZARN_DISPLAY wins even on a desktop, while "sdl"
// selects SDL even when neither display variable is set. A DISPLAY or WAYLAND_DISPLAY that is set
// but empty counts as unset.
DisplayKind decide() {
  const char* forced = std::getenv("ZARN_DISPLAY");
  if (forced && std::strcmp(forced, "offscreen") == 0) return DisplayKind::kOffscreen;
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  if ((x && *x) || (wl && *wl) || (forced && std::strcmp(forced, "sdl") == 0)) return DisplayKind::kSdl;
  return DisplayKind::kOffscreen;
}

constexpr RECT kOffscreenBounds{0, 0, 1920, 1080};

// Takes the choice mutex through display_kind() and may make the decision, so it must not be
// called while that mutex is held.
bool sdl() { return display_kind() == DisplayKind::kSdl; }

}  // namespace

// The first call reads the environment and keeps the answer; later changes to the variables have
// no effect.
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
  // Before any decision, or when the same kind is asked for again, the call succeeds without
  // looking at the windows.
  if (choice().decided && choice().kind != kind) {
    // Once a window was shown on one presenter, the choice stays.
    if (!state().toplevels.empty()) return false;
  }
  choice().kind = kind;
  choice().decided = true;
  return true;
}

std::string display_failure() { return sdl() ? SdlDisplay::instance().failure() : std::string(); }

// Never returns an empty list: callers take front() without a check. The offscreen rectangle also
// stands in when SDL reports no displays.
std::vector<RECT> display_bounds() {
  if (sdl()) {
    auto b = SdlDisplay::instance().bounds();
    if (!b.empty()) return b;
  }
  return {kOffscreenBounds};
}

RECT display_primary_bounds() { return display_bounds().front(); }

// The window's centre decides. With displays spanning x 0 to 1920 and 1920 to 3840, a window from
// 1900 to 2100 has its centre at 2000 and belongs to the second. A centre on no display gives the
// first.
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
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(top_level);
    if (!w || !w->surface) return false;
    // The shared pointer keeps the surface alive after the state lock is released.
    surface = w->surface;
  }
  int width = 0, height = 0;
  {
    std::lock_guard lock(surface->mutex());
    width = surface->width();
    height = surface->height();
  }
  out->width = width;
  out->height = height;
  // A buffer reused for a window of the same size is not cleared: every
  // pixel is written below.
  out->pixels.resize(static_cast<std::size_t>(width) * height);
  // Both locks are released by now, as this call takes them again itself. A resize in between is
  // handled there by clipping to the surface's current size.
  return compose_window_area(top_level, RECT{0, 0, width, height}, out->pixels.data(), width);
}

// The out pointer stands for the area's top left pixel and out_stride counts pixels, not bytes. On
// false nothing has been written to the buffer.
bool compose_window_area(HWND top_level, const RECT& area, std::uint32_t* out, int out_stride) {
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
  const std::uint32_t* px = surface->pixels();
  const int stride = surface->stride_pixels();
  // What of the area the surface has (a window resized since the caller
  // measured it has less or more); the rest is left transparent.
  const RECT have{std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0), std::min<LONG>(area.right, surface->width()),
                  std::min<LONG>(area.bottom, surface->height())};
  const bool cut = have.left != area.left || have.top != area.top || have.right != area.right || have.bottom != area.bottom;
  // The row pointer is shifted so that it can be indexed by window x. For an area at left 10, top
  // 5 and a stride of 100, out_row(6)[12] is out[102].
  auto out_row = [&](int y) { return out + static_cast<std::size_t>(y - area.top) * out_stride - area.left; };
  if (region || cut) {
    // Outside the window's shape nothing shows.
    for (int y = area.top; y < area.bottom; ++y) std::fill(out_row(y) + area.left, out_row(y) + area.right, 0u);
  }
  // No overlap still counts as success, since a non-empty area was cleared just above.
  if (have.left >= have.right || have.top >= have.bottom) return true;
  // The top byte is masked off so that the key compares by colour alone.
  const std::uint32_t key_px = to_pixel(key) & 0xFFFFFFu;
  const bool fade = layered_alpha && alpha != 255;
  auto copy = [&](const RECT& r) {
    for (int y = r.top; y < r.bottom; ++y) {
      const std::uint32_t* src = px + static_cast<std::size_t>(y) * stride;
      std::uint32_t* dst = out_row(y);
      if (!layered_key && !fade) {
        // Most windows (a video frame's among them): opaque rows.
        for (int x = r.left; x < r.right; ++x) dst[x] = src[x] | 0xFF000000u;
        continue;
      }
      for (int x = r.left; x < r.right; ++x) {
        std::uint32_t p = src[x] | 0xFF000000u;
        // The key is tested before the fade, so a keyed pixel becomes fully transparent whatever
        // the window's alpha.
        if (layered_key && (p & 0xFFFFFFu) == key_px) {
          p = 0;
        } else if (fade) {
          // Colours are multiplied by alpha with rounding, giving premultiplied pixels: with alpha
          // 128, a channel of 255 becomes (32640 + 127) / 255 = 128, so no channel exceeds the
          // alpha.
          auto scale = [alpha](std::uint32_t c) { return (c * alpha + 127) / 255; };
          p = (static_cast<std::uint32_t>(alpha) << 24) | (scale((p >> 16) & 0xFF) << 16) |
              (scale((p >> 8) & 0xFF) << 8) | scale(p & 0xFF);
        }
        dst[x] = p;
      }
    }
  };
  if (!region) {
    copy(have);
    return true;
  }
  // The shape is tested by its rectangles, not pixel by pixel.
  RegionData inside(*region);
  // Cairo wants a width and height instead of right and bottom edges. Without this limit a shape
  // larger than the surface or the area would make copy() run past a buffer.
  const cairo_rectangle_int_t limit{have.left, have.top, have.right - have.left, have.bottom - have.top};
  cairo_region_intersect_rectangle(inside.r, &limit);
  const int n = cairo_region_num_rectangles(inside.r);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t c;
    cairo_region_get_rectangle(inside.r, i, &c);
    copy(RECT{c.x, c.y, c.x + c.width, c.y + c.height});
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
// Kept per thread, so a hold does not stop presents made from other threads.
thread_local HWND held_presents = nullptr;
}  // namespace

// Holds nest by saving the previous handle, so they must end in reverse order on the thread that
// made them. Only the innermost counts: a hold on another window lets the outer one's window
// present again until it ends.
PresentHold::PresentHold(HWND top_level) : previous_(held_presents) { held_presents = top_level; }
PresentHold::~PresentHold() { held_presents = previous_; }

// A present skipped by a hold is not queued, and ending the hold does not make up for it.
void display_surface_changed(HWND top_level, const RECT* damage) {
  if (top_level == held_presents) return;
  if (sdl() && IsWindowVisible(top_level)) SdlDisplay::instance().present(top_level, damage);
}

void display_window_visibility(HWND top_level, bool shown) {
  if (sdl()) SdlDisplay::instance().visibility(top_level, shown);
}

void display_window_moved(HWND top_level) {
  if (sdl()) SdlDisplay::instance().moved(top_level);
}

void display_window_titled(HWND top_level) {
  if (sdl()) SdlDisplay::instance().titled(top_level);
}

void display_window_activated(HWND top_level) {
  if (sdl()) SdlDisplay::instance().activated(top_level);
}

// Stamps are shifted by one so that zero can mean no report to check, which counts as current:
// stamp 5 asks the presenter about report 4.
bool display_focus_report_current(WPARAM stamp) {
  return stamp == 0 || !sdl() || SdlDisplay::instance().report_current(stamp - 1);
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
// Index plus one, so that the first display's handle is not null.
HMONITOR monitor_handle(std::size_t index) { return reinterpret_cast<HMONITOR>(index + 1); }
}  // namespace

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
  const auto all = display_bounds();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (PtInRect(&all[i], pt)) return monitor_handle(i);
  return flags == MONITOR_DEFAULTTONULL ? nullptr : monitor_handle(0);
}

// Goes by the window's centre, as display_bounds_of does. A window whose rectangle cannot be had
// is treated like a point on no display.
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r{};
  if (!GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : monitor_handle(0);
  return MonitorFromPoint(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, flags);
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
  const auto all = display_bounds();
  // The handle is only a number, checked against the displays present now, so one kept from when
  // there were more displays fails here.
  const auto index = reinterpret_cast<std::uintptr_t>(monitor);
  if (!info || index == 0 || index > all.size()) return FALSE;
  info->rcMonitor = all[index - 1];
  // No part of the display is set aside, so the work area equals the whole monitor.
  info->rcWork = all[index - 1];
  info->dwFlags = index == 1 ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}
