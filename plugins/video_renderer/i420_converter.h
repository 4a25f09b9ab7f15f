// I420 to 32-bit BGRA with FFmpeg's libswscale, loaded with libavutil at run
// time by file name (nothing is linked at build time; every entry point is
// looked up by name when it is called). A frame is converted only when its
// length holds the three planes of its size; odd sizes use the rounded-up
// chroma planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/core/module.h"

class CI420Converter {
 public:
  // The module files; the defaults are Debian 12's.
  static constexpr const char* kDefaultAvutil = "libavutil.so.57";
  static constexpr const char* kDefaultSwscale = "libswscale.so.6";

  enum result : int { kNoScaler = -1, kShortInput = -2, kShortOutput = -3, kBadSize = -4 };

  // libswscale writes its last row in blocks of 16 pixels: the destination
  // needs this much room past width x height x 4 bytes.
  static constexpr std::size_t kDestinationSlack = 64;

  CI420Converter(std::string avutil_file = kDefaultAvutil, std::string swscale_file = kDefaultSwscale);
  ~CI420Converter();
  CI420Converter(const CI420Converter&) = delete;
  CI420Converter& operator=(const CI420Converter&) = delete;

  // True when both modules are (now) loaded.
  bool load();
  // A scaler for width x height, replacing the current one; false (and no
  // scaler) when the modules are missing or libswscale refuses the size.
  bool setup(int width, int height);
  // Converts one width x height frame into destination (rows top-down,
  // width x 4 bytes each; destination_length counts the slack too). Returns
  // the rows converted, or a negative result when there is no scaler for
  // that size or a buffer is too short.
  int convert(int width, int height, const std::uint8_t* source, std::size_t source_length,
              std::uint8_t* destination, std::size_t destination_length);

  // The byte counts of a frame.
  static std::size_t i420_length(int width, int height);
  static std::size_t bgra_length(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  }

 private:
  void free_context_locked();

  std::mutex lock_;
  void* context_ = nullptr;  // struct SwsContext*
  int context_width_ = 0;
  int context_height_ = 0;
  std::string avutil_file_;
  std::string swscale_file_;
  HMODULE avutil_ = nullptr;
  HMODULE swscale_ = nullptr;
};
