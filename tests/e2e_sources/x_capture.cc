#include "tests/e2e_sources/x_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

namespace e2e {

bool capture_x_window(std::uint64_t window, x_image* out) {
  if (window == 0) return false;
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XWindowAttributes attributes{};
  bool ok = XGetWindowAttributes(display, static_cast<::Window>(window), &attributes) != 0;
  XImage* image = ok ? XGetImage(display, static_cast<::Window>(window), 0, 0, static_cast<unsigned>(attributes.width),
                                 static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)
                     : nullptr;
  if (image != nullptr) {
    out->width = attributes.width;
    out->height = attributes.height;
    out->pixels.resize(static_cast<std::size_t>(out->width) * out->height);
    for (int y = 0; y < out->height; ++y)
      for (int x = 0; x < out->width; ++x)
        out->pixels[static_cast<std::size_t>(y) * out->width + x] =
            static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return image != nullptr;
}

bool write_png(const x_image& image, const std::string& path) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride)[x] = image.at(x, y);
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace e2e
