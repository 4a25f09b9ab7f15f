// Tellan plug-in module: the plain exports the engine looks up by name.
#include "platform/core/export.h"
#include "plugins/rtsp_source/tellan.h"

extern "C" {

// A factory module and a source: one answer for both questions.
ZARN_EXPORT int get_module_type() { return 0; }
ZARN_EXPORT int get_filter_type() { return 0; }

ZARN_EXPORT void* load(const char* name, const char* text) {
  return static_cast<filter_factory*>(new rtsp_factory(name, text));
}

}  // extern "C"
