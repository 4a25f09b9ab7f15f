// Reads a window's pixels back from the X server (kept apart from the tests:
// Xlib's macros clash with GoogleTest).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::ui::testing {
// 0x00RRGGBB per pixel, row by row; false when the display or window cannot
// be read.
bool read_x11_window(std::uint64_t xid, int width, int height, std::vector<std::uint32_t>* out);
// Whether the X server shows the window (mapped, and its parents too).
bool x11_window_viewable(std::uint64_t xid);
// The window's title as the desktop reads it: WM_NAME and _NET_WM_NAME
// (UTF-8); false when the window cannot be read.
struct X11Titles {
  std::string wm_name;
  std::string net_wm_name;
  bool has_net_wm_name = false;
};
bool read_x11_titles(std::uint64_t xid, X11Titles* out);
}  // namespace platform::ui::testing
