// The scroll-bar class ("ScrollBar"): a bar of its own (SBS_HORZ / SBS_VERT)
// with arrows, track and thumb, driven by the SBM_ messages, telling its
// parent with WM_HSCROLL / WM_VSCROLL (lParam = the bar) and repeating a
// held arrow or track on timers.
#include <algorithm>

#include "platform/ui/controls/control.h"

namespace platform::ui {

namespace {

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
  int arrow() const { return std::min(thickness(), length() / 2); }
  // Thumb start and size along the bar.
  void thumb(int* start, int* size) const;
  int part_at(POINT p) const;  // SB_ codes, SB_THUMBTRACK for the thumb, -1 none
  void tell(WORD code, int pos) const;
  void paint(HDC dc);
  RECT along(int a, int b) const;
  // The number of positions past the first: max - min less the page (less one).
  int position_span() const { return std::max(0, si_.nMax - si_.nMin - std::max(static_cast<int>(si_.nPage) - 1, 0)); }

  SCROLLINFO si_{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0};
  bool dragging_ = false;
  int drag_offset_ = 0;
  int pressed_ = -1;
};

RECT ScrollBar::along(int a, int b) const {
  return vertical() ? RECT{0, a, thickness(), b} : RECT{a, 0, b, thickness()};
}

void ScrollBar::thumb(int* start, int* size) const {
  const int a = arrow(), track = std::max(0, length() - 2 * a);
  const int range = si_.nMax - si_.nMin + 1;
  int s = range > 0 && si_.nPage ? static_cast<int>(static_cast<long long>(track) * si_.nPage / range) : 0;
  s = std::max(s, std::min(track, 8));
  const int span = std::max(1, position_span());
  const int pos = (dragging_ ? si_.nTrackPos : si_.nPos) - si_.nMin;
  *size = track > 8 && range > static_cast<int>(si_.nPage) ? s : 0;
  *start = a + static_cast<int>(static_cast<long long>(track - *size) * std::clamp(pos, 0, span) / span);
}

int ScrollBar::part_at(POINT p) const {
  const int v = vertical() ? p.y : p.x, len = length(), a = arrow();
  if (v < 0 || v >= len) return -1;
  if (v < a) return SB_LINEUP;
  if (v >= len - a) return SB_LINEDOWN;
  int start = 0, size = 0;
  thumb(&start, &size);
  if (size == 0) return -1;
  if (v < start) return SB_PAGEUP;
  if (v < start + size) return SB_THUMBTRACK;
  return SB_PAGEDOWN;
}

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
      if (in->fMask & SIF_PAGE) si_.nPage = std::min<UINT>(in->nPage, static_cast<UINT>(std::max(0, si_.nMax - si_.nMin + 1)));
      if (in->fMask & SIF_POS) si_.nPos = in->nPos;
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
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!enabled()) return 0;
      const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      const int part = part_at(p);
      if (part < 0) return 0;
      SetCapture(hwnd());
      if (part == SB_THUMBTRACK) {
        int start = 0, size = 0;
        thumb(&start, &size);
        dragging_ = true;
        si_.nTrackPos = si_.nPos;
        drag_offset_ = (vertical() ? p.y : p.x) - start;
        return 0;
      }
      pressed_ = part;
      tell(static_cast<WORD>(part), 0);
      SetTimer(hwnd(), kRepeatDelay, 400, nullptr);
      InvalidateRect(hwnd(), nullptr, TRUE);
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!dragging_) return 0;
      int start = 0, size = 0;
      thumb(&start, &size);
      const int a = arrow(), track = length() - 2 * a - size;
      const int span = position_span();
      const int v = (vertical() ? GET_Y_LPARAM(lp) : GET_X_LPARAM(lp)) - drag_offset_ - a;
      const int pos = si_.nMin + (track > 0 ? static_cast<int>(static_cast<long long>(std::clamp(v, 0, track)) * span / track) : 0);
      if (pos != si_.nTrackPos) {
        si_.nTrackPos = pos;
        InvalidateRect(hwnd(), nullptr, TRUE);
        tell(SB_THUMBTRACK, pos);
      }
      return 0;
    }
    case WM_TIMER:
      if (wp == kRepeatDelay) {
        KillTimer(hwnd(), kRepeatDelay);
        SetTimer(hwnd(), kRepeat, 50, nullptr);
      }
      if (pressed_ >= 0) {
        POINT p{};
        GetCursorPos(&p);
        ScreenToClient(hwnd(), &p);
        if (part_at(p) == pressed_) tell(static_cast<WORD>(pressed_), 0);
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED: {
      if (msg == WM_LBUTTONUP && GetCapture() == hwnd()) ReleaseCapture();
      KillTimer(hwnd(), kRepeatDelay);
      KillTimer(hwnd(), kRepeat);
      if (dragging_) {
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
  const int a = arrow(), len = length();
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  for (int part : {SB_LINEUP, SB_LINEDOWN}) {
    RECT r = part == SB_LINEUP ? along(0, a) : along(len - a, len);
    fill_solid(dc, r, pressed_ == part ? GetSysColor(COLOR_BTNSHADOW) : face);
    draw_edge_3d(dc, r, pressed_ == part);
    draw_scroll_arrow(dc, r, vertical(), part == SB_LINEUP, enabled());
  }
  int start = 0, size = 0;
  thumb(&start, &size);
  if (size > 0 && enabled()) {
    RECT t = along(start, start + size);
    fill_solid(dc, t, face);
    draw_edge_3d(dc, t, false);
  }
}

}  // namespace

void register_scroll_bar_class() { register_control_class(WC_SCROLLBARA, &control_proc<ScrollBar>); }

}  // namespace platform::ui
