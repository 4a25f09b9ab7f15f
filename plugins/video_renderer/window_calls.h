// The window calls of the video render filter behind plain declarations:
// the media and window layers both define the Windows records, so the
// filter's own files include only the media layer.
#pragma once

#include "plugins/video_renderer/abstraction_renderer.h"

struct HWND__;
using HWND = HWND__*;

namespace velloc::window_calls {

// The owner's client rectangle; empty when the owner is not a window.
dest_rect client_rect(HWND window);
// Parents the window to owner and puts it topmost at rect, shown.
void reparent(HWND window, HWND owner, dest_rect rect);
// Puts the window topmost at rect, shown.
void place(HWND window, dest_rect rect);
void show_async(HWND window);
void bring_to_foreground(HWND window);
HWND desktop();
bool is_window(HWND window);

}  // namespace velloc::window_calls
