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
  std::string wm_name;           // its bytes
  std::string wm_name_encoding;  // its type: STRING, COMPOUND_TEXT...
  std::string wm_name_utf8;      // its text as Xlib decodes it
  std::string net_wm_name;
  bool has_net_wm_name = false;
};
bool read_x11_titles(std::uint64_t xid, X11Titles* out);
// The window holding the X input focus now (0 for none, 1 for the pointer's
// root).
std::uint64_t x11_input_focus();
// Takes the X input focus away from every window (to none).
void x11_drop_input_focus();
// What a window manager reads of an owned window: the window it is
// transient for (0: none) and its type (the atom's name, empty: none).
struct X11Kind {
  std::uint64_t transient_for = 0;
  std::string type;
};
bool read_x11_kind(std::uint64_t xid, X11Kind* out);
}  // namespace platform::ui::testing
