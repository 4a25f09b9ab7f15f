// Mirrat.so: the relay-media source module, a filter factory registered by
// the engine under the module name "kvr".
#include "platform/core/export.h"
#include "plugins/relay_source/mirrat.h"

extern "C" {

// One routine answers both: a factory module (type 0) whose filters are
// sources (filter type 0).
ZARN_EXPORT int get_module_type() { return 0; }
ZARN_EXPORT int get_filter_type() { return 0; }

ZARN_EXPORT void* load(const char* name, const char* text) {
  return static_cast<filter_factory*>(new kvr_factory(name, text));
}
}
