// The scroll-bar class ("ScrollBar"): a bar of its own (SBS_HORZ / SBS_VERT)
// with arrows, track and thumb, driven by the SBM_ messages, telling its
// parent with WM_HSCROLL / WM_VSCROLL (lParam = the bar) and repeating a
// held arrow or track on timers.
#include <algorithm>

#include "platform/ui/controls/control.h"
#include "platform/ui/window_scroll.h"

namespace platform::ui {

namespace {

// Timer ids. The first covers the 400 ms pause after a press, the second the 50 ms repeats that
// follow it.
constexpr UINT_PTR kRepeatDelay = 1;
constexpr UINT_PTR kRepeat = 2;

class ScrollBar : public Control {
 public:
  using Control::Control;
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  bool vertical() const { return (style() & SBS_VERT) != 0; }
  int length() const { return vertical() ? client().bottom : client().right; }
  int thickness() const { return vertical() ? client().right : client().bottom; }
  // Where the arrows and the thumb are now (the thumb where it is dragged to).
  ScrollBarLayout layout() const {
    // During a drag the thumb is laid out at nTrackPos, while nPos keeps the last position that
    // was set.
    return scroll_bar_layout(length(), thickness(), si_, dragging_ ? si_.nTrackPos : si_.nPos);
  }
  int part_at(POINT p) const { return scroll_bar_part(layout(), vertical() ? p.y : p.x); }
  void tell(WORD code, int pos) const;
  void paint(HDC dc);
  RECT along(int a, int b) const;

