// Focus, activation, capture, mouse tracking and the cooking of raw pointer
// input into the client and non-client mouse messages.
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/core/thread.h"
#include "platform/ui/display.h"
#include "platform/ui/input_internal.h"
#include "platform/ui/thread_queue.h"
#include "platform/ui/window_internal.h"

namespace platform::ui {

namespace {
// The child window this thread is showing (while it hears WM_SHOWWINDOW)
// and the window in it that asked for the focus meanwhile.
thread_local HWND showing_child = nullptr;
thread_local HWND focus_after_show = nullptr;

struct Hover {
  std::mutex mutex;
  HWND window = nullptr;
  bool nonclient = false;
};
Hover& hover() {
  static Hover* h = new Hover;
  return *h;
}

UINT client_message(RawMouse kind) {
  switch (kind) {
    case RawMouse::kMove: return WM_MOUSEMOVE;
    case RawMouse::kLeftDown: return WM_LBUTTONDOWN;
    case RawMouse::kLeftUp: return WM_LBUTTONUP;
    case RawMouse::kLeftDouble: return WM_LBUTTONDBLCLK;
    case RawMouse::kRightDown: return WM_RBUTTONDOWN;
    case RawMouse::kRightUp: return WM_RBUTTONUP;
    case RawMouse::kMiddleDown: return WM_MBUTTONDOWN;
    case RawMouse::kMiddleUp: return WM_MBUTTONUP;
    case RawMouse::kWheel: return WM_MOUSEWHEEL;
  }
  return WM_MOUSEMOVE;
}

// The window the pointer reaches is taken as disabled when it or one of its
// ancestors up to the top-level window is (a modal dialog disables its
// owner: nothing in the owner takes the mouse while it runs).
bool disabled_for_input(HWND target) {
  std::lock_guard lock(state().mutex);
  for (WindowPtr w = find_locked(target); w; w = (w->style & WS_CHILD) ? find_locked(w->parent) : nullptr)
    if (w->style & WS_DISABLED) return true;
  return false;
}

// A press on a disabled top-level window brings up the enabled pop-up it
// owns (the modal dialog that disabled it), as Windows does.
HWND enabled_popup_of(HWND root) {
  std::lock_guard lock(state().mutex);
  for (HWND top : state().toplevels) {
    WindowPtr w = find_locked(top);
    if (w && w->owner == root && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED)) return top;
  }
  return nullptr;
}

// Double clicks reach only windows whose class asks for them; the others
// see a second press.
bool wants_double_clicks(HWND target) {
  std::lock_guard lock(state().mutex);
  WindowPtr w = find_locked(target);
  return w && w->cls && (w->cls->style & CS_DBLCLKS);
}

// Two presses of the left button make a double click when the second comes
// within the double-click time of the first, within the double-click
// rectangle around it (4 x 4 pixels, as a desktop's default) and on the
// same window; a third press starts a new pair.
constexpr DWORD kDoubleClickMs = 500;
constexpr int kDoubleClickHalfArea = 2;

struct LastPress {
  std::mutex mutex;
  bool pending = false;  // a first press waits for its second
  HWND window = nullptr;
  LRESULT hit = 0;
  POINT at{};
  DWORD time = 0;
};
LastPress& last_press() {
  static LastPress* p = new LastPress;
  return *p;
}

RawMouse pair_presses(RawMouse kind, HWND target, LRESULT hit, POINT screen, DWORD time) {
  auto& last = last_press();
  std::lock_guard lock(last.mutex);
  if (kind == RawMouse::kLeftDouble) {
    // Named so by whoever made the input.
    last.pending = false;
    return kind;
  }
  if (kind != RawMouse::kLeftDown) {
    if (kind == RawMouse::kRightDown || kind == RawMouse::kMiddleDown) last.pending = false;
    return kind;
  }
  const bool pairs = last.pending && last.window == target && last.hit == hit && time - last.time <= kDoubleClickMs &&
                     std::abs(screen.x - last.at.x) <= kDoubleClickHalfArea &&
                     std::abs(screen.y - last.at.y) <= kDoubleClickHalfArea;
  if (pairs) {
    last.pending = false;
    return RawMouse::kLeftDouble;
  }
  last.pending = true;
  last.window = target;
  last.hit = hit;
  last.at = screen;
  last.time = time;
  return kind;
}

UINT nonclient_message(RawMouse kind) {
  switch (kind) {
    case RawMouse::kMove: return WM_NCMOUSEMOVE;
    case RawMouse::kLeftDown: return WM_NCLBUTTONDOWN;
    case RawMouse::kLeftUp: return WM_NCLBUTTONUP;
    case RawMouse::kLeftDouble: return WM_NCLBUTTONDBLCLK;
    default: return 0;
  }
}
}  // namespace

