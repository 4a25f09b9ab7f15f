// Turns a packed RGB frame (32 or 24 bits) in place by 90, 180 or 270
// degrees. A 90- or 270-degree turn of a W x H frame gives an H x W frame of
// the same length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/com.h"

class CFrameRotator {
 public:
  void set_subtype(const GUID& subtype) { subtype_ = subtype; }
  void set_angle(int angle) { angle_ = angle; }
  void set_size(int width, int height) {
    width_ = width;
    height_ = height;
  }
  void clear() {
    subtype_ = GUID{};
    angle_ = 0;
  }

  // False (buffer untouched) for a subtype other than RGB32 and RGB24, and
  // for a length other than width x height x bytes per pixel. Angles other
  // than 90, 180 and 270 leave the buffer as it is.
  bool rotate(std::uint8_t* buffer, std::size_t length);

 private:
  GUID subtype_{};
  int angle_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> scratch_;  // kept between frames
};
