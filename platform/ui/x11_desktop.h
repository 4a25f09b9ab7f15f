// What the X desktop is told of the program's windows beyond what SDL tells
// it, so that it treats them as Windows treats a program's windows: the
// active one holds the keyboard, an owned one is a dialog of its owner, and
// tools that read the old title property read the title right. Display
// thread only (SDL's own connection to the X server); every call is a
// no-op for a window that is not an X window.
#pragma once

#include <string>

struct SDL_Window;

namespace platform::ui::x11 {

// Gives the window the X input focus and asks a window manager to make it
// the active window. When the window goes, the focus falls back to the
// root window (the window under the pointer), never to none. The window
// must be mapped; nothing is done when it holds the focus so already.
void give_input_focus(SDL_Window* window);
// Whether the window holds the X input focus now.
bool holds_input_focus(SDL_Window* window);
// Marks an owned window, before it is mapped, as a dialog transient for
// its owner: a window manager stacks it above the owner, gives the focus
// back to the owner when it closes and keeps it off the task bar.
void mark_owned(SDL_Window* window, SDL_Window* owner);
// Sets WM_NAME from the UTF-8 title in the encoding the old property has:
// Latin-1 (STRING) where the title has a Latin-1 form, COMPOUND_TEXT
// otherwise. SDL writes the UTF-8 bytes and calls them STRING.
void set_legacy_title(SDL_Window* window, const std::string& utf8);
// Whether an X error is one that a request of the above may meet harmlessly
// (the window unmapped or destroyed under it by the server or a window
// manager meanwhile).
bool harmless_error(unsigned char request_code, unsigned char error_code);

}  // namespace platform::ui::x11
