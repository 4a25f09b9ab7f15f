/*
 * Picks the back-end by trying it: building the Direct2D one shows whether it can work.
 */
#include "plugins/video_renderer/backends.h"

#include "plugins/video_renderer/d2d_renderer.h"
#include "plugins/video_renderer/gdi_renderer.h"

namespace velloc {

std::shared_ptr<AbstractionRenderer> make_backend(backend_kind kind, const std::string& d2d_module) {
  if (kind == backend_kind::direct2d) {
    auto d2d = std::make_shared<CD2DRenderer>(d2d_module.c_str());
    // Otherwise d2d is destroyed at the end of this block.
    if (d2d->has_factory()) return d2d;
  }
  return std::make_shared<CGDIRenderer>();
}

}  // namespace velloc
