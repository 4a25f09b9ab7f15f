#include "plugins/video_renderer/frame_rotator.h"

#include <algorithm>
#include <cstring>

#include "platform/media/guids.h"

bool CFrameRotator::rotate(std::uint8_t* buffer, std::size_t length) {
  std::size_t b = 0;
  if (subtype_ == MEDIASUBTYPE_RGB32) b = 4;
  if (subtype_ == MEDIASUBTYPE_RGB24) b = 3;
  if (b == 0 || buffer == nullptr || width_ <= 0 || height_ <= 0) return false;
  const std::size_t w = static_cast<std::size_t>(width_), h = static_cast<std::size_t>(height_);
  if (length != w * h * b) return false;
  if (angle_ != 90 && angle_ != 180 && angle_ != 270) return true;
  scratch_.assign(length, 0);
  std::uint8_t* out = scratch_.data();
  if (angle_ == 180) {
    for (std::size_t k = 0; k < length; k += b) std::memcpy(out + (length - k - b), buffer + k, b);
  } else {
    // Row i, column j of the source goes to an H-wide frame of W rows:
    // 90 degrees to row j, column H - 1 - i; 270 to row W - 1 - j, column i.
    for (std::size_t i = 0; i < h; ++i) {
      for (std::size_t j = 0; j < w; ++j) {
        const std::size_t row = angle_ == 90 ? j : w - 1 - j;
        const std::size_t col = angle_ == 90 ? h - 1 - i : i;
        std::memcpy(out + (row * h + col) * b, buffer + (i * w + j) * b, b);
      }
    }
  }
  std::memcpy(buffer, out, length);
  return true;
}
