/*
 * Keeps the clipboard text and the input-method compositions in one process-wide store behind one
 * mutex. Setting text fills the store and, with the SDL display up, the desktop's clipboard too.
 * Reading asks the desktop first and falls back to the store when it offers no text. Text that
 * does not convert passes through with its bytes unchanged.
 */
#include "platform/ui/controls/clipboard.h"

#include <SDL.h>

#include <map>
#include <mutex>

#include "platform/core/codepage.h"
#include "platform/ui/display.h"

namespace platform::ui {

namespace {

struct Store {
  std::mutex mutex;
  std::string text;
  std::map<unsigned long long, std::string> compositions;
};

Store& store() {
  // Never deleted, so calls made during static destruction still find the mutex.
  static Store* s = new Store;
  return *s;
}

bool desktop_clipboard() { return display_kind() == DisplayKind::kSdl && SDL_WasInit(SDL_INIT_VIDEO) != 0; }

}  // namespace

void clipboard_set_text(const std::string& ansi) {
  if (desktop_clipboard()) {
    auto utf8 = platform::convert(ansi, CP_ACP, CP_UTF8);
    SDL_SetClipboardText(utf8 ? utf8->c_str() : ansi.c_str());
  }
  std::lock_guard lock(store().mutex);
  store().text = ansi;
}

std::string clipboard_text() {
  if (desktop_clipboard() && SDL_HasClipboardText()) {
    char* raw = SDL_GetClipboardText();
    std::string utf8 = raw ? raw : "";
    // The buffer is SDL's allocation, so it goes back through SDL_free.
    SDL_free(raw);
    auto ansi = platform::convert(utf8, CP_UTF8, CP_ACP);
    return ansi ? *ansi : utf8;
  }
  std::lock_guard lock(store().mutex);
  return store().text;
}

void set_ime_composition(unsigned long long hwnd_value, const std::string& ansi) {
  std::lock_guard lock(store().mutex);
  // An empty composition removes the entry, which reads back as an empty string.
  if (ansi.empty()) {
    store().compositions.erase(hwnd_value);
  } else {
    store().compositions[hwnd_value] = ansi;
  }
}

std::string ime_composition(unsigned long long hwnd_value) {
  std::lock_guard lock(store().mutex);
  auto it = store().compositions.find(hwnd_value);
  return it == store().compositions.end() ? std::string() : it->second;
}

}  // namespace platform::ui
