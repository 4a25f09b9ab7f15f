// The default handling of messages: text, the non-client area of our own
// frames (calc size, hit test, paint), background erasing, closing.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/ui/default_caption.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input_internal.h"
#include "platform/ui/window_internal.h"
#include "platform/ui/window_scroll.h"

using namespace platform::ui;

namespace {

constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;

// What the default handling reads of a window, copied under the lock.
LRESULT hit_test(HWND hwnd, POINT screen) {
  RECT wr{};
  if (!GetWindowRect(hwnd, &wr)) return HTNOWHERE;
  if (screen.x < wr.left || screen.x >= wr.right || screen.y < wr.top || screen.y >= wr.bottom) return HTNOWHERE;
  const WindowSnapshot w = window_snapshot(hwnd);
  if (!w.exists) return HTNOWHERE;
  const LONG x = screen.x - wr.left, y = screen.y - wr.top;
  const RECT c = w.client;
  if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) return HTCLIENT;
  const RECT f = default_frame(w.style, w.ex_style);
  const LONG width = wr.right - wr.left, height = wr.bottom - wr.top;
  if (w.style & WS_THICKFRAME) {
    const bool left = x < f.left, right = x >= width - f.right;
    const bool top = y < f.left, bottom = y >= height - f.bottom;
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
  }
  const RECT close = caption_close_box(hwnd);
  if (PtInRect(&close, POINT{x, y})) return HTCLOSE;
  if ((w.style & WS_CAPTION) == WS_CAPTION && y < c.top) return HTCAPTION;
  RECT bar{};
  if (own_scroll_bar_rect(hwnd, SB_VERT, &bar) && PtInRect(&bar, POINT{x, y})) return HTVSCROLL;
  if (own_scroll_bar_rect(hwnd, SB_HORZ, &bar) && PtInRect(&bar, POINT{x, y})) return HTHSCROLL;
  return HTBORDER;
}

