// Velloc plug-in module: the plain exports the engine looks up by name.
#include "platform/core/export.h"
#include "plugins/interface/codes.h"
#include "plugins/video_renderer/velloc.h"

extern "C" {

ZARN_EXPORT int get_module_type() { return MODULE_FACTORY; }
ZARN_EXPORT int get_filter_type() { return BRIDGE_RENDERER; }

ZARN_EXPORT void* load(const char* name, const char* text) {
  return static_cast<filter_factory*>(new Vellocfactory(name, text));
}

}  // extern "C"
