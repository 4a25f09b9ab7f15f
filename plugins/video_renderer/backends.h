// The choice of drawing back-end for a filter.
#pragma once

#include <memory>
#include <string>

#include "plugins/video_renderer/abstraction_renderer.h"

namespace velloc {

enum class backend_kind { gdi, direct2d };

// Direct2D unless GDI is asked for; a Direct2D module without a factory
// gives the GDI back-end, so the picture is still drawn.
std::shared_ptr<AbstractionRenderer> make_backend(backend_kind kind, const std::string& d2d_module = "d2d1.dll");

}  // namespace velloc
