// Frames for the video renderer tests: I420 made from an RGB picture with
// the BT.601 studio-range coefficients, 32-bit pictures, and colour checks.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace velloc_test {

// rgb(x, y) -> 0xRRGGBB
using picture = std::function<std::uint32_t(int x, int y)>;

inline void to_yuv(std::uint32_t rgb, int* y, int* u, int* v) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  *y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
  *u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
  *v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
}

// Chroma from the top-left pixel of each 2 x 2 block; odd sizes round up.
inline std::vector<std::uint8_t> i420_frame(int w, int h, const picture& rgb) {
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w * h + 2 * cw * ch));
  int y = 0, u = 0, v = 0;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      to_yuv(rgb(col, row), &y, &u, &v);
      out[static_cast<std::size_t>(row * w + col)] = static_cast<std::uint8_t>(y);
    }
  for (int row = 0; row < ch; ++row)
    for (int col = 0; col < cw; ++col) {
      to_yuv(rgb(col * 2, row * 2), &y, &u, &v);
      out[static_cast<std::size_t>(w * h + row * cw + col)] = static_cast<std::uint8_t>(u);
      out[static_cast<std::size_t>(w * h + cw * ch + row * cw + col)] = static_cast<std::uint8_t>(v);
    }
  return out;
}

// BGRA rows top-down (as the rows of a top-down or converted frame).
inline std::vector<std::uint8_t> bgra_frame(int w, int h, const picture& rgb) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w * h * 4));
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      const std::uint32_t c = rgb(col, row);
      std::uint8_t* p = out.data() + (row * w + col) * 4;
      p[0] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = (c >> 16) & 0xFF;
      p[3] = 0xFF;
    }
  return out;
}

// 0xRRGGBB of a BGRA pixel.
inline std::uint32_t bgra_at(const std::vector<std::uint8_t>& px, int w, int x, int y) {
  const std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * w + x) * 4;
  return (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
}

// Each channel within tolerance.
inline bool near(std::uint32_t got, std::uint32_t want, int tolerance = 24) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

}  // namespace velloc_test
