// Mirrat.so as the engine loads it: by file name, through its plain exports.
#include <gtest/gtest.h>

#include "mirrat_test_support.h"
#include "platform/core/module.h"
#include "plugins/interface/filter_factory.h"

namespace mirrat_test {
namespace {

TEST(MirratModule, ExportsAFactoryOfSources) {
  HMODULE module = LoadLibraryA("Mirrat.dll");
  ASSERT_NE(module, nullptr);
  auto module_type = reinterpret_cast<get_module_type_fn>(GetProcAddress(module, "get_module_type"));
  auto filter_type = reinterpret_cast<get_filter_type_fn>(GetProcAddress(module, "get_filter_type"));
  auto load = reinterpret_cast<load_fn>(GetProcAddress(module, "load"));
  // The three pointers are checked before the first call, because GetProcAddress gives null for a
  // name the module does not export.
  ASSERT_TRUE(module_type && filter_type && load);
  EXPECT_EQ(module_type(), 0);
  EXPECT_EQ(filter_type(), 0);
  // load returns a plain void*, so the cast has to name the very type the pointer had when it was
  // turned into void*.
  auto* factory = static_cast<filter_factory*>(load("kvr", "ignored"));
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->name(), "kvr");
  recording_host host;
  filter_object* object = factory->create(&host);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->get_kind(), 1);
  EXPECT_FALSE(object->can_seek());
  filter_result r{};
  // Nothing is added to this writer: open is expected to answer 200 even when no option is given.
  const option_writer empty;
  object->open(&r, empty.size(), empty.data());
  EXPECT_EQ(r.code, 200);
  // The order matters: the object goes back to the factory that made it, then the factory goes,
  // and the module last. Both destructions run code inside the module, which may no longer be
  // mapped after FreeLibrary.
  factory->destroy(object);
  delete factory;
  FreeLibrary(module);
}

}  // namespace
}  // namespace mirrat_test
