// The exports of the relay render module file.
#include "platform/core/export.h"
#include "outside/relay/trellic_object.h"
#include "plugins/interface/filter_factory.h"

namespace {

class trellic_factory final : public filter_factory {
 public:
  using filter_factory::filter_factory;
  // Each call makes a new object and keeps no pointer to it here.
  filter_object* create(event_object* host) override { return new outside::trellic_object(host); }
};

}  // namespace

extern "C" ZARN_EXPORT int get_module_type() { return 0; }
extern "C" ZARN_EXPORT int get_filter_type() { return 0; }
extern "C" ZARN_EXPORT void* load(const char* name, const char* text) {
  // Cast before it becomes void*: whoever casts it back must use filter_factory, not the derived
  // class.
  return static_cast<filter_factory*>(new trellic_factory(name, text));
}
