#include "platform/ui/window_scroll.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/ui/paint_helpers.h"

namespace platform::ui {

namespace {

struct ScrollTable {
  std::mutex mutex;
  std::map<HWND, std::pair<ScrollState, ScrollState>> bars;
};

ScrollTable& scroll_table() {
  static ScrollTable* t = new ScrollTable;
  return *t;
}

ScrollState& bar_locked(HWND hwnd, int bar) {
  auto& bars = scroll_table().bars;
  if (bars.size() > 512) std::erase_if(bars, [](const auto& e) { return !IsWindow(e.first); });
  auto& pair = bars[hwnd];
  return bar == SB_VERT ? pair.second : pair.first;
}

void clamp_position(SCROLLINFO& i) {
  const int page = static_cast<int>(i.nPage);
  const int top = std::max(i.nMin, i.nMax - std::max(page - 1, 0));
  i.nPos = std::clamp(i.nPos, i.nMin, top);
}

// A window's own bar shows while its range is larger than a page; the
// window's style follows, so its frame makes room for the bar.
void update_bar_style(HWND hwnd, int bar, const SCROLLINFO& i, bool keep_visible) {
  const bool needed = keep_visible || (i.nMax > i.nMin && static_cast<UINT>(i.nMax - i.nMin + 1) > i.nPage);
  const DWORD bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
  const auto style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
  const DWORD next = needed ? (style | bit) : (style & ~bit);
  if (next == style) return;
  SetWindowLongPtrA(hwnd, GWL_STYLE, static_cast<LONG_PTR>(next));
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

}  // namespace

bool window_scroll_state(HWND hwnd, int bar, ScrollState* out) {
  if (!IsWindow(hwnd) || (bar != SB_HORZ && bar != SB_VERT)) return false;
  std::lock_guard lock(scroll_table().mutex);
  *out = bar_locked(hwnd, bar);
  return true;
}

namespace {

constexpr int kBar = 17;

// Arrow, thumb start and thumb length along a bar of `length` pixels.
void bar_layout(int length, const SCROLLINFO& i, int* arrow, int* start, int* size) {
  *arrow = std::min(kBar, length / 2);
  const int track = std::max(0, length - 2 * *arrow);
  const int range = i.nMax - i.nMin + 1;
  const int span = std::max(0, i.nMax - i.nMin - std::max(static_cast<int>(i.nPage) - 1, 0));
  *size = 0;
  *start = *arrow;
  if (range <= 0 || span <= 0 || track <= 8) return;
  *size = i.nPage ? std::max(8, static_cast<int>(static_cast<long long>(track) * i.nPage / range)) : 8;
  *size = std::min(*size, track);
  *start = *arrow + static_cast<int>(static_cast<long long>(track - *size) * std::clamp(i.nPos - i.nMin, 0, span) / span);
}

}  // namespace

bool own_scroll_bar_rect(HWND hwnd, int bar, RECT* out) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
  const auto ex = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_EXSTYLE));
  if (!(style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL))) return false;
  RECT wr{}, cr{};
  if (!GetWindowRect(hwnd, &wr)) return false;
  GetClientRect(hwnd, &cr);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  OffsetRect(&cr, origin.x - wr.left, origin.y - wr.top);  // client area in window coordinates
  if (bar == SB_VERT) {
    *out = (ex & WS_EX_LEFTSCROLLBAR) ? RECT{cr.left - kBar, cr.top, cr.left, cr.bottom}
                                      : RECT{cr.right, cr.top, cr.right + kBar, cr.bottom};
  } else {
    *out = RECT{cr.left, cr.bottom, cr.right, cr.bottom + kBar};
  }
  return true;
}

void paint_own_scroll_bars(HWND hwnd, HDC dc) {
  for (int bar : {SB_VERT, SB_HORZ}) {
    RECT r{};
    ScrollState st;
    if (!own_scroll_bar_rect(hwnd, bar, &r) || !window_scroll_state(hwnd, bar, &st)) continue;
    const bool vertical = bar == SB_VERT;
    const int length = vertical ? r.bottom - r.top : r.right - r.left;
    int arrow = 0, start = 0, size = 0;
    bar_layout(length, st.info, &arrow, &start, &size);
    auto along = [&](int a, int b) {
      return vertical ? RECT{r.left, r.top + a, r.right, r.top + b} : RECT{r.left + a, r.top, r.left + b, r.bottom};
    };
    fill_solid(dc, r, RGB(0xE8, 0xE8, 0xE8));
    for (bool back : {true, false}) {
      const RECT a = back ? along(0, arrow) : along(length - arrow, length);
      fill_solid(dc, a, GetSysColor(COLOR_BTNFACE));
      draw_edge_3d(dc, a, false);
      draw_scroll_arrow(dc, a, vertical, back, st.enabled);
    }
    if (size > 0 && st.enabled) {
      const RECT t = along(start, start + size);
      fill_solid(dc, t, GetSysColor(COLOR_BTNFACE));
      draw_edge_3d(dc, t, false);
    }
  }
}

