/*
 * Forwards the filter's window operations to the Win32 API, converting between RECT and dest_rect;
 * placing a window also shows it and makes it topmost.
 */
#include "plugins/video_renderer/window_calls.h"

#include "platform/ui/window.h"

namespace velloc::window_calls {

dest_rect client_rect(HWND window) {
  RECT r{};
  if (window == nullptr || !GetClientRect(window, &r)) return {};
  return dest_rect{r.left, r.top, r.right, r.bottom};
}

void reparent(HWND window, HWND owner, dest_rect rect) {
  SetParent(window, owner);
  // Follows SetParent because a child's position is relative to its parent's client area, so rect
  // only has its meaning once the new parent is set.
  place(window, rect);
}

void place(HWND window, dest_rect rect) {
  SetWindowPos(window, HWND_TOPMOST, static_cast<int>(rect.left), static_cast<int>(rect.top),
               static_cast<int>(rect.width()), static_cast<int>(rect.height()), SWP_SHOWWINDOW);
}

void show_async(HWND window) { ShowWindowAsync(window, SW_SHOW); }

void bring_to_foreground(HWND window) { SetForegroundWindow(window); }

HWND desktop() { return GetDesktopWindow(); }

bool is_window(HWND window) { return window != nullptr && IsWindow(window); }

}  // namespace velloc::window_calls
