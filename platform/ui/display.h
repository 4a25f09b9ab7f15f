// The display: where top-level windows are shown. Two presenters stand
// behind it: SDL2 windows on a real display (borderless, our own frames,
// opacity, input routed into the owning threads' queues, where WM_NCHITTEST
// decides what a press does and a caption drag runs the window manager's own
// move loop), and an off-screen presenter for tests and machines without a
// display, which keeps every window's pixels in memory. The SDL presenter is
// chosen when a display is named ($DISPLAY or $WAYLAND_DISPLAY) unless
// $ZARN_DISPLAY is "offscreen"; SDL video starts only when a window is shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"

struct HMONITOR__;
using HMONITOR = HMONITOR__*;
struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD MONITORINFOF_PRIMARY = 1;

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);

namespace platform::ui {

enum class DisplayKind { kOffscreen, kSdl };

// The presenter in use (decided on first use, fixed afterwards).
DisplayKind display_kind();
// Forces a presenter before the first window is shown; false afterwards.
bool select_display(DisplayKind kind);

// Why the display cannot show the program's windows (the display server
// cannot be reached, a window could not be made); empty while nothing
// failed. A window that cannot be shown also posts WM_QUIT to the thread
// that owns it, so that a modal loop waiting on it ends.
std::string display_failure();

// Bounds of the displays, the first one primary.
std::vector<RECT> display_bounds();
RECT display_primary_bounds();
RECT display_bounds_of(const RECT& window);
int display_count();
// Where a window of that rectangle is wholly on a display, as Windows keeps
// a restored or centred window: unchanged when it is so already; else moved
// (not resized) onto the display that shows most of it, or the nearest one
// when none shows any of it. A window larger than that display keeps its
// top-left corner (its caption) on it.
RECT keep_on_display(const RECT& window, const std::vector<RECT>& displays);

// A top-level window's pixels as the display shows them: the window region
// cuts them out and layered opacity or colour key applies (ARGB32,
// premultiplied, row by row).
struct WindowImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};
bool compose_window(HWND top_level, WindowImage* out);
// One rectangle of it (window coordinates, inside the window) into `out`,
// `out_stride` pixels from row to row: a repaint costs what it painted.
bool compose_window_area(HWND top_level, const RECT& area, std::uint32_t* out, int out_stride);

// Waits until everything handed to the SDL presenter so far is on the
// screen (for tests); true at once for the off-screen presenter.
bool display_flush(std::uint32_t real_timeout_ms = 5000);
// The native (X11) window id of a shown top-level window, 0 when none.
std::uint64_t display_native_window(HWND top_level);

// Calls from the window manager. damage: what was drawn, in the window's
// coordinates; none: all of it.
void display_surface_changed(HWND top_level, const RECT* damage = nullptr);
// While one lives, this thread's changes to the window's surface are not
// presented: a window painted in full before it is shown reaches the screen
// once, painted, instead of frame by frame from an empty surface.
class PresentHold {
 public:
  explicit PresentHold(HWND top_level);
  ~PresentHold();
  PresentHold(const PresentHold&) = delete;
  PresentHold& operator=(const PresentHold&) = delete;

 private:
  HWND previous_;
};
void display_window_visibility(HWND top_level, bool shown);
void display_window_moved(HWND top_level);
// A top-level window's text changed: the desktop shows it as its title.
void display_window_titled(HWND top_level);
// The window layer made the top-level window active, or a click found it
// active: the desktop's keyboard goes to it.
void display_window_activated(HWND top_level);
// Whether the desktop's report that it gave a window the focus, stamped so
// by the display (0: not stamped), came after every activation the program
// asked for; an older one is stale.
bool display_focus_report_current(WPARAM stamp);
void display_window_gone(HWND top_level);
void display_capture(bool on);

}  // namespace platform::ui