  // Starts with the range 0 to 100, no page and position 0.
  SCROLLINFO si_{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0};
  bool dragging_ = false;
  // Distance along the bar from the start of the thumb to the point where it was grabbed.
  int drag_offset_ = 0;
  // The SB_ code of the arrow or track part being held, or -1 for none.
  int pressed_ = -1;
};

RECT ScrollBar::along(int a, int b) const {
  return vertical() ? RECT{0, a, thickness(), b} : RECT{a, 0, b, thickness()};
}

// The message has only 16 bits for the position, so 70000 would arrive as 4464. While handling
// SB_THUMBTRACK the parent can read the full value with SBM_GETSCROLLINFO and SIF_TRACKPOS.
void ScrollBar::tell(WORD code, int pos) const {
  HWND p = parent();
  if (p) SendMessageA(p, vertical() ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(hwnd()));
}

LRESULT ScrollBar::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case SBM_SETSCROLLINFO: {
      const auto* in = reinterpret_cast<const SCROLLINFO*>(lp);
      if (!in) return si_.nPos;
      if (in->fMask & SIF_RANGE) si_.nMin = in->nMin, si_.nMax = in->nMax;
      // The page can't be longer than the range: for 0 to 100 it is cut to 101. An inverted range
      // gives a page of 0.
      if (in->fMask & SIF_PAGE) si_.nPage = std::min<UINT>(in->nPage, static_cast<UINT>(std::max(0, si_.nMax - si_.nMin + 1)));
      if (in->fMask & SIF_POS) si_.nPos = in->nPos;
      // The last position is the one that still shows a full page. Range 0 to 100 with page 10
      // gives 100 - 9 = 91; with page 0 it gives 100. The outer max keeps top from falling below
      // nMin, which std::clamp requires.
      const int top = std::max(si_.nMin, si_.nMax - std::max(static_cast<int>(si_.nPage) - 1, 0));
      si_.nPos = std::clamp(si_.nPos, si_.nMin, top);
      if (wp) InvalidateRect(hwnd(), nullptr, TRUE);
      return si_.nPos;
    }
    case SBM_GETSCROLLINFO: {
      auto* out = reinterpret_cast<SCROLLINFO*>(lp);
      if (!out) return FALSE;
      if (out->fMask & SIF_RANGE) out->nMin = si_.nMin, out->nMax = si_.nMax;
      if (out->fMask & SIF_PAGE) out->nPage = si_.nPage;
      if (out->fMask & SIF_POS) out->nPos = si_.nPos;
      if (out->fMask & SIF_TRACKPOS) out->nTrackPos = dragging_ ? si_.nTrackPos : si_.nPos;
      return TRUE;
    }
    case SBM_SETPOS: {
      const int old = si_.nPos;
      SCROLLINFO i{sizeof(i), SIF_POS, 0, 0, 0, static_cast<int>(wp), 0};
      // Going through SBM_SETSCROLLINFO applies the same clamping. Here lParam is the redraw flag,
      // and the answer is the position before the change.
      handle(SBM_SETSCROLLINFO, static_cast<WPARAM>(lp), reinterpret_cast<LPARAM>(&i));
      return old;
    }
    case SBM_GETPOS: return si_.nPos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      SCROLLINFO i{sizeof(i), SIF_RANGE, static_cast<int>(wp), static_cast<int>(lp), 0, 0, 0};
      handle(SBM_SETSCROLLINFO, msg == SBM_SETRANGEREDRAW, reinterpret_cast<LPARAM>(&i));
      return si_.nPos;
    }
    case SBM_GETRANGE:
      if (wp) *reinterpret_cast<int*>(wp) = si_.nMin;
      if (lp) *reinterpret_cast<int*>(lp) = si_.nMax;
      return 0;
    case SBM_ENABLE_ARROWS: EnableWindow(hwnd(), wp != ESB_DISABLE_BOTH); return TRUE;
    case WM_PAINT: {
      PaintScope ps(hwnd(), wp);
      paint(ps.dc());
      return 0;
    }
    // No separate erase is needed, because paint() fills the whole client area.
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!enabled()) return 0;
      const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      const int part = part_at(p);
      if (part < 0) return 0;
      // With the capture, moves and the release still arrive when the pointer has left the bar.
      SetCapture(hwnd());
      if (part == SB_THUMBTRACK) {
        // Measured before dragging_ is set, so layout() still uses nPos and not an old nTrackPos.
        // A press at 57 on a thumb starting at 50 stores 7; a later move to 67 then asks for a
        // thumb start of 60.
        drag_offset_ = (vertical() ? p.y : p.x) - layout().start;
        dragging_ = true;
        si_.nTrackPos = si_.nPos;
        return 0;
      }
      pressed_ = part;
      // The first step is told at once; the timers only add the repeats.
      tell(static_cast<WORD>(part), 0);
      SetTimer(hwnd(), kRepeatDelay, 400, nullptr);
      InvalidateRect(hwnd(), nullptr, TRUE);
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!dragging_) return 0;
      const int v = (vertical() ? GET_Y_LPARAM(lp) : GET_X_LPARAM(lp)) - drag_offset_;
      const int pos = scroll_position_at(layout(), si_, v);
      if (pos != si_.nTrackPos) {
        si_.nTrackPos = pos;
        InvalidateRect(hwnd(), nullptr, TRUE);
        tell(SB_THUMBTRACK, pos);
      }
      return 0;
    }
    case WM_TIMER:
      // The delay timer is used once per press and then replaced by the faster one.
      if (wp == kRepeatDelay) {
        KillTimer(hwnd(), kRepeatDelay);
        SetTimer(hwnd(), kRepeat, 50, nullptr);
      }
      if (pressed_ >= 0) {
        POINT p{};
        GetCursorPos(&p);
        ScreenToClient(hwnd(), &p);
        // Repeats pause while the pointer is off the pressed part. A held track also stops when
        // the thumb has come under the pointer, since the part there is then another one.
        if (part_at(p) == pressed_) tell(static_cast<WORD>(pressed_), 0);
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED: {
      // Releasing the capture can bring WM_CAPTURECHANGED back into this same case. Whichever pass
      // comes second finds dragging_ false and pressed_ at -1, so the parent isn't told twice.
      if (msg == WM_LBUTTONUP && GetCapture() == hwnd()) ReleaseCapture();
      KillTimer(hwnd(), kRepeatDelay);
      KillTimer(hwnd(), kRepeat);
      if (dragging_) {
        // Cleared before the parent is told, so a position it sets in its handler is what the
        // thumb shows. If it sets none, the thumb goes back to nPos.
        dragging_ = false;
        tell(SB_THUMBPOSITION, si_.nTrackPos);
      }
      if (pressed_ >= 0 || msg == WM_LBUTTONUP) {
        if (pressed_ >= 0) tell(SB_ENDSCROLL, 0);
        pressed_ = -1;
        InvalidateRect(hwnd(), nullptr, TRUE);
      }
      return 0;
    }
    default: return default_proc(msg, wp, lp);
  }
}

void ScrollBar::paint(HDC dc) {
  const RECT c = client();
  HBRUSH brush = ctl_color(dc, WM_CTLCOLORSCROLLBAR);
  fill_solid(dc, c, RGB(0xE8, 0xE8, 0xE8));
  (void)brush;
  const ScrollBarLayout l = layout();
  const int a = l.arrow, len = l.length;
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  for (int part : {SB_LINEUP, SB_LINEDOWN}) {
    RECT r = part == SB_LINEUP ? along(0, a) : along(len - a, len);
    fill_solid(dc, r, pressed_ == part ? GetSysColor(COLOR_BTNSHADOW) : face);
    draw_edge_3d(dc, r, pressed_ == part);
    draw_scroll_arrow(dc, r, vertical(), part == SB_LINEUP, enabled());
  }
  // A disabled bar, or one whose layout leaves no room for a thumb, shows just arrows and track.
  if (l.size > 0 && enabled()) {
    RECT t = along(l.start, l.start + l.size);
    fill_solid(dc, t, face);
    draw_edge_3d(dc, t, false);
  }
}

}  // namespace

void register_scroll_bar_class() { register_control_class(WC_SCROLLBARA, &control_proc<ScrollBar>); }

}  // namespace platform::ui
