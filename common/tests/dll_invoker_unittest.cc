/*
 * Checks that a module can be loaded, called by entry name and released when its holder goes out
 * of scope. Whether it is mapped is asked of the dynamic loader directly, independently of
 * DllInvoker.
 */
#include "common/dll_invoker.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace zelbase {
namespace {

// Built beside the test program; the holder asks for it by its Windows name.
constexpr char kModule[] = "zelbase_test_module.dll";

// Finds the module beside the binary containing this function, so the working directory does not
// matter.
bool module_is_mapped() {
  const std::string path = platform::folder_of(platform::module_path_of(reinterpret_cast<const void*>(&module_is_mapped))) +
                           "/zelbase_test_module.so";
  // RTLD_NOLOAD never maps the module, but a handle it returns still adds a reference. Without the
  // dlclose below, the module would stay mapped after the invoker lets go.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

TEST(DllInvokerTest, EmptyUntilLoaded) {
  DllInvoker invoker;
  EXPECT_FALSE(invoker.loaded());
  EXPECT_EQ(invoker.handle(), nullptr);
  EXPECT_EQ(invoker.proc("zelbase_test_sum"), nullptr);
  // The extra parentheses keep the macro from splitting the template arguments at their commas.
  EXPECT_EQ((invoker.call<int, int, int, int, int>("zelbase_test_sum", 1, 2, 3, 4)), 0);
  EXPECT_FALSE(invoker.load("zelbase_no_such_module.dll"));
  EXPECT_FALSE(invoker.load(nullptr));
  EXPECT_FALSE(invoker.loaded());
}

TEST(DllInvokerTest, CallsEntriesByNameAndFreesTheModule) {
  ASSERT_FALSE(module_is_mapped());
  {
    DllInvoker invoker;
    ASSERT_TRUE(invoker.load(kModule)) << platform::last_module_error();
    const HMODULE first = invoker.handle();
    EXPECT_TRUE(invoker.load("zelbase_no_such_module.dll"));  // already holds one
    EXPECT_EQ(invoker.handle(), first);
    EXPECT_TRUE(module_is_mapped());

    EXPECT_EQ((invoker.call<int, int, int, int, int>("zelbase_test_sum", 1, 20, 300, 4000)), 4321);
    EXPECT_STREQ(invoker.call<const char*>("zelbase_test_name"), "zelbase test module");
    EXPECT_EQ(invoker.proc("zelbase_test_missing"), nullptr);
    EXPECT_EQ(invoker.call<const char*>("zelbase_test_missing"), nullptr);
  }
  EXPECT_FALSE(module_is_mapped());
}

}  // namespace
}  // namespace zelbase
