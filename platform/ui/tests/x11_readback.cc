/*
 * Answers questions about a window by asking the X server itself, so the tests see what other
 * clients would see. Each function opens its own connection, makes its requests and closes it
 * again, and gives a plain failure value when there is no display. The readers that return a bool
 * for a window share one error flag: they clear it, make their requests, call XSync so that
 * outstanding errors reach the handler, and only then judge the result.
 */
#include "platform/ui/tests/x11_readback.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace platform::ui::testing {

namespace {
bool g_failed = false;
// Xlib's default handler ends the process; a failed read is just retried.
int note_error(Display*, XErrorEvent*) {
  // Xlib ignores the return value of an error handler, so this flag is the one trace an error
  // leaves. It names neither the display nor the request, hence the reset before each read.
  g_failed = true;
  return 0;
}
}  // namespace

bool read_x11_window(std::uint64_t xid, int width, int height, std::vector<std::uint32_t>* out) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  // The handler belongs to the whole process, not to this connection, and stays installed after
  // the function returns.
  XSetErrorHandler(note_error);
  g_failed = false;
  XSync(d, False);
  XImage* img = XGetImage(d, static_cast<Window>(xid), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), AllPlanes, ZPixmap);
  XSync(d, False);
  const bool ok = img != nullptr && !g_failed;
  if (img) {
    // Cleared only once an image has arrived; if XGetImage gives null, the caller's old pixels
    // stay. Pixel (x, y) ends up at index y * width + x, so with width 100 the pixel (3, 2) is
    // entry 203.
    out->clear();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) out->push_back(static_cast<std::uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFFu);
    XDestroyImage(img);
  }
  XCloseDisplay(d);
  return ok;
}

bool x11_window_viewable(std::uint64_t xid) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XSetErrorHandler(note_error);
  g_failed = false;
  XWindowAttributes a{};
  const bool known = XGetWindowAttributes(d, static_cast<Window>(xid), &a) != 0;
  XSync(d, False);
  // A mapped window under an unmapped parent reports IsUnviewable, so it fails this test.
  const bool viewable = known && !g_failed && a.map_state == IsViewable;
  XCloseDisplay(d);
  return viewable;
}

bool read_x11_titles(std::uint64_t xid, X11Titles* out) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XSetErrorHandler(note_error);
  g_failed = false;
  const Window w = static_cast<Window>(xid);
  *out = X11Titles{};
  XTextProperty name{};
  if (XGetWMName(d, w, &name) && name.value) {
    // The length comes from nitems, so zero bytes between several strings in the property are
    // kept.
    out->wm_name.assign(reinterpret_cast<const char*>(name.value), name.nitems);
    if (char* type = name.encoding ? XGetAtomName(d, name.encoding) : nullptr) {
      out->wm_name_encoding = type;
      XFree(type);
    }
    char** list = nullptr;
    int count = 0;
    // A positive result counts characters that could not be converted, and the list is still
    // usable; only negative values are errors.
    if (Xutf8TextPropertyToTextList(d, &name, &list, &count) >= Success && list) {
      for (int i = 0; i < count; ++i) out->wm_name_utf8 += list[i];
      XFreeStringList(list);
    }
    XFree(name.value);
  }
  const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units, so 1024 reads at most 4096 bytes of title.
  if (XGetWindowProperty(d, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      type == utf8 && format == 8) {
    out->has_net_wm_name = true;
    out->net_wm_name.assign(reinterpret_cast<const char*>(data), count);
  }
  // Freed outside the branch, since a successful call whose format is rejected can still have
  // handed back a buffer.
  if (data) XFree(data);
  XSync(d, False);
  const bool ok = !g_failed;
  XCloseDisplay(d);
  return ok;
}

std::uint64_t x11_input_focus() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  Window holder = None;
  int revert = 0;
  XGetInputFocus(d, &holder, &revert);
  XCloseDisplay(d);
  return holder;
}

void x11_drop_input_focus() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  XSetInputFocus(d, None, RevertToNone, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
}

bool read_x11_kind(std::uint64_t xid, X11Kind* out) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XSetErrorHandler(note_error);
  g_failed = false;
  const Window w = static_cast<Window>(xid);
  *out = X11Kind{};
  Window owner = None;
  if (XGetTransientForHint(d, w, &owner)) out->transient_for = owner;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), 0, 16, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success &&
      type == XA_ATOM && format == 32 && count > 0) {
    // Xlib hands out format 32 items as C longs, 8 bytes each on 64-bit Linux, which is why the
    // data is read as Atom and not as uint32_t. Only the first listed type is kept.
    if (char* name = XGetAtomName(d, reinterpret_cast<Atom*>(data)[0])) {
      out->type = name;
      XFree(name);
    }
  }
  if (data) XFree(data);
  XSync(d, False);
  const bool ok = !g_failed;
  XCloseDisplay(d);
  return ok;
}

}  // namespace platform::ui::testing