// The move loop of a caption drag, as Win32 runs it: the window follows the
// pointer until the button is released (Escape puts it back), between
// WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE, with the mouse captured; the window
// ends where the button is released. It follows the cursor from where it is,
// whatever point the message carried (callers often pass client
// coordinates), and does not start once the button is up.
void move_loop(HWND hwnd) {
  POINT start{};
  GetCursorPos(&start);
  if (!(GetKeyState(VK_LBUTTON) & 0x8000)) return;
  RECT origin{};
  if (!GetWindowRect(hwnd, &origin)) return;
  SendMessageA(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  SetCapture(hwnd);
  MSG m;
  while (GetCapture() == hwnd && IsWindow(hwnd)) {
    if (!GetMessageA(&m, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    // Both in screen coordinates: the pointer's place carried with the
    // event, not its place in the window (which moves under it).
    const bool move = m.message == WM_MOUSEMOVE && m.hwnd == hwnd;
    const bool release = m.message == WM_LBUTTONUP;
    if (move || release) {
      const int x = origin.left + m.pt.x - start.x, y = origin.top + m.pt.y - start.y;
      RECT now{};
      if (GetWindowRect(hwnd, &now) && (now.left != x || now.top != y))
        SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      if (release) break;
      continue;
    }
    if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
      SetWindowPos(hwnd, nullptr, origin.left, origin.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  if (GetCapture() == hwnd) ReleaseCapture();
  if (IsWindow(hwnd)) SendMessageA(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

}  // namespace

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lp);
      if (cs && cs->lpszName) {
        std::lock_guard lock(state().mutex);
        if (WindowPtr w = find_locked(hwnd)) w->text = cs->lpszName;
      }
      return TRUE;
    }
    case WM_NCCALCSIZE: {
      const WindowSnapshot w = window_snapshot(hwnd);
      if (!w.exists || !lp) return 0;
      RECT* r = wp ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0] : reinterpret_cast<RECT*>(lp);
      const RECT f = default_frame(w.style, w.ex_style);
      r->left += f.left;
      r->top += f.top;
      r->right = std::max(r->left, r->right - f.right);
      r->bottom = std::max(r->top, r->bottom - f.bottom);
      return 0;
    }
    case WM_NCHITTEST: return hit_test(hwnd, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
    case WM_NCPAINT: paint_default_frame(hwnd); return 0;
    case WM_NCACTIVATE: return TRUE;
    case WM_NCDESTROY: forget_caption(hwnd); return 0;
    case WM_NCMOUSEMOVE: note_caption_pointer(hwnd, static_cast<LRESULT>(wp)); return 0;
    case WM_NCMOUSELEAVE: caption_pointer_left(hwnd); return 0;
    case WM_SETTEXT: {
      bool top_level = false;
      {
        std::lock_guard lock(state().mutex);
        WindowPtr w = find_locked(hwnd);
        if (!w) return FALSE;
        w->text = lp ? reinterpret_cast<const char*>(lp) : "";
        w->frame_dirty = true;
        top_level = (w->style & WS_CHILD) == 0;
      }
      // A top-level window's text is its title on the desktop as well.
      if (top_level) display_window_titled(hwnd);
      RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME);
      return TRUE;
    }
    case WM_GETTEXT: {
      if (!wp || !lp) return 0;
      std::lock_guard lock(state().mutex);
      WindowPtr w = find_locked(hwnd);
      char* out = reinterpret_cast<char*>(lp);
      if (!w) {
        out[0] = '\0';
        return 0;
      }
      const std::size_t n = std::min<std::size_t>(w->text.size(), wp - 1);
      std::memcpy(out, w->text.data(), n);
      out[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard lock(state().mutex);
      WindowPtr w = find_locked(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETFONT: {
      {
        std::lock_guard lock(state().mutex);
        if (WindowPtr w = find_locked(hwnd)) w->font = reinterpret_cast<HFONT>(wp);
      }
      if (lp) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard lock(state().mutex);
      WindowPtr w = find_locked(hwnd);
      return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_ERASEBKGND: {
      WindowPtr w = find_window(hwnd);
      if (!w || !w->cls->background || !wp) return 0;
      RECT c{};
      GetClientRect(hwnd, &c);
      FillRect(reinterpret_cast<HDC>(wp), &c, w->cls->background);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE) focus_into_active(hwnd);
      return 0;
    case WM_MOUSEACTIVATE: return 1;  // MA_ACTIVATE
    case WM_MOUSEWHEEL: {
      // A child that does not take the wheel hands it to its parent.
      HWND parent = (GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr;
      return parent ? SendMessageA(parent, WM_MOUSEWHEEL, wp, lp) : 0;
    }
    case WM_SETCURSOR: return FALSE;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      SetBkColor(reinterpret_cast<HDC>(wp), RGB(255, 255, 255));
      SetTextColor(reinterpret_cast<HDC>(wp), RGB(0, 0, 0));
      return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      // Statics, buttons and dialogs sit on the face colour, as on Win32.
      SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(15));
      SetTextColor(reinterpret_cast<HDC>(wp), RGB(0, 0, 0));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(15));
    case WM_SYSCOMMAND:
      switch (wp & 0xFFF0) {
        case SC_CLOSE: PostMessageA(hwnd, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_SHOWMAXIMIZED); return 0;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
        case SC_MOVE:
          if (!IsZoomed(hwnd)) move_loop(hwnd);
          return 0;
        case SC_SIZE: return 0;
      }
      return 0;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      if (wp == HTCAPTION && msg == WM_NCLBUTTONDOWN) SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lp);
      if (wp == HTCLOSE) track_close_box(hwnd);
      if (wp == HTVSCROLL || wp == HTHSCROLL) {
        // A press on the window's own bar: a line, a page, or the thumb dragged.
        RECT wr{};
        GetWindowRect(hwnd, &wr);
        const POINT p{GET_X_LPARAM(lp) - wr.left, GET_Y_LPARAM(lp) - wr.top};
        track_own_scroll_bar(hwnd, wp == HTVSCROLL ? SB_VERT : SB_HORZ, p);
      }
      return 0;
    default: return 0;
  }
}
