/*
 * Keeps the range, page and position of each window's two own bars in one table behind a mutex,
 * and turns them into pixels for drawing and hit tests. SetScrollInfo stores and clamps the values
 * under the lock, then, with the lock released, adjusts the window's style and draws. Painting and
 * hit testing both go through own_scroll_bar_layout, so a click finds the parts where they were
 * drawn. Requests for SB_CTL bypass the table and go to the control's own window.
 */
#include "platform/ui/window_scroll.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/ui/paint_helpers.h"

namespace platform::ui {

namespace {

struct ScrollTable {
  std::mutex mutex;
  // In each pair, first is the horizontal bar and second the vertical one.
  std::map<HWND, std::pair<ScrollState, ScrollState>> bars;
};

// Allocated once and never deleted, so the table stays usable by code that still runs during
// static destruction at exit.
ScrollTable& scroll_table() {
  static ScrollTable* t = new ScrollTable;
  return *t;
}

// The caller must hold the table's mutex for as long as it uses the returned reference. A window's
// first lookup creates its entry with the default state. Entries of destroyed windows are swept
// out only once the table holds more than 512.
ScrollState& bar_locked(HWND hwnd, int bar) {
  auto& bars = scroll_table().bars;
  if (bars.size() > 512) std::erase_if(bars, [](const auto& e) { return !IsWindow(e.first); });
  auto& pair = bars[hwnd];
  return bar == SB_VERT ? pair.second : pair.first;
}

// The page is at most the range, and the position at most the last page's first.
void clamp_position(SCROLLINFO& i) {
  // Widened before subtracting, since nMax - nMin + 1 may not fit an int. An inverted range counts
  // as 0, which also makes the page 0.
  const long long range = std::max(0LL, static_cast<long long>(i.nMax) - i.nMin + 1);
  if (static_cast<long long>(i.nPage) > range) i.nPage = static_cast<UINT>(range);
  const int page = static_cast<int>(i.nPage);
  // With 0..100 and a page of 10 the last position is 100 - 9 = 91; a page of 0 or 1 lets the
  // position reach nMax. The outer max keeps top from falling below nMin, which std::clamp
  // requires.
  const int top = std::max(i.nMin, i.nMax - std::max(page - 1, 0));
  i.nPos = std::clamp(i.nPos, i.nMin, top);
}

// A window's own bar shows while its range is larger than a page; the
// window's style follows, so its frame makes room for the bar.
// Whether it changed.
bool update_bar_style(HWND hwnd, int bar, const SCROLLINFO& i, bool keep_visible) {
  // For 0..100 a page of 100 still needs the bar (101 > 100), while a page of 101 does not.
  const bool needed = keep_visible || (i.nMax > i.nMin && static_cast<UINT>(i.nMax - i.nMin + 1) > i.nPage);
  const DWORD bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
  const auto style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
  const DWORD next = needed ? (style | bit) : (style & ~bit);
  if (next == style) return false;
  SetWindowLongPtrA(hwnd, GWL_STYLE, static_cast<LONG_PTR>(next));
  // SWP_FRAMECHANGED makes the window recalculate its client area for the new style. This can run
  // the window's procedure, which may call back into the scroll functions, so the table's mutex
  // must not be held here.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return true;
}

}  // namespace

// Hands out a copy, so callers can lay out and paint without holding the lock.
bool window_scroll_state(HWND hwnd, int bar, ScrollState* out) {
  if (!IsWindow(hwnd) || (bar != SB_HORZ && bar != SB_VERT)) return false;
  std::lock_guard lock(scroll_table().mutex);
  *out = bar_locked(hwnd, bar);
  return true;
}

namespace {

// Thickness in pixels of a window's own bar. The bars are placed just outside the client area, so
// the frame has to leave this much room for them.
constexpr int kBar = 17;

// a * b / c rounded to the nearest, as the bar's arithmetic is done.
int mul_div(long long a, long long b, long long c) {
  // Halves round away from zero for a positive c: 7 * 1 / 2 gives 4, and -7 * 1 / 2 gives -4.
  if (c == 0) return 0;
  const long long n = a * b;
  return static_cast<int>((n + (n >= 0 ? c / 2 : -c / 2)) / c);
}

}  // namespace

// Example: length 200, thickness 17, range 0..100, page 10, position 50. The arrows take 17 each,
// leaving a track of 166; the thumb is 166 * 10 / 101 = 16 long, span is 91, and start is 17 + 150
// * 50 / 91 = 99.
ScrollBarLayout scroll_bar_layout(int length, int thickness, const SCROLLINFO& i, int pos) {
  ScrollBarLayout l;
  l.length = std::max(0, length);
  // On a bar too short for two full arrows they share its length: 20 pixels give two of 10 and no
  // track.
  l.arrow = std::max(0, std::min(thickness, l.length / 2));
  l.start = l.arrow;
  const int track = l.length - 2 * l.arrow;
  const long long range = static_cast<long long>(i.nMax) - i.nMin + 1;
  l.span = std::max(0, i.nMax - i.nMin - std::max(static_cast<int>(i.nPage) - 1, 0));
  if (range <= 0 || l.span <= 0) return l;
  const int size = std::max(kMinThumb, i.nPage ? mul_div(track, i.nPage, range) : thickness);
  if (size > track) return l;  // no room for a thumb between the arrows
  l.size = size;
  l.start = l.arrow + mul_div(track - size, std::clamp(pos - i.nMin, 0, l.span), l.span);
  return l;
}

// Inverse of the thumb placement in scroll_bar_layout: in its example a start of 99 gives 82 * 91
// / 150, rounded to 50. Dragging beyond either end of the track yields the first or last position,
// and a bar without a thumb yields nMin.
int scroll_position_at(const ScrollBarLayout& l, const SCROLLINFO& i, int start) {
  const int room = l.length - 2 * l.arrow - l.size;
  if (l.size == 0 || room <= 0) return i.nMin;
  return i.nMin + mul_div(std::clamp(start - l.arrow, 0, room), l.span, room);
}

// Each part includes its first pixel and excludes its end: with length 200 and arrows of 17, 16 is
// on the first arrow, 17 on the track and 183 on the last arrow.
int scroll_bar_part(const ScrollBarLayout& l, int v) {
  if (v < 0 || v >= l.length) return -1;
  if (v < l.arrow) return SB_LINEUP;
  if (v >= l.length - l.arrow) return SB_LINEDOWN;
  if (l.size == 0) return -1;
  if (v < l.start) return SB_PAGEUP;
  if (v < l.start + l.size) return SB_THUMBTRACK;
  return SB_PAGEDOWN;
}

// The style alone decides whether the bar exists. Each bar spans just the client area's side, so
// where both are present the corner between them belongs to neither.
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

// While the thumb is dragged it is laid out at nTrackPos, so it follows the pointer although nPos
// has not changed. The outputs are meaningful only when this returns true.
bool own_scroll_bar_layout(HWND hwnd, int bar, RECT* rect, ScrollState* st, ScrollBarLayout* layout) {
  if (!own_scroll_bar_rect(hwnd, bar, rect) || !window_scroll_state(hwnd, bar, st)) return false;
  const bool vertical = bar == SB_VERT;
  const int length = vertical ? rect->bottom - rect->top : rect->right - rect->left;
  const int thickness = vertical ? rect->right - rect->left : rect->bottom - rect->top;
  *layout = scroll_bar_layout(length, thickness, st->info, st->tracking ? st->info.nTrackPos : st->info.nPos);
  return true;
}

namespace {

void paint_bar(HWND hwnd, int bar, HDC dc) {
  RECT r{};
  ScrollState st;
  ScrollBarLayout l;
  if (!own_scroll_bar_layout(hwnd, bar, &r, &st, &l)) return;
  const bool vertical = bar == SB_VERT;
  // Maps a stretch along the bar to a rectangle across its full thickness, so the drawing below
  // serves both directions.
  auto along = [&](int a, int b) {
    return vertical ? RECT{r.left, r.top + a, r.right, r.top + b} : RECT{r.left + a, r.top, r.left + b, r.bottom};
  };
  fill_solid(dc, r, RGB(0xE8, 0xE8, 0xE8));
  for (int part : {SB_LINEUP, SB_LINEDOWN}) {
    const bool back = part == SB_LINEUP;
    const RECT a = back ? along(0, l.arrow) : along(l.length - l.arrow, l.length);
    const bool pressed = st.pressed == part;
    fill_solid(dc, a, GetSysColor(pressed ? COLOR_BTNSHADOW : COLOR_BTNFACE));
    draw_edge_3d(dc, a, pressed);
    draw_scroll_arrow(dc, a, vertical, back, st.enabled);
  }
  // A disabled bar keeps its arrows and track but shows no thumb.
  if (l.size > 0 && st.enabled) {
    const RECT t = along(l.start, l.start + l.size);
    fill_solid(dc, t, GetSysColor(COLOR_BTNFACE));
    draw_edge_3d(dc, t, false);
  }
}

}  // namespace

// The device context must cover the whole window, because the bars are placed in window
// coordinates. A bar whose style bit is off is skipped in paint_bar.
void paint_own_scroll_bars(HWND hwnd, HDC dc) {
  for (int bar : {SB_VERT, SB_HORZ}) paint_bar(hwnd, bar, dc);
}

void redraw_own_scroll_bar(HWND hwnd, int bar) {
  if (!IsWindowVisible(hwnd)) return;
  RECT r{};
  if (!own_scroll_bar_rect(hwnd, bar, &r)) return;
  HDC dc = GetWindowDC(hwnd);
  if (!dc) return;
  paint_bar(hwnd, bar, dc);
  ReleaseDC(hwnd, dc);
}

int own_scroll_bar_part(HWND hwnd, int bar, POINT p) {
  RECT r{};
  ScrollState st;
  ScrollBarLayout l;
  if (!own_scroll_bar_layout(hwnd, bar, &r, &st, &l) || !PtInRect(&r, p)) return -1;
  return scroll_bar_part(l, bar == SB_VERT ? p.y - r.top : p.x - r.left);
}

// Only records the state; drawing it is up to the caller. Ending a drag puts nTrackPos back to the
// current position.
void set_own_scroll_tracking(HWND hwnd, int bar, bool tracking, int track_pos, int pressed) {
  if (!IsWindow(hwnd) || (bar != SB_HORZ && bar != SB_VERT)) return;
  std::lock_guard lock(scroll_table().mutex);
  ScrollState& st = bar_locked(hwnd, bar);
  st.tracking = tracking;
  st.info.nTrackPos = tracking ? track_pos : st.info.nPos;
  st.pressed = pressed;
}

}  // namespace platform::ui

