/*
 * Checks the module loader, the special folders, named mutexes and the MAC address text against
 * the running system. The module test loads a real shared object and follows it from handle to
 * export to path and back to unload. The folder and mutex tests point XDG variables at places
 * under /tmp and unset them at the end, so their steps depend on that order.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/core/folders.h"
#include "platform/core/mac.h"
#include "platform/core/module.h"
#include "platform/core/sync.h"

namespace {

// The extension matches in either case, only with its dot, and the folder part stays as it was:
// "codec.DLL" becomes "codec.so", while "x.so" and a bare "dll" pass through unchanged.
TEST(Modules, DllNamesBecomeSharedObjects) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"Tellan.dll", "Tellan.so"}, Case{"codec.DLL", "codec.so"}, Case{"x.so", "x.so"},
                        Case{"dll", "dll"}, Case{"/opt/m/Brosk.dll", "/opt/m/Brosk.so"}}) {
    EXPECT_EQ(platform::module_file_name(c.in), c.out);
  }
}

TEST(Modules, LoadsFromTheProgramFolderResolvesAndFrees) {
  HMODULE m = LoadLibraryA("core_test_module.dll");
  ASSERT_NE(m, nullptr) << platform::last_module_error();
  using Answer = int (*)();
  auto answer = reinterpret_cast<Answer>(GetProcAddress(m, "answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(m, "no_such_export"), nullptr);
  // Read straight after the failed lookup, before another call can replace the thread's last
  // error.
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(m, path, sizeof(path));
  ASSERT_GT(n, 0u);
  // The path found from the handle and the one found from an address inside the module must lie in
  // the same folder.
  EXPECT_EQ(platform::folder_of(path), platform::folder_of(platform::module_path_of(reinterpret_cast<void*>(answer))));
  char small[8];
  // Eight bytes hold seven characters and the terminator, so a longer path is cut and 7 is
  // returned.
  EXPECT_EQ(GetModuleFileNameA(m, small, sizeof(small)), 7u);
  EXPECT_EQ(small[7], '\0');
  EXPECT_TRUE(FreeLibrary(m));
}

// A null name fails like an unknown one, with a null handle.
TEST(Modules, MissingModuleFails) {
  EXPECT_EQ(LoadLibraryA("no_such_module.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(platform::last_module_error().empty());
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
}

TEST(Folders, FollowXdgVariables) {
  ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-config-test", 1);
  ::setenv("XDG_DATA_HOME", "/tmp/xdg-data-test", 1);
  char buf[MAX_PATH];
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, buf, CSIDL_APPDATA, FALSE));
  EXPECT_STREQ(buf, "/tmp/xdg-config-test");
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, buf, CSIDL_LOCAL_APPDATA, FALSE));
  EXPECT_STREQ(buf, "/tmp/xdg-data-test");
  // The maker becomes a folder below the config folder and the product becomes the ini file's
  // name.
  EXPECT_EQ(platform::registry_ini_path("Maker", "Corvala"), "/tmp/xdg-config-test/Maker/Corvala.ini");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_DATA_HOME");
}

TEST(SingleInstance, NamedMutexRefusesASecondHolderInAnotherProcess) {
  char tmpl[] = "/tmp/runtime_test_XXXXXX";
  // mkdtemp writes the chosen name over the X's, so tmpl must be a writable array.
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  ::setenv("XDG_RUNTIME_DIR", tmpl, 1);
  HANDLE first = CreateMutexA(nullptr, FALSE, "Corvala-single-instance");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE again = CreateMutexA(nullptr, FALSE, "Corvala-single-instance");
  // The second create still gives a handle; only the last error tells it from the first. The child
  // process below turns that same error into exit code 3, and any other into 4.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Another process sees the lock file held.
  EXPECT_EXIT(
      {
        HANDLE h = CreateMutexA(nullptr, FALSE, "Corvala-single-instance");
        (void)h;
        std::exit(GetLastError() == ERROR_ALREADY_EXISTS ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
  // Both handles must go before the name counts as free again.
  CloseHandle(again);
  CloseHandle(first);
  // Released: a new holder is the first again.
  HANDLE later = CreateMutexA(nullptr, FALSE, "Corvala-single-instance");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(later);
  ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(MacAddress, TextIsSixUpperCaseHexPairs) {
  std::string text = platform::first_mac_address_text();
  if (text.empty()) GTEST_SKIP() << "no adapter with a hardware address";
  // Six pairs and five colons make 12 + 5 = 17 characters, with the colons at indexes 2, 5, 8, 11
  // and 14.
  ASSERT_EQ(text.size(), 17u);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i % 3 == 2) {
      EXPECT_EQ(text[i], ':');
    } else {
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[i])) && !std::islower(text[i]));
    }
  }
}

}  // namespace
