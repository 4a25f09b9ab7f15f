/*
 * Works out how a frame is flipped and reads its stored row order.
 */
#include "plugins/video_renderer/backend_geometry.h"

#include <cstring>

namespace velloc {

mirror_matrix mirror_transform(bool horizontal, bool vertical, float w, float h) {
  mirror_matrix m;
  if (horizontal) {
    // With w = 640, x = 0 maps to 640 and x = 640 to 0.
    m.m11 = -1;
    m.dx = w;
  }
  if (vertical) {
    m.m22 = -1;
    m.dy = h;
  }
  return m;
}

std::int32_t header_height(const std::array<std::uint8_t, 40>& header) {
  std::int32_t height = 0;
  std::memcpy(&height, header.data() + 8, 4);  // biHeight
  return height;
}

}  // namespace velloc
