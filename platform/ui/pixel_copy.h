// A plain copy of 32-bit pixels into a device context: no stretch, no
// raster operation, clipped like any other GDI output. What a video frame
// needs once it has its final size (the Direct2D subset presents its back
// buffer with it), without the per-pixel work of a general blit.
#pragma once

#include "platform/ui/ui_types.h"

namespace platform::ui {

// Copies width x height pixels (0x00RRGGBB words, rows top-down, `pitch`
// bytes apart) to (x, y) of the DC in device units; the DC's world
// transform is not applied. The pixels become opaque. False for a DC that
// is not there or a null or too short source description.
bool copy_pixels_to_dc(HDC dc, int x, int y, int width, int height, const void* pixels, int pitch);

}  // namespace platform::ui