WPARAM pack_raw_mouse(RawMouse kind, WPARAM buttons, int wheel) {
  return static_cast<WPARAM>(kind) | (buttons << 8) | (static_cast<WPARAM>(static_cast<WORD>(wheel)) << 16);
}

static_assert(sizeof(WPARAM) >= 8, "a raw key packs two 32-bit values in its wParam");

WPARAM pack_raw_key(UINT message, WPARAM wp) {
  return (static_cast<WPARAM>(message) << 32) | (wp & 0xFFFFFFFFu);
}

bool cook_key(MSG* m) {
  HWND target = GetFocus();
  if (!target) target = GetActiveWindow();
  if (!target || !IsWindow(target)) return false;
  if (GetWindowThreadProcessId(target, nullptr) != GetCurrentThreadId()) {
    PostMessageA(target, kRawKeyMessage, m->wParam, m->lParam);
    return false;
  }
  m->hwnd = target;
  m->message = static_cast<UINT>(m->wParam >> 32);
  m->wParam &= 0xFFFFFFFFu;
  return true;
}

ShowingChild::ShowingChild(HWND child) : previous_(showing_child), previous_focus_(focus_after_show) {
  showing_child = child;
  focus_after_show = nullptr;
}

ShowingChild::~ShowingChild() {
  showing_child = previous_;
  focus_after_show = previous_focus_;
}

void ShowingChild::shown() {
  HWND wanted = std::exchange(focus_after_show, nullptr);
  if (wanted && IsWindow(wanted)) SetFocus(wanted);
}

void forget_input_window(HWND hwnd) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.focus == hwnd) s.focus = nullptr;
  if (s.active == hwnd) s.active = nullptr;
  if (s.capture == hwnd) s.capture = nullptr;
  std::lock_guard h(hover().mutex);
  if (hover().window == hwnd) hover().window = nullptr;
}

namespace {

// Whether `inner` is `outer` or one of its child windows, at any depth.
bool inside_locked(HWND outer, HWND inner) {
  for (WindowPtr w = find_locked(inner); w; w = (w->style & WS_CHILD) ? find_locked(w->parent) : nullptr)
    if (w->handle == outer) return true;
  return false;
}

}  // namespace

