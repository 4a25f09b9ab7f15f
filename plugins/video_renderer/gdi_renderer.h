// The GDI back-end: each frame is stretched into the output window with
// StretchDIBits, mirrored through a world transform.
#pragma once

#include <array>

#include "common/dll_invoker.h"
#include "plugins/video_renderer/abstraction_renderer.h"

class CGDIRenderer final : public AbstractionRenderer {
 public:
  CGDIRenderer() = default;

  int init(const BITMAPINFOHEADER* header, HWND window) override;
  HRESULT draw(const std::uint8_t* pixels, velloc::dest_rect dest, int width, int height) override;
  int set_mirror(bool horizontal, bool vertical) override;
  void set_value(int value) override;
  int get_value() override;
  int clear() override;

 private:
  zelbase::DllInvoker invoker_;  // never loads a module
  int pitch_ = 0;
  std::array<std::uint8_t, 40> header_{};
  HWND window_ = nullptr;
};
