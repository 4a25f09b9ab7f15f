/*
 * Keeps a drawing area as a cairo ARGB32 image that starts white or, on request, unpainted.
 * Resizing builds a new image, copies the overlapping part and drops the old one, so a pointer
 * obtained from pixels() is stale after a change of size. Both dimensions are raised to at least
 * 1, in the image and in the stored size alike.
 */
#include "platform/ui/surface.h"

#include <algorithm>
#include <cstdlib>

namespace platform::ui {

namespace {

cairo_surface_t* make_white(int width, int height) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1), std::max(height, 1));
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return s;
}

// The pixels in a buffer of its own that is not cleared first (cairo's own
// buffer is), freed with the surface.
cairo_surface_t* make_unpainted(int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  // cairo accepts a caller's buffer only with a stride it finds suitable, so the stride is asked
  // for rather than computed as width * 4.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  auto* pixels = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(stride) * height));
  if (!pixels) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_surface_t* s = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride);
  static cairo_user_data_key_t owned;
  if (cairo_surface_set_user_data(s, &owned, pixels, &std::free) != CAIRO_STATUS_SUCCESS) {
    // Without the key nothing would free the buffer: cairo's own then.
    cairo_surface_destroy(s);
    // Freed only after the surface that points into the buffer is destroyed.
    std::free(pixels);
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  }
  return s;
}

}  // namespace

Surface::Surface(int width, int height)
    : surface_(make_white(width, height)), width_(std::max(width, 1)), height_(std::max(height, 1)) {}

Surface::Surface(int width, int height, Unpainted)
    : surface_(make_unpainted(width, height)), width_(std::max(width, 1)), height_(std::max(height, 1)) {}

Surface::~Surface() { cairo_surface_destroy(surface_); }

void Surface::resize(int width, int height) {
  std::lock_guard lock(mutex_);
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (width == width_ && height == height_) return;
  cairo_surface_t* next = make_white(width, height);
  cairo_t* cr = cairo_create(next);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, surface_, 0, 0);
  // Going from 100x50 to 80x70 copies 80x50 and leaves the lower 20 rows white. The rectangle
  // matters: with the SOURCE operator, painting beyond the old image would replace the white with
  // transparent pixels.
  cairo_rectangle(cr, 0, 0, std::min(width, width_), std::min(height, height_));
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface_);
  surface_ = next;
  width_ = width;
  height_ = height;
}

std::uint32_t* Surface::pixels() const {
  // Completes any drawing cairo still has pending, so that the memory holds the current picture.
  cairo_surface_flush(surface_);
  return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface_));
}

// cairo gives the stride in bytes and a pixel has four; row y starts at pixels() + y *
// stride_pixels().
int Surface::stride_pixels() const { return cairo_image_surface_get_stride(surface_) / 4; }

}  // namespace platform::ui
