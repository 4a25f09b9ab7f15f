/*
 * Reads a window's opacity property back from the X server over a connection of its own, opened
 * and closed within the call.
 */
#include "app/skin/tests/x11_opacity.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace corvala::skin::testing {

bool read_x11_opacity(std::uint64_t xid, std::uint32_t* opacity) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const Atom prop = XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool ok = XGetWindowProperty(d, static_cast<Window>(xid), prop, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            data && count == 1 && format == 32;
  // Xlib hands over format 32 data as C longs, 8 bytes each on 64-bit Linux, so the value is read
  // as one and then narrowed.
  if (ok) *opacity = static_cast<std::uint32_t>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  XCloseDisplay(d);
  return ok;
}

}  // namespace corvala::skin::testing
