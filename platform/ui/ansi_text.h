// The program's own text (in the ANSI code page) as the libraries below
// want it: valid UTF-8, for Pango's layouts and the desktop's window titles.
#pragma once

#include <string>

#include "platform/ui/ui_types.h"

namespace platform::ui {

// `length` bytes of `text`, or up to its end when negative. Bytes that do
// not convert become replacement characters, never an invalid string.
std::string ansi_to_utf8(LPCSTR text, int length = -1);

}  // namespace platform::ui
