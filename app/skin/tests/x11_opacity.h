// The opacity the window manager is asked to give a window
// (_NET_WM_WINDOW_OPACITY), kept apart from the tests: Xlib's macros clash
// with GoogleTest.
#pragma once

#include <cstdint>

namespace corvala::skin::testing {
// 0xFFFFFFFF for opaque; false when the property is not set or unreadable.
bool read_x11_opacity(std::uint64_t xid, std::uint32_t* opacity);
}  // namespace corvala::skin::testing
