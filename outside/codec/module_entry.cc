// The exports of one codec module file; OUTSIDE_MODULE_NAME names the
// module (set by the build for each file).
#include "platform/core/export.h"
#include "outside/codec/codec_object.h"
#include "plugins/interface/filter_factory.h"

namespace {

class codec_factory final : public filter_factory {
 public:
  codec_factory(const char* name, const char* text, const outside::codec_module_setup* setup)
      : filter_factory(name, text), setup_(setup) {}
  filter_object* create(event_object* host) override { return new outside::codec_object(host, *setup_); }

 private:
  const outside::codec_module_setup* setup_;
};

}  // namespace

extern "C" ZARN_EXPORT int get_module_type() { return 0; }
extern "C" ZARN_EXPORT int get_filter_type() { return 0; }
extern "C" ZARN_EXPORT void* load(const char* name, const char* text) {
  const outside::codec_module_setup* setup = outside::find_codec_module(OUTSIDE_MODULE_NAME);
  if (!setup) return nullptr;
  return static_cast<filter_factory*>(new codec_factory(name, text, setup));
}
