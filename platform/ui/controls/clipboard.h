// The clipboard of the process: text in the ANSI code page. While the SDL
// display is up it is the desktop's clipboard (UTF-8 underneath).
#pragma once

#include <string>

namespace platform::ui {

void clipboard_set_text(const std::string& ansi);
std::string clipboard_text();

// Input-method composition text of a window (ANSI code page), as the display
// last reported it with WM_IME_COMPOSITION / GCS_COMPSTR.
void set_ime_composition(unsigned long long hwnd_value, const std::string& ansi);
std::string ime_composition(unsigned long long hwnd_value);

}  // namespace platform::ui
