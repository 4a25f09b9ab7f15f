/*
 * Turns planar I420 frames into BGRA of the same size through function pointers fetched from two
 * modules. The calls build on each other: load fills the module handles, setup needs both to make
 * a context for one size, and convert accepts frames of just that size. All three hold the lock,
 * so a context cannot be replaced while a frame is being converted.
 */
#include "plugins/video_renderer/i420_converter.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

// The entry points' types, from the library's own declarations.
using get_context_fn = decltype(&::sws_getContext);
using scale_fn = decltype(&::sws_scale);
using free_context_fn = decltype(&::sws_freeContext);

// A null module or an unknown name both give nullptr, so callers test the result before calling
// through it.
template <typename F>
F entry(HMODULE module, const char* name) {
  return module != nullptr ? reinterpret_cast<F>(GetProcAddress(module, name)) : nullptr;
}

int half_up(int n) { return (n + 1) / 2; }

}  // namespace

CI420Converter::CI420Converter(std::string avutil_file, std::string swscale_file)
    : avutil_file_(std::move(avutil_file)), swscale_file_(std::move(swscale_file)) {}

// The context goes first, because freeing it calls into swscale_, which must still be loaded.
CI420Converter::~CI420Converter() {
  {
    std::lock_guard<std::mutex> g(lock_);
    free_context_locked();
  }
  if (swscale_ != nullptr) FreeLibrary(swscale_);
  if (avutil_ != nullptr) FreeLibrary(avutil_);
}

std::size_t CI420Converter::i420_length(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // Widened before multiplying, so the product is not limited to int. For 4 x 2: 8 luma bytes and
  // 2 for each chroma plane, 12 in all.
  const std::size_t chroma = static_cast<std::size_t>(half_up(width)) * static_cast<std::size_t>(half_up(height));
  return luma + 2 * chroma;
}

bool CI420Converter::load() {
  std::lock_guard<std::mutex> g(lock_);
  if (avutil_ != nullptr && swscale_ != nullptr) return true;
  // A module that loaded earlier is kept, so a repeated call tries only the one that is absent.
  if (avutil_ == nullptr) avutil_ = LoadLibraryA(avutil_file_.c_str());
  if (swscale_ == nullptr) swscale_ = LoadLibraryA(swscale_file_.c_str());
  return avutil_ != nullptr && swscale_ != nullptr;
}

// The caller must hold lock_; the mutex is not recursive. Clearing the size along with the pointer
// keeps the two in step.
void CI420Converter::free_context_locked() {
  if (context_ != nullptr) {
    if (auto free_context = entry<free_context_fn>(swscale_, "sws_freeContext"))
      free_context(static_cast<SwsContext*>(context_));
  }
  context_ = nullptr;
  context_width_ = context_height_ = 0;
}

bool CI420Converter::setup(int width, int height) {
  std::lock_guard<std::mutex> g(lock_);
  // The old context is dropped before any check, so every failure below ends with no scaler rather
  // than one for a former size.
  free_context_locked();
  if (avutil_ == nullptr || swscale_ == nullptr || width <= 0 || height <= 0) return false;
  auto get_context = entry<get_context_fn>(swscale_, "sws_getContext");
  if (get_context == nullptr) return false;
  // Source and target sizes are equal, so the picture keeps its size and only the pixel format
  // changes.
  context_ = get_context(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr,
                         nullptr, nullptr);
  if (context_ == nullptr) return false;
  context_width_ = width;
  context_height_ = height;
  return true;
}

int CI420Converter::convert(int width, int height, const std::uint8_t* source, std::size_t source_length,
                            std::uint8_t* destination, std::size_t destination_length) {
  std::lock_guard<std::mutex> g(lock_);
  if (width <= 0 || height <= 0) return kBadSize;
  // The context was built for one size; a frame of another size needs setup again, even if its
  // byte count is the same.
  if (context_ == nullptr || width != context_width_ || height != context_height_) return kNoScaler;
  if (source == nullptr || source_length < i420_length(width, height)) return kShortInput;
  if (destination == nullptr || destination_length < bgra_length(width, height) + kDestinationSlack)
    return kShortOutput;
  auto scale = entry<scale_fn>(swscale_, "sws_scale");
  if (scale == nullptr) return kNoScaler;
  const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::size_t chroma = static_cast<std::size_t>(half_up(width)) * static_cast<std::size_t>(half_up(height));
  // The planes lie back to back: for 4 x 2, Y starts at 0, U at 8 and V at 10. BGRA is packed, so
  // the output uses only its first entry.
  const std::uint8_t* const planes[4] = {source, source + luma, source + luma + chroma, nullptr};
  const int strides[4] = {width, half_up(width), half_up(width), 0};
  std::uint8_t* const out[4] = {destination, nullptr, nullptr, nullptr};
  const int out_strides[4] = {width * 4, 0, 0, 0};
  return scale(static_cast<SwsContext*>(context_), planes, strides, 0, height, out, out_strides);
}
