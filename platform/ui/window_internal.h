// Helpers shared by the parts of the window manager.
#pragma once

#include "platform/ui/window_table.h"

namespace platform::ui {

// Calls the window's current procedure on the calling thread; 0 for a window
// that no longer exists.
LRESULT call_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Destroys every window the thread owns (when the thread ends).
void destroy_thread_windows(DWORD thread_id);
// Asks the window for its client area (WM_NCCALCSIZE) and stores it; sends
// WM_SIZE / WM_MOVE when they changed.
void recalc_client(HWND hwnd, bool moved, bool sized);
// The default non-client metrics of a style: frame and caption thickness.
RECT default_frame(DWORD style, DWORD ex_style);
// Focus, activation and capture lose a window that goes away.
void forget_input_window(HWND hwnd);
// A window was hidden: it gives up the keyboard focus and, when it was the
// active window, the activation, which goes to its owner when that can
// take it.
void input_window_hidden(HWND hwnd);
// The active window `root` gets the keyboard focus when nothing in it holds
// it: the window in it that held it last, when that can still take it, else
// `root` itself (the default handling of WM_ACTIVATE, which the window layer
// also does after the message, for windows that handle it themselves).
void focus_into_active(HWND root);
// The top-level window `root` forgets the control that held the keyboard
// focus in it last: activated again, it takes the focus itself (a dialog
// that EndDialog ended and hid does not hand its controls the focus back).
void forget_saved_focus(HWND root);
// While one lives, the child window this thread shows hears WM_SHOWWINDOW
// before it is in sight: a window in it that asks for the keyboard focus
// then (a page focusing its box) gets it once shown() is called, as on
// Windows, where the focus may go to a window not yet shown.
class ShowingChild {
 public:
  explicit ShowingChild(HWND child);
  ~ShowingChild();
  ShowingChild(const ShowingChild&) = delete;
  ShowingChild& operator=(const ShowingChild&) = delete;
  void shown();

 private:
  HWND previous_;
  HWND previous_focus_;
};
// Mouse tracking: called by the input router when the pointer moves.
void note_pointer_window(HWND hwnd, bool nonclient);
// A window was hidden: a window in it that the pointer was over is left
// now (its WM_MOUSELEAVE when it tracks the pointer), not at the pointer's
// next move, which may come only after it is shown again.
void pointer_window_hidden(HWND hwnd);

// What the frame code reads of a window, copied under the table's lock.
struct WindowSnapshot {
  bool exists = false;
  DWORD style = 0, ex_style = 0;
  RECT rect{}, client{};  // as in Window
  std::string text;
  // The window's own rectangle: (0, 0) to its size.
  RECT bounds() const { return RECT{0, 0, rect.right - rect.left, rect.bottom - rect.top}; }
};
WindowSnapshot window_snapshot(HWND hwnd);

// The deepest visible window of the top-level window `top` at a screen
// point; null when the point is outside it.
HWND window_from_point_in(HWND top, POINT pt);

}  // namespace platform::ui
