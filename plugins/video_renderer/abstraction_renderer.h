// The drawing back-ends of the video render filter share this interface:
// the filter hands every 32-bit frame it shows to one back-end, which puts
// it into the output window. init and the first set_mirror run on the
// window thread, draw on the streaming thread and clear on the stopping
// thread: every operation takes the back-end's one lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/media/com.h"

// The same 40-byte header is declared by the media and the GDI layers; a
// back-end sees the GDI one, the filter the media one.
struct BITMAPINFOHEADER;
struct HWND__;
using HWND = HWND__*;

namespace velloc {

// A destination rectangle in the owner window's client coordinates.
struct dest_rect {
  long left = 0, top = 0, right = 0, bottom = 0;
  long width() const { return right - left; }
  long height() const { return bottom - top; }
  bool empty() const { return width() <= 0 || height() <= 0; }
  bool operator==(const dest_rect&) const = default;
};

}  // namespace velloc

class AbstractionRenderer {
 public:
  AbstractionRenderer() = default;
  AbstractionRenderer(const AbstractionRenderer&) = delete;
  AbstractionRenderer& operator=(const AbstractionRenderer&) = delete;
  virtual ~AbstractionRenderer() = default;

  // Copies the header and keeps the window; 0.
  virtual int init(const BITMAPINFOHEADER* header, HWND window) = 0;
  // Draws width x height BGRA pixels (alpha ignored) into dest.
  virtual HRESULT draw(const std::uint8_t* pixels, velloc::dest_rect dest, int width, int height) = 0;
  virtual int set_mirror(bool horizontal, bool vertical) = 0;
  virtual void set_value(int value) = 0;
  virtual int get_value() = 0;
  // Asked for when streaming stops.
  virtual int clear() = 0;

 protected:
  std::mutex lock_;
  int value_ = 0;
  bool mirror_horizontal_ = false;
  bool mirror_vertical_ = false;
};
