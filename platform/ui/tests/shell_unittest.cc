// The shell functions: what ShellExecuteA hands to the desktop, the HDROP
// of a drop, and ExtractIconA by kind of file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/image_resources.h"
#include "platform/ui/shell.h"
#include "platform/ui/tests/test_window.h"

namespace platform::ui {
namespace {

// A target counts as opened when the launcher was called once and the returned handle, read as a
// number, is above 32, the Win32 mark of success. A null verb acts as open; a file, a relative
// name, another scheme, a space in the link or the print verb must be turned down without a call
// to the launcher.
TEST(Shell, OpensOnlyWebLinksAndFolders) {
  std::vector<std::string> opened;
  set_shell_launcher([&](const std::string& t) {
    opened.push_back(t);
    return true;
  });
  struct Case { const char* verb; const char* target; bool opens; } const cases[] = {
      {"open", "https://maps.example/?q=1", true}, {"open", "http://example.org", true}, {nullptr, "https://a.b", true},
      {"open", "/tmp", true},                      {"open", "/bin/sh", false},         {"open", "file:///etc", false},
      {"open", "javascript:x", false},             {"open", "https://a b", false},     {"open", "tmp", false},
      {"print", "https://a.b", false},             {"open", "", false}};
  for (const Case& c : cases) {
    opened.clear();
    HINSTANCE r = ShellExecuteA(nullptr, c.verb, c.target, nullptr, nullptr, SW_SHOWNORMAL);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r) > 32, c.opens) << c.target;
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.target;
  }
  // The launcher holds the local list by reference, so it has to be taken out before the test
  // returns.
  set_shell_launcher({});
}

TEST(Shell, DropReachesTheWindowThatTakesFiles) {
  testing::TestWindows& tw = testing::TestWindows::get();
  HWND top = tw.create({}, WS_POPUP | WS_VISIBLE, nullptr, 100, 100, 200, 150);
  HWND child = tw.create({}, WS_CHILD | WS_VISIBLE, top, 10, 10, 80, 60);
  EXPECT_FALSE(drop_files(POINT{120, 120}, {"/tmp/a"}));  // nobody takes files yet
  DragAcceptFiles(top, TRUE);
  // The child covers (110,110)-(190,170) on the screen, so the point hits it, yet only top has
  // been set to accept files.
  ASSERT_TRUE(drop_files(POINT{120, 120}, {"/tmp/alpha.wav", "/tmp/b"}));  // over the child: its parent takes it
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, top, WM_DROPFILES, WM_DROPFILES, PM_REMOVE));
  auto drop = reinterpret_cast<HDROP>(m.wParam);
  EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
  // A null buffer asks for the length without the terminator. In the six-byte buffer below, five
  // characters and the terminator fit.
  EXPECT_EQ(DragQueryFileA(drop, 0, nullptr, 0), 14u);
  char small[6] = {};
  EXPECT_EQ(DragQueryFileA(drop, 0, small, sizeof(small)), 5u);
  EXPECT_STREQ(small, "/tmp/");
  EXPECT_EQ(DragQueryFileA(drop, 2, small, sizeof(small)), 0u);
  POINT at{};
  EXPECT_TRUE(DragQueryPoint(drop, &at));
  // The point is in top's client coordinates: 120 - 100 = 20.
  EXPECT_EQ(at.x, 20);
  EXPECT_EQ(at.y, 20);
  DragFinish(drop);
  DestroyWindow(child);
  DestroyWindow(top);
}

TEST(Shell, IconsByKindOfFile) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("shell_icons_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "notes.txt") << "x";
  std::ofstream(dir / "codec.dll") << "MZ";
  // A copy of the running test program, so the name without an extension is a real executable.
  fs::copy_file("/proc/self/exe", dir / "tool", fs::copy_options::overwrite_existing);
  struct Case { const char* name; bool icon; } const cases[] = {
      {"notes.txt", true}, {"codec.dll", false}, {"tool", false}, {"missing.txt", false}, {"", false}};
  for (const Case& c : cases) {
    HICON icon = ExtractIconA(nullptr, (dir / c.name).c_str(), 0);
    EXPECT_EQ(icon != nullptr, c.icon) << c.name;
    if (icon) {
      EXPECT_NE(icon_bitmap(icon), nullptr);
      EXPECT_TRUE(DestroyIcon(icon));
      EXPECT_FALSE(DestroyIcon(icon));  // once
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace platform::ui
