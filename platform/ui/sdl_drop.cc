// SDL's drop events on the display thread: the files of one drop are
// gathered between SDL_DROPBEGIN and SDL_DROPCOMPLETE and handed to the
// window under the pointer as one WM_DROPFILES.
#include <SDL.h>

#include "platform/ui/gdi.h"
#include "platform/ui/shell.h"

namespace platform::ui {

void sdl_drop_event(const void* raw, HWND top_level) {
  // Display thread only, so no lock.
  static std::vector<std::string> pending;
  static HWND pending_window = nullptr;
  const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
  switch (e.type) {
    case SDL_DROPBEGIN:
      pending.clear();
      pending_window = top_level;
      break;
    case SDL_DROPFILE:
      if (e.drop.file) {
        pending.emplace_back(e.drop.file);
        SDL_free(e.drop.file);
      }
      if (!pending_window) pending_window = top_level;
      break;
    case SDL_DROPTEXT:
      if (e.drop.file) SDL_free(e.drop.file);
      break;
    case SDL_DROPCOMPLETE: {
      int x = 0, y = 0;
      SDL_GetGlobalMouseState(&x, &y);
      POINT at{x, y};
      RECT r{};
      HWND window = pending_window ? pending_window : top_level;
      // Without a pointer inside the window (a drop from the keyboard), the
      // middle of the window takes it.
      if (window && GetWindowRect(window, &r) && !PtInRect(&r, at))
        at = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      drop_files(at, pending);
      pending.clear();
      pending_window = nullptr;
      break;
    }
    default: break;
  }
}

}  // namespace platform::ui
