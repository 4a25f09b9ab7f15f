// The press on a window's own scroll bar, as the default window procedure
// runs it: a loop of its own with the mouse captured until the button is
// released. An arrow or the track scrolls at once and again while it is
// held (after a pause, then steadily); the thumb follows the pointer,
// telling the window SB_THUMBTRACK at each new position and
// SB_THUMBPOSITION where it is let go. Every press ends with SB_ENDSCROLL.
#include <algorithm>

#include "platform/ui/window_scroll.h"

namespace platform::ui {

namespace {

// A timer id of the loop's own, out of the way of the window's.
constexpr UINT_PTR kRepeatTimer = 0x5C0110;
constexpr UINT kFirstRepeatMs = 400;
constexpr UINT kRepeatMs = 50;

class BarPress {
 public:
  BarPress(HWND hwnd, int bar) : hwnd_(hwnd), bar_(bar), vertical_(bar == SB_VERT) {}

  void run(POINT at) {
    RECT r{};
    ScrollState st;
    ScrollBarLayout l;
    if (!own_scroll_bar_layout(hwnd_, bar_, &r, &st, &l) || !st.enabled) return;
    part_ = scroll_bar_part(l, along(at));
    if (part_ < 0) return;
    const bool held = (GetKeyState(VK_LBUTTON) & 0x8000) != 0;
    if (part_ == SB_THUMBTRACK) {
      offset_ = along(at) - l.start;
      track_ = st.info.nPos;
      if (held) loop();
      tell(SB_THUMBPOSITION, track_);
    } else {
      tell(part_, 0);
      if (held) loop();
    }
    set_own_scroll_tracking(hwnd_, bar_, false, 0, -1);
    redraw_own_scroll_bar(hwnd_, bar_);
    tell(SB_ENDSCROLL, 0);
  }

 private:
  // The point's place along the bar, from its start (window coordinates).
  int along(POINT p) const {
    RECT r{};
    if (!own_scroll_bar_rect(hwnd_, bar_, &r)) return -1;
    return vertical_ ? p.y - r.top : p.x - r.left;
  }

  void tell(int code, int pos) const {
    SendMessageA(hwnd_, vertical_ ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos), 0);
  }

  // The pointer of a captured mouse message (client coordinates) in window coordinates.
  POINT window_point(LPARAM lp) const {
    POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    ClientToScreen(hwnd_, &p);
    RECT wr{};
    GetWindowRect(hwnd_, &wr);
    return POINT{p.x - wr.left, p.y - wr.top};
  }

  POINT cursor_point() const {
    POINT p{};
    GetCursorPos(&p);
    RECT wr{};
    GetWindowRect(hwnd_, &wr);
    return POINT{p.x - wr.left, p.y - wr.top};
  }

  void show_state() {
    const bool arrow = part_ == SB_LINEUP || part_ == SB_LINEDOWN;
    set_own_scroll_tracking(hwnd_, bar_, part_ == SB_THUMBTRACK, track_, arrow && over_ ? part_ : -1);
    redraw_own_scroll_bar(hwnd_, bar_);
  }

  // The thumb dragged so that the pointer keeps its place on it.
  void drag_to(POINT p) {
    RECT r{};
    ScrollState st;
    ScrollBarLayout l;
    if (!own_scroll_bar_layout(hwnd_, bar_, &r, &st, &l)) return;
    const int pos = scroll_position_at(l, st.info, along(p) - offset_);
    if (pos == track_) return;
    track_ = pos;
    show_state();
    tell(SB_THUMBTRACK, pos);
  }

  // A held arrow or track scrolls again while the pointer is still on it
  // (on the track: on the same side of the thumb, which moves meanwhile).
  void repeat() {
    const POINT p = cursor_point();
    RECT r{};
    own_scroll_bar_rect(hwnd_, bar_, &r);
    over_ = PtInRect(&r, p) && own_scroll_bar_part(hwnd_, bar_, p) == part_;
    show_state();
    if (over_) tell(part_, 0);
  }

  void loop() {
    SetCapture(hwnd_);
    over_ = true;
    show_state();
    if (part_ != SB_THUMBTRACK) SetTimer(hwnd_, kRepeatTimer, kFirstRepeatMs, nullptr);
    bool first = true;
    MSG m;
    while (GetCapture() == hwnd_ && IsWindow(hwnd_)) {
      if (!GetMessageA(&m, nullptr, 0, 0)) {
        PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      if (m.hwnd == hwnd_ && m.message == WM_TIMER && m.wParam == kRepeatTimer) {
        if (first) SetTimer(hwnd_, kRepeatTimer, kRepeatMs, nullptr), first = false;
        repeat();
        continue;
      }
      const bool mouse = m.hwnd == hwnd_ && (m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONUP);
      if (mouse && part_ == SB_THUMBTRACK) drag_to(window_point(m.lParam));
      if (m.message == WM_LBUTTONUP || (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE)) break;
      if (mouse || m.message == WM_KEYDOWN || m.message == WM_KEYUP) continue;
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    KillTimer(hwnd_, kRepeatTimer);
    if (GetCapture() == hwnd_) ReleaseCapture();
  }

  HWND hwnd_;
  int bar_;
  bool vertical_;
  int part_ = -1;
  int offset_ = 0;  // the pointer's place on the thumb
  int track_ = 0;   // the dragged thumb's position
  bool over_ = false;
};

}  // namespace

void track_own_scroll_bar(HWND hwnd, int bar, POINT window_point) { BarPress(hwnd, bar).run(window_point); }

}  // namespace platform::ui