int own_scroll_bar_part(HWND hwnd, int bar, POINT p) {
  RECT r{};
  ScrollState st;
  if (!own_scroll_bar_rect(hwnd, bar, &r) || !window_scroll_state(hwnd, bar, &st) || !PtInRect(&r, p)) return -1;
  const bool vertical = bar == SB_VERT;
  const int length = vertical ? r.bottom - r.top : r.right - r.left;
  const int v = vertical ? p.y - r.top : p.x - r.left;
  int arrow = 0, start = 0, size = 0;
  bar_layout(length, st.info, &arrow, &start, &size);
  if (v < arrow) return SB_LINEUP;
  if (v >= length - arrow) return SB_LINEDOWN;
  if (size == 0) return -1;
  if (v < start) return SB_PAGEUP;
  if (v >= start + size) return SB_PAGEDOWN;
  return -1;
}

}  // namespace platform::ui

using namespace platform::ui;

BOOL SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO in, BOOL redraw) {
  if (!in || !IsWindow(hwnd)) return 0;
  if (bar == SB_CTL) return static_cast<BOOL>(SendMessageA(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(in)));
  if (bar != SB_HORZ && bar != SB_VERT) return 0;
  SCROLLINFO now{};
  {
    std::lock_guard lock(scroll_table().mutex);
    SCROLLINFO& i = bar_locked(hwnd, bar).info;
    if (in->fMask & SIF_RANGE) i.nMin = in->nMin, i.nMax = in->nMax;
    if (in->fMask & SIF_PAGE) i.nPage = in->nPage;
    if (in->fMask & SIF_POS) i.nPos = in->nPos;
    clamp_position(i);
    now = i;
  }
  if (in->fMask & (SIF_RANGE | SIF_PAGE)) update_bar_style(hwnd, bar, now, (in->fMask & SIF_DISABLENOSCROLL) != 0);
  if (redraw) RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME);
  return now.nPos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO out) {
  if (!out || !IsWindow(hwnd)) return FALSE;
  if (bar == SB_CTL) return static_cast<BOOL>(SendMessageA(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(out)));
  if (bar != SB_HORZ && bar != SB_VERT) return FALSE;
  std::lock_guard lock(scroll_table().mutex);
  const SCROLLINFO& i = bar_locked(hwnd, bar).info;
  if (out->fMask & SIF_RANGE) out->nMin = i.nMin, out->nMax = i.nMax;
  if (out->fMask & SIF_PAGE) out->nPage = i.nPage;
  if (out->fMask & SIF_POS) out->nPos = i.nPos;
  if (out->fMask & SIF_TRACKPOS) out->nTrackPos = i.nTrackPos;
  return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  const int old = GetScrollPos(hwnd, bar);
  SCROLLINFO i{sizeof(i), SIF_POS, 0, 0, 0, pos, 0};
  SetScrollInfo(hwnd, bar, &i, redraw);
  return old;
}

int GetScrollPos(HWND hwnd, int bar) {
  SCROLLINFO i{sizeof(i), SIF_POS, 0, 0, 0, 0, 0};
  return GetScrollInfo(hwnd, bar, &i) ? i.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw) {
  SCROLLINFO i{sizeof(i), SIF_RANGE, min, max, 0, 0, 0};
  SetScrollInfo(hwnd, bar, &i, redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* min, int* max) {
  SCROLLINFO i{sizeof(i), SIF_RANGE, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(hwnd, bar, &i)) return FALSE;
  if (min) *min = i.nMin;
  if (max) *max = i.nMax;
  return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  if (!IsWindow(hwnd)) return FALSE;
  if (bar == SB_CTL) return ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE), TRUE;
  DWORD bits = 0;
  if (bar == SB_HORZ || bar == SB_BOTH) bits |= WS_HSCROLL;
  if (bar == SB_VERT || bar == SB_BOTH) bits |= WS_VSCROLL;
  const auto style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
  const DWORD next = show ? (style | bits) : (style & ~bits);
  if (next != style) {
    SetWindowLongPtrA(hwnd, GWL_STYLE, static_cast<LONG_PTR>(next));
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
  if (!IsWindow(hwnd)) return FALSE;
  if (bar == SB_CTL) return EnableWindow(hwnd, arrows != ESB_DISABLE_BOTH), TRUE;
  std::lock_guard lock(scroll_table().mutex);
  for (int b : {SB_HORZ, SB_VERT})
    if (static_cast<int>(bar) == b || bar == SB_BOTH) bar_locked(hwnd, b).enabled = arrows != ESB_DISABLE_BOTH;
  return TRUE;
}

BOOL InitializeFlatSB(HWND hwnd) { return IsWindow(hwnd); }
BOOL FlatSB_EnableScrollBar(HWND hwnd, int bar, UINT arrows) { return EnableScrollBar(hwnd, static_cast<UINT>(bar), arrows); }

