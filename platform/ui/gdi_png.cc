// PNG files: what the off-screen presenter writes, and pictures read into
// bitmaps.
#include <cstring>

#include "platform/ui/display.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/window_internal.h"

namespace platform::ui {

namespace {

// Copies the w by h rectangle at (x0, y0) into a cairo surface of its own and encodes that, so the
// source may be larger than the picture. The rectangle must lie inside the source, since nothing
// here checks it. Returns false when the surface cannot be made or the file cannot be written.
bool write_pixels(const std::uint32_t* px, int stride_pixels, int x0, int y0, int w, int h, const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  cairo_surface_flush(s);
  auto* out = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
  // Cairo gives the stride in bytes and may pad rows, so it is turned into 4-byte pixels and each
  // row is copied separately.
  const int out_stride = cairo_image_surface_get_stride(s) / 4;
  for (int y = 0; y < h; ++y)
    std::memcpy(out + static_cast<std::size_t>(y) * out_stride,
                px + static_cast<std::size_t>(y + y0) * stride_pixels + x0, static_cast<std::size_t>(w) * 4);
  cairo_surface_mark_dirty(s);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace

bool write_window_png(HWND hwnd, const std::string& path) {
  HWND root = GetAncestor(hwnd, GA_ROOT);
  WindowImage image;
  if (!root || !compose_window(root, &image)) return false;
  RECT rr{}, wr{};
  GetWindowRect(root, &rr);
  GetWindowRect(hwnd, &wr);
  // Screen coordinates become image coordinates, held within the image so that write_pixels does
  // not read past its edge. With a root at left 100 and an image 300 wide, a child from 350 to 450
  // gets x0 = 250 and w = 50.
  const int x0 = std::clamp<int>(wr.left - rr.left, 0, image.width);
  const int y0 = std::clamp<int>(wr.top - rr.top, 0, image.height);
  const int w = std::clamp<int>(wr.right - wr.left, 0, image.width - x0);
  const int h = std::clamp<int>(wr.bottom - wr.top, 0, image.height - y0);
  if (w <= 0 || h <= 0) return false;
  return write_pixels(image.pixels.data(), image.width, x0, y0, w, h, path);
}

bool write_bitmap_png(HBITMAP bitmap, const std::string& path) {
  auto b = gdi_object_as<BitmapObject>(bitmap, GdiKind::kBitmap);
  if (!b) return false;
  const SurfacePtr px = b->pixels_to_read();
  // Held through the file write too, because write_pixels reads the bitmap's memory directly.
  std::lock_guard lock(px->mutex());
  return write_pixels(px->pixels(), px->stride_pixels(), 0, 0, px->width(), px->height(), path);
}

HBITMAP load_png_bitmap(const std::string& path) {
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(png);
    return nullptr;
  }
  const int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
  auto b = std::make_shared<BitmapObject>(w, h, 32);
  {
    cairo_t* cr = cairo_create(b->pixels_to_write()->cairo());
    // SOURCE replaces the bitmap's pixels, alpha included, where the default operator would blend
    // the picture over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, png, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  cairo_surface_destroy(png);
  return add_gdi_object(b);
}

}  // namespace platform::ui