using namespace platform::ui;

BOOL SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO in, BOOL redraw) {
  if (!in || !IsWindow(hwnd)) return 0;
  if (bar == SB_CTL) return static_cast<BOOL>(SendMessageA(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(in)));
  if (bar != SB_HORZ && bar != SB_VERT) return 0;
  SCROLLINFO now{};
  {
    // The lock ends with this block because drawing the bar takes the same non-recursive mutex
    // again through window_scroll_state.
    std::lock_guard lock(scroll_table().mutex);
    SCROLLINFO& i = bar_locked(hwnd, bar).info;
    if (in->fMask & SIF_RANGE) i.nMin = in->nMin, i.nMax = in->nMax;
    if (in->fMask & SIF_PAGE) i.nPage = in->nPage;
    if (in->fMask & SIF_POS) i.nPos = in->nPos;
    // Clamped after all the fields are in, so a new range and a position valid only within it can
    // come in one call. A smaller range also pulls the old position in: 91 becomes 41 when 0..100
    // turns into 0..50 with a page of 10.
    clamp_position(i);
    now = i;
  }
  // A bar that comes or goes changes the frame, which is drawn anew whole;
  // otherwise only the bar is drawn again, at once, where it is seen.
  const bool reframed = (in->fMask & (SIF_RANGE | SIF_PAGE)) &&
                        update_bar_style(hwnd, bar, now, (in->fMask & SIF_DISABLENOSCROLL) != 0);
  if (redraw) {
    if (reframed) RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME);
    else redraw_own_scroll_bar(hwnd, bar);
  }
  // The position after clamping, which may differ from the one asked for.
  return now.nPos;
}

