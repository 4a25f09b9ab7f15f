// The track-bar class ("msctls_trackbar32"): a slider with a range, a
// position, line and page sizes, telling its parent with WM_HSCROLL /
// WM_VSCROLL and the TB_ codes (lParam = the slider).
#include <algorithm>
#include <utility>

#include "platform/ui/controls/control.h"

namespace platform::ui {

namespace {

// Implements a slider whose state is a range, a position and two step sizes, all changed through
// window messages. Mouse and keyboard input is turned into a new position, which is clamped and
// stored first and then reported to the parent; positions set by the program are stored without a
// report. Drawing and hit testing share the same geometry, calculated from the client size and the
// position at each use, so nothing has to be updated when the window is resized.
constexpr int kThumb = 10;

class Trackbar : public Control {
 public:
  using Control::Control;
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  bool vertical() const { return (style() & TBS_VERT) != 0; }
  RECT channel() const;
  RECT thumb_rect() const;
  int pos_from(int v) const;
  void set_pos(int p, bool redraw);
  void tell(WORD code) const;
  void paint(HDC dc);

  int min_ = 0, max_ = 100, pos_ = 0, page_ = 20, line_ = 1;
  bool dragging_ = false;
};

// The margin of kThumb / 2 + 2 = 7 at each end leaves room for half a thumb, so the thumb stays
// inside the control at both limits.
RECT Trackbar::channel() const {
  const RECT c = client();
  if (vertical()) return RECT{c.right / 2 - 2, kThumb / 2 + 2, c.right / 2 + 2, c.bottom - kThumb / 2 - 2};
  return RECT{kThumb / 2 + 2, c.bottom / 2 - 2, c.right - kThumb / 2 - 2, c.bottom / 2 + 2};
}

// Centres the thumb on the position's share of the channel. In a control 200 wide the channel runs
// from 7 to 193, so position 60 of 0 to 100 gives 7 + 186 * 60 / 100 = 118 and a thumb from 113 to
// 123. The span is at least 1, so an empty range does not divide by zero.
RECT Trackbar::thumb_rect() const {
  const RECT ch = channel(), c = client();
  const int span = std::max(1, max_ - min_);
  if (vertical()) {
    const int y = ch.top + static_cast<int>(static_cast<long long>(ch.bottom - ch.top) * (pos_ - min_) / span);
    return RECT{2, y - kThumb / 2, c.right - 2, y + kThumb / 2};
  }
  const int x = ch.left + static_cast<int>(static_cast<long long>(ch.right - ch.left) * (pos_ - min_) / span);
  return RECT{x - kThumb / 2, 2, x + kThumb / 2, c.bottom - 2};
}

// The inverse of thumb_rect(), rounded to nearest by adding half the channel length. In the
// 200-wide control, 118 gives (111 * 100 + 93) / 186 = 60; without the half it would be 59 and the
// thumb would slip back.
int Trackbar::pos_from(int v) const {
  const RECT ch = channel();
  const int a = vertical() ? ch.top : ch.left, b = vertical() ? ch.bottom : ch.right;
  // A control too small for a channel would otherwise divide by zero.
  if (b <= a) return min_;
  const long long off = std::clamp(v, a, b) - a;
  return min_ + static_cast<int>((off * (max_ - min_) + (b - a) / 2) / (b - a));
}

void Trackbar::set_pos(int p, bool redraw) {
  // std::clamp needs an upper bound no lower than the lower one; with a reversed range the
  // position becomes min_.
  p = std::clamp(p, min_, std::max(min_, max_));
  if (p == pos_) return;
  pos_ = p;
  if (redraw) InvalidateRect(hwnd(), nullptr, TRUE);
}

// SendMessageA returns only after the parent has handled the message, so pos_ must be updated
// before calling this. Only the two thumb codes carry the position; for the others the parent has
// to ask with TBM_GETPOS.
void Trackbar::tell(WORD code) const {
  HWND p = parent();
  if (p) SendMessageA(p, vertical() ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, code == TB_THUMBTRACK || code == TB_THUMBPOSITION ? pos_ : 0),
                      reinterpret_cast<LPARAM>(hwnd()));
}

LRESULT Trackbar::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case TBM_GETPOS: return pos_;
    case TBM_GETRANGEMIN: return min_;
    case TBM_GETRANGEMAX: return max_;
    case TBM_SETPOS: set_pos(static_cast<int>(lp), wp != 0); return 0;
    case TBM_SETRANGE:
      // The cast to short keeps the sign of each half: 0xFFF6 becomes -10, not 65526.
      min_ = static_cast<short>(LOWORD(lp));
      max_ = static_cast<short>(HIWORD(lp));
      set_pos(pos_, false);
      // Repaints even if the position is unchanged, because a new range moves the thumb.
      if (wp) InvalidateRect(hwnd(), nullptr, TRUE);
      return 0;
    case TBM_SETRANGEMIN: min_ = static_cast<int>(lp); set_pos(pos_, wp != 0); return 0;
    case TBM_SETRANGEMAX: max_ = static_cast<int>(lp); set_pos(pos_, wp != 0); return 0;
    case TBM_SETPAGESIZE: return std::exchange(page_, static_cast<int>(lp));
    case TBM_GETPAGESIZE: return page_;
    case TBM_SETLINESIZE: return std::exchange(line_, static_cast<int>(lp));
    case TBM_GETLINESIZE: return line_;
    case TBM_GETTHUMBRECT:
      if (lp) *reinterpret_cast<RECT*>(lp) = thumb_rect();
      return 0;
    case TBM_GETCHANNELRECT:
      if (lp) *reinterpret_cast<RECT*>(lp) = channel();
      return 0;
    case WM_PAINT: {
      PaintScope ps(hwnd(), wp);
      paint(ps.dc());
      return 0;
    }
    // Claims the background as erased; paint() fills the whole client area itself, which avoids
    // flicker.
    case WM_ERASEBKGND: return 1;
    // Without this the dialog manager would use the arrow keys to move between controls.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: InvalidateRect(hwnd(), nullptr, TRUE); return 0;
    case WM_LBUTTONDOWN: {
      if (!enabled()) return 0;
      SetFocus(hwnd());
      const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      const RECT t = thumb_rect();
      // Capture keeps mouse moves and the release coming here when the pointer leaves the control.
      SetCapture(hwnd());
      if (PtInRect(&t, p)) {
        dragging_ = true;
        return 0;
      }
      const int v = vertical() ? p.y : p.x, at = vertical() ? (t.top + t.bottom) / 2 : (t.left + t.right) / 2;
      // A press beside the thumb steps one page towards the pointer instead of jumping to it: from
      // 60 with page 20, to 40 or 80.
      set_pos(pos_ + (v < at ? -page_ : page_), true);
      tell(v < at ? TB_PAGEUP : TB_PAGEDOWN);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (dragging_) {
        const int p = pos_from(vertical() ? GET_Y_LPARAM(lp) : GET_X_LPARAM(lp));
        // Moves that round to the same position are not reported, so the parent gets one message
        // per change.
        if (p != pos_) {
          set_pos(p, true);
          tell(TB_THUMBTRACK);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd()) ReleaseCapture();
      if (dragging_) {
        dragging_ = false;
        tell(TB_THUMBPOSITION);
      }
      tell(TB_ENDTRACK);
      return 0;
    case WM_KEYDOWN: {
      WORD code = 0xFFFF;
      int p = pos_;
      switch (wp) {
        case VK_LEFT:
        case VK_UP: p -= line_, code = TB_LINEUP; break;
        case VK_RIGHT:
        case VK_DOWN: p += line_, code = TB_LINEDOWN; break;
        case VK_PRIOR: p -= page_, code = TB_PAGEUP; break;
        case VK_NEXT: p += page_, code = TB_PAGEDOWN; break;
        case VK_HOME: p = min_, code = TB_TOP; break;
        case VK_END: p = max_, code = TB_BOTTOM; break;
        // Other keys leave here, so the initial 0xFFFF is never sent.
        default: return 0;
      }
      set_pos(p, true);
      // Sent even when the position was already at its limit and did not change.
      tell(code);
      return 0;
    }
    case WM_KEYUP:
      // The virtual key codes from VK_PRIOR to VK_DOWN are contiguous and are exactly the eight
      // keys handled on key down.
      if (wp >= VK_PRIOR && wp <= VK_DOWN) tell(TB_ENDTRACK);
      return 0;
    default: return default_proc(msg, wp, lp);
  }
}

void Trackbar::paint(HDC dc) {
  const RECT c = client();
  // The parent may supply the background brush; without one the button face colour is used.
  HBRUSH brush = ctl_color(dc, WM_CTLCOLORSTATIC);
  if (brush) {
    FillRect(dc, &c, brush);
  } else {
    fill_solid(dc, c, GetSysColor(COLOR_BTNFACE));
  }
  const RECT ch = channel();
  fill_solid(dc, ch, GetSysColor(COLOR_WINDOW));
  draw_edge_3d(dc, ch, true);
  const RECT t = thumb_rect();
  fill_solid(dc, t, enabled() ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_3DLIGHT));
  draw_edge_3d(dc, t, false);
  if (focused()) draw_focus_rect(dc, c);
}

}  // namespace

void register_trackbar_class() { register_control_class(TRACKBAR_CLASSA, &control_proc<Trackbar>); }

}  // namespace platform::ui
