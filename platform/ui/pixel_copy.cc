/*
 * Walks the clipped runs of the target rectangle and maps each back to source coordinates, so no
 * pixel needs its own clip test.
 */
#include "platform/ui/pixel_copy.h"

#include <algorithm>
#include <cstring>

#include "platform/ui/gdi_internal.h"

namespace platform::ui {

bool copy_pixels_to_dc(HDC dc, int x, int y, int width, int height, const void* pixels, int pitch) {
  DcPtr d = dc_object(dc);
  if (!d || pixels == nullptr || width <= 0 || height <= 0 || pitch < width * 4) return false;
  const POINT origin = dc_to_surface(*d, x, y);
  const auto* base = static_cast<const std::uint8_t*>(pixels);
  for_each_run(*d, surface_rect(*d, x, y, x + width, y + height),
               [&](int sy, int x0, int x1, std::uint32_t* row) {
                 const int v = sy - origin.y;
                 if (v < 0 || v >= height) return;
                 // With origin.x 10, width 5 and a run from 8 to 20, u covers 0 to 4 and columns
                 // 10 to 14 are written.
                 const int u0 = std::max(x0 - origin.x, 0), u1 = std::min(x1 - origin.x, width);
                 const auto* src = reinterpret_cast<const std::uint32_t*>(base + static_cast<std::size_t>(v) * pitch);
                 for (int u = u0; u < u1; ++u) row[origin.x + u] = src[u] | 0xFF000000u;
               });
  // Also true when clipping left nothing to draw.
  return true;
}

}  // namespace platform::ui