// Fills only the fields named in fMask and leaves the others as they were. A bar never set reports
// the default range 0..100.
BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO out) {
  if (!out || !IsWindow(hwnd)) return FALSE;
  if (bar == SB_CTL) return static_cast<BOOL>(SendMessageA(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(out)));
  if (bar != SB_HORZ && bar != SB_VERT) return FALSE;
  std::lock_guard lock(scroll_table().mutex);
  const ScrollState& st = bar_locked(hwnd, bar);
  const SCROLLINFO& i = st.info;
  if (out->fMask & SIF_RANGE) out->nMin = i.nMin, out->nMax = i.nMax;
  if (out->fMask & SIF_PAGE) out->nPage = i.nPage;
  if (out->fMask & SIF_POS) out->nPos = i.nPos;
  // Where the thumb is dragged to, the position itself while it is not.
  if (out->fMask & SIF_TRACKPOS) out->nTrackPos = st.tracking ? i.nTrackPos : i.nPos;
  return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  const int old = GetScrollPos(hwnd, bar);
  SCROLLINFO i{sizeof(i), SIF_POS, 0, 0, 0, pos, 0};
  SetScrollInfo(hwnd, bar, &i, redraw);
  return old;
}

// Gives 0 on failure too, so the result alone does not tell that from a position of 0.
int GetScrollPos(HWND hwnd, int bar) {
  SCROLLINFO i{sizeof(i), SIF_POS, 0, 0, 0, 0, 0};
  return GetScrollInfo(hwnd, bar, &i) ? i.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw) {
  SCROLLINFO i{sizeof(i), SIF_RANGE, min, max, 0, 0, 0};
  SetScrollInfo(hwnd, bar, &i, redraw);
  return TRUE;
}

// Either pointer may be null, and neither target is written on failure.
BOOL GetScrollRange(HWND hwnd, int bar, int* min, int* max) {
  SCROLLINFO i{sizeof(i), SIF_RANGE, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(hwnd, bar, &i)) return FALSE;
  if (min) *min = i.nMin;
  if (max) *max = i.nMax;
  return TRUE;
}

// For a window's own bars only the style changes, not the stored range or position. A later
// SetScrollInfo with a range or page decides the visibility anew.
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
  // Each bar has a single enabled flag, which is cleared only by ESB_DISABLE_BOTH.
  for (int b : {SB_HORZ, SB_VERT})
    if (static_cast<int>(bar) == b || bar == SB_BOTH) bar_locked(hwnd, b).enabled = arrows != ESB_DISABLE_BOTH;
  return TRUE;
}

BOOL InitializeFlatSB(HWND hwnd) { return IsWindow(hwnd); }
BOOL FlatSB_EnableScrollBar(HWND hwnd, int bar, UINT arrows) { return EnableScrollBar(hwnd, static_cast<UINT>(bar), arrows); }

