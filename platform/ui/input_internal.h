// Raw pointer input as the display hands it to the owning thread's queue:
// message kRawMouseMessage, wParam packed by pack_raw_mouse, lParam the
// screen position. GetMessage cooks it into WM_MOUSEMOVE, WM_NCLBUTTONDOWN...
// on the owning thread, where WM_NCHITTEST can be asked.
#pragma once

#include "platform/ui/ui_types.h"

namespace platform::ui {

constexpr UINT kRawMouseMessage = 0x0392;
// Posted by the display to a top-level window the desktop gave the keyboard
// focus; GetMessage carries it out (system_activate) and delivers nothing.
constexpr UINT kSystemActivate = 0x0393;

// Keyboard input as the display hands it to a thread's queue: message
// kRawKeyMessage, wParam the key message (WM_KEYDOWN, WM_CHAR...) and its
// wParam packed by pack_raw_key, lParam the message's own. GetMessage gives
// it to the window that holds the keyboard focus when the thread takes it,
// as Win32 does: a key typed as a window comes up reaches the field that
// window focuses, not the one that had the focus when the key came.
constexpr UINT kRawKeyMessage = 0x0394;
WPARAM pack_raw_key(UINT message, WPARAM wp);

// The mouse buttons' virtual keys, whose state GetKeyState reports.
constexpr UINT VK_LBUTTON = 0x01;
constexpr UINT VK_RBUTTON = 0x02;
constexpr UINT VK_MBUTTON = 0x04;

enum class RawMouse : BYTE {
  kMove = 1,
  kLeftDown,
  kLeftUp,
  kLeftDouble,
  kRightDown,
  kRightUp,
  kMiddleDown,
  kMiddleUp,
  kWheel,
};

WPARAM pack_raw_mouse(RawMouse kind, WPARAM buttons, int wheel);

// The lParam of WM_KEYDOWN / WM_KEYUP as Win32 fills it: repeat count 1, the
// scan code in bits 16-23, bit 30 set when the key was already down (an
// auto-repeat, and every key-up), bit 31 set for key-up.
LPARAM key_message_lparam(unsigned scan_code, bool repeat, bool up);
// The virtual-key code of an SDL key code; 0 for keys without one.
UINT virtual_key_of(int sdl_keycode);
// On the owning thread: turns the raw message into the mouse message Win32
// would deliver. False when nothing is to be delivered.
bool cook_input(MSG* m);
// On the taking thread: turns the raw key message into the key message for
// the focus window (else the active window). False when nothing is to be
// delivered here (no window takes keys, or the focus is another thread's,
// whose queue the key goes on to).
bool cook_key(MSG* m);
// On the owning thread: the desktop gave the top-level window `top` the
// keyboard focus. A shown window becomes the active window (one disabled by
// a modal dialog hands that to the dialog), with the keyboard focus in it;
// a hidden one is left alone, and so is everything when the program asked
// for an activation after the display stamped the report (`stamp`, see
// display_focus_report_current).
void system_activate(HWND top, WPARAM stamp = 0);

}  // namespace platform::ui
