// USER32.so: the functions the system's code looks up by name in "USER32.DLL"
// (SetLayeredWindowAttributes, for the translucent move of the skinned
// dialogs), forwarded to the window manager.
#include "platform/core/export.h"
#include "platform/ui/window.h"

// Exported under the plain C name; the C++ function of the window manager
// keeps its own.
extern "C" ZARN_EXPORT BOOL user32_set_layered_window_attributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags)
    __asm__("SetLayeredWindowAttributes");

BOOL user32_set_layered_window_attributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
  return SetLayeredWindowAttributes(hwnd, key, alpha, flags);
}
