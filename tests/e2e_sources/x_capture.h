// The pixels of a real X11 window, read back from the X server, and a PNG
// of them: what the user's screen shows, not the window layer's own copy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct x_image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, rows top-down
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The top-left width x height pixels; false when there is no X display or
// the window cannot be read.
bool capture_x_window(std::uint64_t window, int width, int height, x_image* out);
bool write_png(const x_image& image, const std::string& path);

}  // namespace e2e
