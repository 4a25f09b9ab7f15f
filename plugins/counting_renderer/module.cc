// Fennet plug-in module: a bridge module whose renderer drops what it gets.
#include "platform/core/export.h"
#include "plugins/counting_renderer/fennet.h"
#include "plugins/interface/codes.h"

extern "C" {

ZARN_EXPORT int get_module_type() { return MODULE_BRIDGE; }
ZARN_EXPORT int get_filter_type() { return BRIDGE_RENDERER; }

// The engine hands the names over with set_names right after load.
ZARN_EXPORT void* load(const char*, const char*) { return static_cast<media_object*>(new Fennet()); }

ZARN_EXPORT void unload(media_object* object) { delete object; }

}  // extern "C"
