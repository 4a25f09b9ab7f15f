// Keys held while the keyboard focus moves between two of the program's
// windows on a real X display (Xvfb in CI, keys sent with xdotool). SDL
// reports such a move as a release at the old window and a fresh press at
// the new one; the windows must see the key held throughout, as on Windows:
// one press, repeats, one release. And the desktop giving a window the
// focus makes it the active window. Skips without a display or xdotool.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/afxwin.h"

namespace platform::ui {
namespace {

struct KeyMessage {
  HWND hwnd;
  UINT message;
  bool was_down;  // bit 30: the key was down before this message
};

// Runs the thread's messages for about `ms` of real time (the X server and
// its key repeat run in real time), noting every space-bar message.
void pump_noting(int ms, std::vector<KeyMessage>* keys) {
  for (int waited = 0; waited < ms; waited += 5) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if ((m.message == WM_KEYDOWN || m.message == WM_KEYUP) && m.wParam == VK_SPACE)
        keys->push_back({m.hwnd, m.message, ((m.lParam >> 30) & 1) != 0});
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    usleep(5000);
  }
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

TEST(DisplayKeys, AKeyHeldWhileTheFocusMovesToAnotherWindowStaysHeld) {
  const char* x = std::getenv("DISPLAY");
  if (!x || !*x) GTEST_SKIP() << "no display";
  if (!run("command -v xdotool >/dev/null")) GTEST_SKIP() << "no xdotool";
  if (!select_display(DisplayKind::kSdl) || display_bounds().empty() || display_kind() != DisplayKind::kSdl)
    GTEST_SKIP() << "SDL video is not available";
  CWnd first;
  ASSERT_TRUE(first.CreateEx(0, nullptr, "first", WS_POPUP | WS_VISIBLE, 20, 20, 200, 150, nullptr, nullptr));
  std::vector<KeyMessage> keys;
  pump_noting(100, &keys);
  ASSERT_TRUE(display_flush());
  const std::uint64_t xid = display_native_window(first.m_hWnd);
  ASSERT_NE(xid, 0u);
  ASSERT_TRUE(run("xdotool windowfocus --sync " + std::to_string(xid)));
  first.SetFocus();
  ASSERT_TRUE(run("xdotool keydown space"));
  pump_noting(700, &keys);  // past the X server's repeat delay

  // A second window is shown and takes the focus while the key is held.
  CWnd second;
  ASSERT_TRUE(second.CreateEx(0, nullptr, "second", WS_POPUP | WS_VISIBLE, 400, 20, 200, 150, nullptr, nullptr));
  second.SetActiveWindow();
  pump_noting(500, &keys);
  const bool released = run("xdotool keyup space");
  pump_noting(300, &keys);
  ASSERT_TRUE(released);

  int presses = 0, releases = 0;
  for (const KeyMessage& k : keys) {
    if (k.message == WM_KEYDOWN && !k.was_down) ++presses;
    if (k.message == WM_KEYUP) ++releases;
  }
  EXPECT_EQ(presses, 1) << "a fresh press where the key was held all along";
  EXPECT_EQ(releases, 1);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front().hwnd, first.m_hWnd);
  EXPECT_EQ(keys.back().message, static_cast<UINT>(WM_KEYUP));
  EXPECT_EQ(keys.back().hwnd, second.m_hWnd) << "the release goes to the window that has the focus now";
  EXPECT_EQ(GetKeyState(VK_SPACE) & 0x8000, 0) << "still down after its release";
  second.DestroyWindow();
  first.DestroyWindow();
}

// The desktop (a window manager, or xdotool here) gives one of the
// program's windows the keyboard focus while a box in another holds it: the
// window it went to becomes the active window, with the keyboard focus, and
// keys go there.
TEST(DisplayKeys, TheDesktopGivingAWindowTheFocusMakesItTheActiveWindow) {
  const char* x = std::getenv("DISPLAY");
  if (!x || !*x) GTEST_SKIP() << "no display";
  if (!run("command -v xdotool >/dev/null")) GTEST_SKIP() << "no xdotool";
  if (!select_display(DisplayKind::kSdl) || display_bounds().empty() || display_kind() != DisplayKind::kSdl)
    GTEST_SKIP() << "SDL video is not available";
  CWnd main;
  ASSERT_TRUE(main.CreateEx(0, nullptr, "main", WS_POPUP | WS_VISIBLE, 20, 20, 200, 150, nullptr, nullptr));
  CWnd other;
  ASSERT_TRUE(other.CreateEx(0, nullptr, "other", WS_POPUP | WS_VISIBLE, 400, 20, 200, 150, nullptr, nullptr));
  CWnd box;
  ASSERT_TRUE(box.CreateEx(0, nullptr, "box", WS_CHILD | WS_VISIBLE, 10, 10, 100, 30, other.m_hWnd, nullptr));
  box.SetFocus();
  std::vector<KeyMessage> keys;
  pump_noting(100, &keys);
  ASSERT_TRUE(display_flush());
  const std::uint64_t xid = display_native_window(main.m_hWnd);
  ASSERT_NE(xid, 0u);
  const std::uint64_t other_xid = display_native_window(other.m_hWnd);
  ASSERT_TRUE(run("xdotool windowfocus --sync " + std::to_string(other_xid)));
  pump_noting(200, &keys);
  box.SetFocus();
  ASSERT_EQ(::GetFocus(), box.m_hWnd);

  ASSERT_TRUE(run("xdotool windowfocus --sync " + std::to_string(xid)));
  for (int waited = 0; waited < 3000 && ::GetActiveWindow() != main.m_hWnd; waited += 100) pump_noting(100, &keys);
  EXPECT_EQ(::GetActiveWindow(), main.m_hWnd);
  EXPECT_EQ(::GetFocus(), main.m_hWnd);
  keys.clear();
  ASSERT_TRUE(run("xdotool key space"));
  pump_noting(300, &keys);
  ASSERT_FALSE(keys.empty()) << "no key came";
  for (const KeyMessage& k : keys) EXPECT_EQ(k.hwnd, main.m_hWnd) << "a key went to another window";
  box.DestroyWindow();
  other.DestroyWindow();
  main.DestroyWindow();
}

// The window that was active hears it loses the activation (here slowly)
// after the window shown in its place is on the screen.
class SlowToLetGo : public CWnd {
 public:
  std::function<void()> on_deactivate;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_NCACTIVATE && !wp && on_deactivate) {
      auto run_once = std::move(on_deactivate);
      on_deactivate = nullptr;
      run_once();
    }
    return CWnd::WindowProc(msg, wp, lp);
  }
};

