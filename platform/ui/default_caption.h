// The frame and caption that the default window procedure draws for
// windows that do not draw their own non-client area: a dark bar in the
// desktop's palette with the window's title and, for a caption with a
// system menu, a close box that closes the window as on Win32 (a press and
// a release over it send WM_SYSCOMMAND SC_CLOSE).
#pragma once

#include "platform/ui/ui_types.h"

namespace platform::ui {

// The close box in window coordinates; empty when the window shows none
// (no caption, or no system menu).
RECT caption_close_box(HWND hwnd);
// Paints the frame, the caption and its close box.
void paint_default_frame(HWND hwnd);
// A press on the close box: tracks the button until it is released and
// closes the window when that happens over the box.
void track_close_box(HWND hwnd);
// The pointer over the non-client area (hit-test code): lights the close box
// while it is over it.
void note_caption_pointer(HWND hwnd, LRESULT hit);
// The pointer left the non-client area.
void caption_pointer_left(HWND hwnd);
// The window is going: forgets its caption state.
void forget_caption(HWND hwnd);

}  // namespace platform::ui