void pointer_window_hidden(HWND hwnd) {
  HWND left = nullptr;
  DWORD flags = 0;
  {
    std::lock_guard lock(state().mutex);
    std::lock_guard h(hover().mutex);
    left = hover().window;
    if (!left || !inside_locked(hwnd, left)) return;
    // The pointer now rests on whatever was under the window: its next
    // event enters that afresh.
    hover().window = nullptr;
    WindowPtr w = find_locked(left);
    if (!w) return;
    flags = w->track_flags;
    w->track_flags = 0;
  }
  if (flags & TME_LEAVE) PostMessageA(left, (flags & TME_NONCLIENT) ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
}

namespace {

// The keyboard focus lives only inside the active window: a window outside
// `root` (any window, for null) that holds it loses it.
void drop_focus_outside(HWND root) {
  HWND old = nullptr;
  {
    std::lock_guard lock(state().mutex);
    old = state().focus;
    if (!old || (root && root_locked(old) == root)) return;
    state().focus = nullptr;
  }
  if (IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, 0, 0);
}

HWND activate(HWND hwnd, bool restore_focus) {
  HWND root = hwnd ? GetAncestor(hwnd, GA_ROOT) : nullptr;
  if (hwnd && !root) return nullptr;
  HWND old = nullptr;
  {
    std::unique_lock lock(state().mutex);
    old = state().active;
    if (old == root) {
      lock.unlock();
      // Active already in the table, but the desktop may have moved its
      // keyboard elsewhere meanwhile (a click on the window asks again).
      if (root) display_window_activated(root);
      return old;
    }
    state().active = root;
    if (root) {
      // The active window comes to the top of the z-order.
      std::erase(state().toplevels, root);
      state().toplevels.insert(state().toplevels.begin(), root);
    }
  }
  if (old && IsWindow(old)) {
    SendMessageA(old, WM_NCACTIVATE, FALSE, 0);
    SendMessageA(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(root));
  }
  drop_focus_outside(root);
  if (root) {
    display_window_activated(root);
    SendMessageA(root, WM_NCACTIVATE, TRUE, 0);
    SendMessageA(root, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
    // Whether or not its procedure moved the focus (a window that handles
    // the activation itself does not), it ends up inside.
    if (restore_focus) focus_into_active(root);
  }
  return old;
}

}  // namespace

// A top-level window out of sight takes no focus.
void focus_into_active(HWND root) {
  HWND pick = nullptr;
  {
    std::lock_guard lock(state().mutex);
    if (state().active != root) return;
    WindowPtr r = find_locked(root);
    if (!r || !(r->style & WS_VISIBLE)) return;
    if (state().focus && root_locked(state().focus) == root) return;
    pick = root;
    WindowPtr saved = find_locked(r->focus_save);
    if (saved && saved->handle != root && root_locked(saved->handle) == root && visible_chain_locked(*saved))
      pick = saved->handle;
  }
  SetFocus(pick);
  if (GetFocus() != pick && pick != root) SetFocus(root);
}

void forget_saved_focus(HWND root) {
  std::lock_guard lock(state().mutex);
  if (WindowPtr r = find_locked(root)) r->focus_save = nullptr;
}

void input_window_hidden(HWND hwnd) {
  HWND owner = nullptr;
  bool was_active = false;
  bool held_focus = false;
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(hwnd);
    if (!w) return;
    was_active = state().active == hwnd;
    held_focus = state().focus && inside_locked(hwnd, state().focus);
    WindowPtr o = was_active ? find_locked(w->owner) : nullptr;
    if (o && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED) && o->thread_id == w->thread_id) owner = o->handle;
  }
  if (was_active) {
    activate(owner, true);
  } else if (held_focus) {
    drop_focus_outside(nullptr);
  }
}

void system_activate(HWND top, WPARAM stamp) {
  if (!IsWindow(top) || !IsWindowVisible(top) || !display_focus_report_current(stamp)) return;
  HWND target = top;
  if (!IsWindowEnabled(top)) {
    target = enabled_popup_of(top);
    if (!target) return;
  }
  if (GetActiveWindow() != target) {
    activate(target, true);
  } else {
    focus_into_active(target);
  }
}

void note_pointer_window(HWND hwnd, bool nonclient) {
  HWND left = nullptr;
  DWORD flags = 0;
  {
    std::lock_guard h(hover().mutex);
    if (hover().window == hwnd && hover().nonclient == nonclient) return;
    left = hover().window;
    hover().window = hwnd;
    hover().nonclient = nonclient;
  }
  if (!left) return;
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(left);
    if (!w) return;
    flags = w->track_flags;
    // A leave ends the tracking, as on Win32; the window asks again.
    const bool was_nc = (flags & TME_NONCLIENT) != 0;
    if ((flags & TME_LEAVE) && (left != hwnd || was_nc != nonclient)) {
      w->track_flags = 0;
    } else {
      flags = 0;
    }
  }
  if (flags & TME_LEAVE) PostMessageA(left, (flags & TME_NONCLIENT) ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
}

