// The Direct2D back-end: loads "d2d1.dll" at run time, keeps a render
// target on the output window and one bitmap of the frame size, and draws
// each frame stretched to the destination. Target and bitmap are dropped on
// a frame-size change, a destination-size change and device loss, and made
// again with the next frame. Without a factory every draw fails cleanly.
#pragma once

#include <array>

#include "common/dll_invoker.h"
#include "platform/ui/d2d1.h"
#include "plugins/video_renderer/abstraction_renderer.h"

class CD2DRenderer final : public AbstractionRenderer {
 public:
  // module: the Direct2D module file.
  explicit CD2DRenderer(const char* module = "d2d1.dll");
  ~CD2DRenderer() override;

  int init(const BITMAPINFOHEADER* header, HWND window) override;
  HRESULT draw(const std::uint8_t* pixels, velloc::dest_rect dest, int width, int height) override;
  int set_mirror(bool horizontal, bool vertical) override;
  void set_value(int value) override;
  int get_value() override;
  int clear() override;

  bool has_factory() const { return factory_ != nullptr; }
  // Target re-creations so far, for the tests of re-creation.
  int targets_made() const { return targets_made_; }

 private:
  void release_target();
  HRESULT create_target(velloc::dest_rect dest, int width, int height);
  HRESULT create_target_twice(velloc::dest_rect dest, int width, int height);

  zelbase::DllInvoker invoker_;
  ID2D1Factory* factory_ = nullptr;
  ID2D1HwndRenderTarget* target_ = nullptr;
  ID2D1Bitmap* bitmap_ = nullptr;
  int pitch_ = 0;
  std::array<std::uint8_t, 40> header_{};
  HWND window_ = nullptr;
  int bitmap_width_ = 0;
  int bitmap_height_ = 0;
  int targets_made_ = 0;
};
