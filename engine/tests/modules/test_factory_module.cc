// A factory module for the engine's tests. One source gives several module
// files: TEST_MODULE_TYPE is what get_module_type answers (no export when it
// is not defined) and TEST_LOAD_NULL makes load fail.
#include <atomic>
#include <string>

#include "platform/core/export.h"
#include "plugins/interface/filter_factory.h"

namespace {

std::atomic<int> g_factories{0};
std::atomic<int> g_objects{0};
std::string g_last_model;  // model string the factory held at the last create

class test_object : public filter_object {
 public:
  test_object(event_object* host, std::string model) : filter_object(host), model_(std::move(model)) { ++g_objects; }
  ~test_object() override { --g_objects; }
  void open(filter_result* out, unsigned, const unsigned char*) override { set_filter_result(out, 0); }
  void join_graph(filter_result* out, IFilterGraph*) override { set_filter_result(out, 0); }
  void leave_graph(filter_result* out, IFilterGraph*) override { set_filter_result(out, 0); }
  void get_pin(filter_result* out, int, IPin**) override { set_filter_result(out, 0); }
  int get_kind() override { return 7; }

 private:
  std::string model_;
};

class test_factory : public filter_factory {
 public:
  test_factory(const char* name, const char* text) : filter_factory(name, text) { ++g_factories; }
  ~test_factory() override { --g_factories; }
  filter_object* create(event_object* host) override {
    g_last_model = model_ + "|" + user_agent_ + "|" + name_ + "|" + text_;
    return new test_object(host, model_);
  }
};

}  // namespace

extern "C" {

#ifdef TEST_MODULE_TYPE
ZARN_EXPORT int get_module_type() { return TEST_MODULE_TYPE; }
#endif

ZARN_EXPORT void* load(const char* name, const char* text) {
#ifdef TEST_LOAD_NULL
  (void)name;
  (void)text;
  return nullptr;
#else
  return static_cast<filter_factory*>(new test_factory(name, text));
#endif
}

ZARN_EXPORT int test_factories_alive() { return g_factories; }
ZARN_EXPORT int test_objects_alive() { return g_objects; }
ZARN_EXPORT const char* test_last_create() { return g_last_model.c_str(); }
}
