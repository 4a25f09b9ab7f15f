// The few window calls the graphs make, behind plain declarations: the
// window layer's headers and the media layer's headers both define the
// Windows records (RECT, BITMAPINFOHEADER), so no file may include both.
#pragma once

struct HWND__;
using HWND = HWND__*;

namespace window_ops {

struct rect {
  int left, top, right, bottom;
};

// The client rectangle; empty when the window is not there.
rect client_rect(HWND window);
// The window's rectangle in screen coordinates.
rect screen_rect(HWND window);
void bring_to_front(HWND window);
// The primary screen (0, 0, width, height) and every display's bounds.
rect primary_screen();
int monitor_count();
rect monitor_rect(int index);
// Win32 MulDiv: number * numerator / denominator rounded; -1 on overflow
// or a zero denominator.
int mul_div(int number, int numerator, int denominator);

}  // namespace window_ops
