/*
 * Reads a window's pixels from the X server into an image and saves such an image as a PNG through
 * a temporary GDI bitmap.
 */
#include "tests/e2e_sources/x_capture.h"

#include "platform/ui/gdi.h"
#include "platform/ui/tests/x11_readback.h"

namespace e2e {

bool capture_x_window(std::uint64_t window, int width, int height, x_image* out) {
  if (window == 0 || !platform::ui::testing::read_x11_window(window, width, height, &out->pixels)) return false;
  // Set only after a successful read, so a fresh image keeps width 0 on failure.
  out->width = width;
  out->height = height;
  return true;
}

bool write_png(const x_image& image, const std::string& path) {
  HBITMAP bitmap = CreateBitmap(image.width, image.height, 1, 32, image.pixels.data());
  const bool ok = bitmap != nullptr && platform::ui::write_bitmap_png(bitmap, path);
  if (bitmap != nullptr) DeleteObject(bitmap);
  return ok;
}

}  // namespace e2e
