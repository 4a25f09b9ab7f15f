// The pixels of a top-level window: an ARGB32 buffer that the window and all
// its children draw into (each through a device context clipped to its own
// area) and that the display presents. Threads that draw into the same
// top-level window take the surface's lock for each drawing operation.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace platform::ui {

class Surface {
 public:
  // Opaque white.
  Surface(int width, int height);
  // Left as cairo makes it (transparent black), for a maker that writes
  // every pixel itself: the pixels are touched once, not twice.
  struct Unpainted {};
  Surface(int width, int height, Unpainted);
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // Keeps the pixels that still fit; new area is opaque white.
  void resize(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }
  cairo_surface_t* cairo() const { return surface_; }
  std::uint32_t* pixels() const;
  int stride_pixels() const;
  std::recursive_mutex& mutex() { return mutex_; }

 private:
  std::recursive_mutex mutex_;
  cairo_surface_t* surface_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

using SurfacePtr = std::shared_ptr<Surface>;

}  // namespace platform::ui