bool cook_input(MSG* m) {
  auto kind = static_cast<RawMouse>(m->wParam & 0xFF);
  const WPARAM buttons = (m->wParam >> 8) & 0xFF;
  const int wheel = static_cast<short>(static_cast<WORD>(m->wParam >> 16));
  const POINT screen{GET_X_LPARAM(m->lParam), GET_Y_LPARAM(m->lParam)};
  {
    // The buttons' state as GetKeyState reports it, from the raw input.
    std::lock_guard lock(state().mutex);
    state().cursor = screen;
    BYTE* keys = state().keys;
    keys[VK_LBUTTON] = (buttons & MK_LBUTTON) || kind == RawMouse::kLeftDown || kind == RawMouse::kLeftDouble ? 0x80 : 0;
    if (kind == RawMouse::kLeftUp) keys[VK_LBUTTON] = 0;
    keys[VK_RBUTTON] = kind == RawMouse::kRightDown || ((buttons & MK_RBUTTON) && kind != RawMouse::kRightUp) ? 0x80 : 0;
    keys[VK_MBUTTON] = kind == RawMouse::kMiddleDown || ((buttons & MK_MBUTTON) && kind != RawMouse::kMiddleUp) ? 0x80 : 0;
  }
  HWND target = GetCapture();
  if (!target || GetWindowThreadProcessId(target, nullptr) != GetCurrentThreadId()) target = m->hwnd;
  if (!IsWindow(target)) return false;
  LRESULT hit = HTCLIENT;
  if (GetCapture() != target) {
    hit = SendMessageA(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    // A window that is transparent to the pointer (a static without
    // SS_NOTIFY) hands it to the window under it: its parent.
    while (hit == HTTRANSPARENT) {
      HWND parent = GetParent(target);
      if (!parent || GetWindowThreadProcessId(parent, nullptr) != GetCurrentThreadId()) {
        hit = HTCLIENT;
        break;
      }
      target = parent;
      hit = SendMessageA(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    }
    if (disabled_for_input(target)) {
      if (kind == RawMouse::kLeftDown || kind == RawMouse::kRightDown || kind == RawMouse::kLeftDouble) {
        HWND root = GetAncestor(target, GA_ROOT);
        HWND popup = root ? enabled_popup_of(root) : nullptr;
        if (popup) SetActiveWindow(popup);
      }
      return false;
    }
  }
  kind = pair_presses(kind, target, hit, screen, m->time);
  if (kind == RawMouse::kLeftDouble && hit == HTCLIENT && !wants_double_clicks(target)) kind = RawMouse::kLeftDown;
  const UINT mouse_msg = hit == HTCLIENT ? client_message(kind) : nonclient_message(kind);
  SendMessageA(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
               MAKELPARAM(static_cast<int>(hit), static_cast<int>(hit == HTCLIENT ? client_message(kind) : nonclient_message(kind))));
  if (kind == RawMouse::kLeftDown || kind == RawMouse::kRightDown) {
    HWND root = GetAncestor(target, GA_ROOT);
    // Also when it is active already: the press gives the desktop's
    // keyboard back to it, wherever the desktop had moved it.
    if (root) SetActiveWindow(root);
  }
  note_pointer_window(target, hit != HTCLIENT);
  if (!mouse_msg) return false;
  m->hwnd = target;
  m->message = mouse_msg;
  m->pt = screen;
  if (kind == RawMouse::kWheel) {
    m->wParam = MAKEWPARAM(static_cast<int>(buttons), wheel);
    m->lParam = MAKELPARAM(screen.x, screen.y);
  } else if (hit == HTCLIENT) {
    POINT c = screen;
    ScreenToClient(target, &c);
    m->wParam = buttons;
    m->lParam = MAKELPARAM(c.x, c.y);
  } else {
    m->wParam = static_cast<WPARAM>(hit);
    m->lParam = MAKELPARAM(screen.x, screen.y);
  }
  return true;
}

}  // namespace platform::ui

using namespace platform::ui;

HWND SetFocus(HWND hwnd) {
  if (hwnd && (!IsWindow(hwnd) || !IsWindowEnabled(hwnd))) return nullptr;
  HWND old = nullptr;
  {
    std::lock_guard lock(state().mutex);
    old = state().focus;
    WindowPtr w = hwnd ? find_locked(hwnd) : nullptr;
    if (w && !visible_chain_locked(*w)) {
      // A window out of sight never holds the keyboard focus. One asked for
      // inside a hidden top-level window (a page focusing its box while the
      // window is still hidden) is noted there and takes the focus when that
      // window is shown and activated; one asked for inside a child window
      // that is being shown (a page focusing its box as it hears it is
      // shown) takes it as soon as that window is in sight.
      WindowPtr r = find_locked(root_locked(hwnd));
      if (r && !(r->style & WS_VISIBLE)) {
        r->focus_save = hwnd;
      } else if (showing_child && inside_locked(showing_child, hwnd)) {
        focus_after_show = hwnd;
      }
      return nullptr;
    }
  }
  if (old == hwnd) return old;
  if (hwnd) {
    HWND root = GetAncestor(hwnd, GA_ROOT);
    if (root && GetActiveWindow() != root) {
      activate(root, false);
      // Activation may have moved the focus already.
      std::lock_guard lock(state().mutex);
      if (state().focus == hwnd) return old;
    }
  }
  {
    std::lock_guard lock(state().mutex);
    old = state().focus;
    state().focus = hwnd;
    if (hwnd)
      if (WindowPtr r = find_locked(root_locked(hwnd))) r->focus_save = hwnd;
  }
  if (old && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd && IsWindow(hwnd)) SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  std::lock_guard lock(state().mutex);
  return state().focus;
}

HWND SetActiveWindow(HWND hwnd) { return activate(hwnd, true); }

HWND GetActiveWindow() {
  std::lock_guard lock(state().mutex);
  return state().active;
}

BOOL SetForegroundWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  SetActiveWindow(hwnd);
  return TRUE;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

HWND SetCapture(HWND hwnd) {
  if (!IsWindow(hwnd)) return nullptr;
  HWND old = nullptr;
  {
    std::lock_guard lock(state().mutex);
    old = std::exchange(state().capture, hwnd);
  }
  if (!old) display_capture(true);
  if (old && old != hwnd) SendMessageA(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old = nullptr;
  {
    std::lock_guard lock(state().mutex);
    old = std::exchange(state().capture, nullptr);
  }
  if (old) {
    display_capture(false);
    SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
  }
  return TRUE;
}

HWND GetCapture() {
  std::lock_guard lock(state().mutex);
  return state().capture;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
  if (!tme || tme->cbSize != sizeof(TRACKMOUSEEVENT)) return FALSE;
  bool over = false;
  {
    std::lock_guard h(hover().mutex);
    over = hover().window == tme->hwndTrack && hover().nonclient == ((tme->dwFlags & TME_NONCLIENT) != 0);
  }
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(tme->hwndTrack);
    if (!w) return FALSE;
    if (tme->dwFlags & TME_CANCEL) {
      w->track_flags = 0;
      return TRUE;
    }
    w->track_flags = over ? (tme->dwFlags & (TME_LEAVE | TME_NONCLIENT)) : 0;
  }
  // Asking to track a window the pointer is not over reports the leave at once.
  if (!over && (tme->dwFlags & TME_LEAVE))
    PostMessageA(tme->hwndTrack, (tme->dwFlags & TME_NONCLIENT) ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
  return TRUE;
}

BOOL _TrackMouseEvent(TRACKMOUSEEVENT* tme) { return TrackMouseEvent(tme); }

BOOL GetCursorPos(LPPOINT pt) {
  if (!pt) return FALSE;
  std::lock_guard lock(state().mutex);
  *pt = state().cursor;
  return TRUE;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) { return const_cast<char*>(name); }
HICON LoadIconA(HINSTANCE, LPCSTR name) { return const_cast<char*>(name); }
HCURSOR SetCursor(HCURSOR cursor) {
  static HCURSOR current = nullptr;
  return std::exchange(current, cursor);
}

short GetKeyState(int vkey) {
  std::lock_guard lock(state().mutex);
  const BYTE k = state().keys[vkey & 0xFF];
  return static_cast<short>((k & 0x80) ? 0x8000 | (k & 1) : (k & 1));
}

short GetAsyncKeyState(int vkey) { return static_cast<short>(GetKeyState(vkey) & 0x8000); }