// A key typed once a window is up on the screen goes to the field that
// window gives the focus to, also when it came before the program made
// that window the active one: the box that held the focus before gets none.
TEST(DisplayKeys, AKeyTypedOnceAWindowIsUpGoesToTheFieldItFocuses) {
  const char* x = std::getenv("DISPLAY");
  if (!x || !*x) GTEST_SKIP() << "no display";
  if (!run("command -v xdotool >/dev/null")) GTEST_SKIP() << "no xdotool";
  if (!select_display(DisplayKind::kSdl) || display_bounds().empty() || display_kind() != DisplayKind::kSdl)
    GTEST_SKIP() << "SDL video is not available";
  SlowToLetGo main;
  ASSERT_TRUE(main.CreateEx(0, nullptr, "main", WS_POPUP | WS_VISIBLE, 20, 20, 200, 150, nullptr, nullptr));
  CWnd box;
  ASSERT_TRUE(box.CreateEx(0, nullptr, "box", WS_CHILD | WS_VISIBLE, 10, 10, 100, 30, main.m_hWnd, nullptr));
  std::vector<KeyMessage> keys;
  pump_noting(100, &keys);
  ASSERT_TRUE(display_flush());
  const std::uint64_t xid = display_native_window(main.m_hWnd);
  ASSERT_NE(xid, 0u);
  ASSERT_TRUE(run("xdotool windowfocus --sync " + std::to_string(xid)));
  pump_noting(200, &keys);
  box.SetFocus();
  ASSERT_EQ(::GetFocus(), box.m_hWnd);

  // The new window is made hidden, its field named for the focus on show.
  CWnd dialog;
  ASSERT_TRUE(dialog.CreateEx(0, nullptr, "dialog", WS_POPUP, 400, 20, 200, 150, nullptr, nullptr));
  CWnd field;
  ASSERT_TRUE(field.CreateEx(0, nullptr, "field", WS_CHILD | WS_VISIBLE, 10, 10, 100, 30, dialog.m_hWnd, nullptr));
  field.SetFocus();
  bool typed = false;
  main.on_deactivate = [&] {
    // The new window is on the screen: the user types.
    if (!display_flush() || !run("xdotool keydown space")) return;
    for (int waited = 0; waited < 3000 && !(GetKeyState(VK_SPACE) & 0x8000); waited += 5) usleep(5000);
    typed = (GetKeyState(VK_SPACE) & 0x8000) != 0;
  };
  keys.clear();
  dialog.ShowWindow(SW_SHOW);
  const bool released = run("xdotool keyup space");
  pump_noting(300, &keys);
  ASSERT_TRUE(typed) << "the key never came";
  ASSERT_TRUE(released);
  EXPECT_EQ(::GetFocus(), field.m_hWnd);
  ASSERT_FALSE(keys.empty()) << "no key came";
  for (const KeyMessage& k : keys)
    EXPECT_EQ(k.hwnd, field.m_hWnd) << (k.hwnd == box.m_hWnd ? "a key went to the box that had the focus before"
                                                              : "a key went to another window");
  field.DestroyWindow();
  dialog.DestroyWindow();
  box.DestroyWindow();
  main.DestroyWindow();
}

}  // namespace
}  // namespace platform::ui
