#include "platform/ui/x11_desktop.h"

#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#endif

namespace platform::ui::x11 {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

struct Ids {
  ::Display* display = nullptr;
  ::Window window = 0;
};

bool ids_of(SDL_Window* w, Ids* out) {
  if (!w) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  out->display = info.info.x11.display;
  out->window = info.info.x11.window;
  return out->display && out->window;
}

// X_SetInputFocus and X_ChangeProperty (X11/Xproto.h, whose BOOL clashes
// with ours).
constexpr unsigned char kSetInputFocusRequest = 42;
constexpr unsigned char kChangePropertyRequest = 18;

}  // namespace

void give_input_focus(SDL_Window* window) {
  Ids w;
  if (!ids_of(window, &w)) return;
  ::Window holder = 0;
  int revert = 0;
  XGetInputFocus(w.display, &holder, &revert);
  if (holder == w.window && revert == RevertToParent) return;
  // A window manager decides which window is active and stacks it: asked
  // as an application asks. Without one nobody listens to the request.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w.window;
  e.xclient.message_type = XInternAtom(w.display, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;  // from an application
  e.xclient.data.l[1] = CurrentTime;
  if (holder != w.window)
    XSendEvent(w.display, DefaultRootWindow(w.display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  // SDL gives a window it maps without a window manager the focus with
  // RevertToNone: the keyboard reached nothing once that window closed.
  XSetInputFocus(w.display, w.window, RevertToParent, CurrentTime);
  XFlush(w.display);
}

bool holds_input_focus(SDL_Window* window) {
  Ids w;
  if (!ids_of(window, &w)) return false;
  ::Window holder = 0;
  int revert = 0;
  XGetInputFocus(w.display, &holder, &revert);
  return holder == w.window;
}

void mark_owned(SDL_Window* window, SDL_Window* owner) {
  Ids w, o;
  if (!ids_of(window, &w) || !ids_of(owner, &o)) return;
  XSetTransientForHint(w.display, w.window, o.window);
  Atom dialog = XInternAtom(w.display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(w.display, w.window, XInternAtom(w.display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&dialog), 1);
  XFlush(w.display);
}

void set_legacy_title(SDL_Window* window, const std::string& utf8) {
  Ids w;
  if (!ids_of(window, &w)) return;
  char* list[] = {const_cast<char*>(utf8.c_str())};
  XTextProperty property{};
  // The standard style: STRING when every character is in Latin-1, else
  // COMPOUND_TEXT; a character neither can carry becomes a question mark
  // there (the count of them comes back), as the old property cannot say
  // more. Only a failed conversion keeps what SDL wrote.
  if (Xutf8TextListToTextProperty(w.display, list, 1, XStdICCTextStyle, &property) < Success || !property.value) {
    if (property.value) XFree(property.value);
    return;
  }
  XSetWMName(w.display, w.window, &property);
  XFree(property.value);
  XFlush(w.display);
}

bool harmless_error(unsigned char request_code, unsigned char error_code) {
  if (request_code == kSetInputFocusRequest) return error_code == BadMatch || error_code == BadWindow;
  if (request_code == kChangePropertyRequest) return error_code == BadWindow;
  return false;
}

#else

void give_input_focus(SDL_Window*) {}
bool holds_input_focus(SDL_Window*) { return false; }
void mark_owned(SDL_Window*, SDL_Window*) {}
void set_legacy_title(SDL_Window*, const std::string&) {}
bool harmless_error(unsigned char, unsigned char) { return false; }

#endif

}  // namespace platform::ui::x11
