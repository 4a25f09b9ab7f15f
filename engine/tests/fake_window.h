// A window handle for engine calls that only keep it or pass it along: the
// number stands for a window that no test draws into.
#pragma once

#include <cstdint>

#include "platform/ui/ui_types.h"

inline HWND fake_window(std::uintptr_t n) { return reinterpret_cast<HWND>(n); }
