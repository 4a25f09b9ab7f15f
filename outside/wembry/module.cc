// Wembry's two exports, looked up by name by the adapter source.
#include "platform/core/export.h"
#include "outside/wembry/wembry_loader.h"

extern "C" {

ZARN_EXPORT ISourceLoader* L_CreateInstance() { return new wembry_loader(); }

ZARN_EXPORT void L_DestroyInstance(ISourceLoader* object) { delete static_cast<wembry_loader*>(object); }

}  // extern "C"
