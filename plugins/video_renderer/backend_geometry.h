// What both drawing back-ends decide the same way: the mirror transform of a
// frame and where the output window must go.
#pragma once

#include <array>
#include <cstdint>

#include "plugins/video_renderer/abstraction_renderer.h"

namespace velloc {

// A 2 x 3 affine transform (x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy).
struct mirror_matrix {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  bool identity() const { return m11 == 1 && m22 == 1 && dx == 0 && dy == 0; }
};

// The transform that mirrors a w x h destination: left to right when
// horizontal, top to bottom when vertical.
mirror_matrix mirror_transform(bool horizontal, bool vertical, float w, float h);

// The stored header height of a frame: negative for top-down rows.
std::int32_t header_height(const std::array<std::uint8_t, 40>& header);

}  // namespace velloc
