// Which X window holds the keyboard of the desktop as the window layer
// activates the program's windows, on a real X display without a window
// manager (Xvfb in CI): the active window does, whatever SDL did when it
// mapped or unmapped a window, and an owned window is a dialog transient
// for its owner. Input comes from xdotool as plain clicks and keys, never
// with the focus set from outside. Skips without a display or xdotool.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/ui/afxwin.h"
#include "platform/ui/tests/x11_readback.h"

namespace platform::ui {
namespace focus_tests {

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

void pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

// Runs the thread's messages until done() holds, at most about 10 s (the
// X server's pace; met at once on an idle machine).
bool pump_until(const std::function<bool()>& done) {
  for (int waited = 0; waited < 10000; waited += 5) {
    pump();
    if (done()) return true;
    usleep(5000);
  }
  return false;
}

// A box that notes the characters typed into it.
class Box : public CWnd {
 public:
  std::string typed;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_CHAR && wp >= ' ') typed += static_cast<char>(wp);
    return CWnd::WindowProc(msg, wp, lp);
  }
};

class DisplayFocus : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* x = std::getenv("DISPLAY");
    if (!x || !*x) GTEST_SKIP() << "no display";
    if (!run("command -v xdotool >/dev/null")) GTEST_SKIP() << "no xdotool";
    if (!select_display(DisplayKind::kSdl) || display_bounds().empty() || display_kind() != DisplayKind::kSdl)
      GTEST_SKIP() << "SDL video is not available";
    if (run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'"))
      GTEST_SKIP() << "a window manager runs on this display";
  }

  // The X window of a shown top-level window, once it is on the screen.
  static std::uint64_t xid_of(HWND top) {
    std::uint64_t xid = 0;
    pump_until([&] {
      xid = display_flush() ? display_native_window(top) : 0;
      return xid != 0 && testing::x11_window_viewable(xid);
    });
    return xid;
  }
  static bool focus_becomes(std::uint64_t xid) {
    return pump_until([&] { return testing::x11_input_focus() == xid; });
  }
  static void plain_click(HWND top, int dx, int dy) {
    RECT r{};
    ::GetWindowRect(top, &r);
    run("xdotool mousemove " + std::to_string(r.left + dx) + " " + std::to_string(r.top + dy) + " click 1");
  }
};

// The owner after its dialog is hidden or destroyed holds the keyboard again
// (SDL had left it with none), and a click on a window of the program that
// is active already brings the keyboard back to it.
TEST_F(DisplayFocus, TheActiveWindowHoldsTheKeyboardThroughItsDialogs) {
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_POPUP, 20, 20, 300, 200, nullptr, nullptr));
  owner.ShowWindow(SW_SHOW);
  const std::uint64_t owner_xid = xid_of(owner.m_hWnd);
  ASSERT_NE(owner_xid, 0u);
  EXPECT_TRUE(focus_becomes(owner_xid)) << "the owner shown active";

  CWnd dialog;
  ASSERT_TRUE(dialog.CreateEx(0, nullptr, "dialog", WS_POPUP, 60, 60, 150, 100, owner.m_hWnd, nullptr));
  struct Step {
    const char* name;
    std::function<void()> act;
    HWND active;
  } steps[] = {
      {"dialog shown", [&] { dialog.ShowWindow(SW_SHOW); }, dialog.m_hWnd},
      {"dialog hidden", [&] { dialog.ShowWindow(SW_HIDE); }, owner.m_hWnd},
      {"dialog shown again", [&] { dialog.ShowWindow(SW_SHOW); }, dialog.m_hWnd},
      {"owner activated", [&] { owner.SetActiveWindow(); }, owner.m_hWnd},
      {"dialog activated", [&] { dialog.SetActiveWindow(); }, dialog.m_hWnd},
      {"dialog destroyed", [&] { dialog.DestroyWindow(); }, owner.m_hWnd},
  };
  std::uint64_t dialog_xid = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    EXPECT_EQ(::GetActiveWindow(), s.active);
    if (s.active == dialog.m_hWnd) {
      dialog_xid = xid_of(dialog.m_hWnd);
      ASSERT_NE(dialog_xid, 0u);
    }
    EXPECT_TRUE(focus_becomes(s.active == owner.m_hWnd ? owner_xid : dialog_xid))
        << "the keyboard is with " << testing::x11_input_focus();
  }

  // The keyboard taken away from the program (as a closed window of
  // another program leaves it): a plain click on the active window brings
  // it back.
  pump();
  ASSERT_TRUE(display_flush());  // nothing the program asked for is still to come
  testing::x11_drop_input_focus();
  ASSERT_NE(testing::x11_input_focus(), owner_xid);
  plain_click(owner.m_hWnd, 150, 100);
  EXPECT_TRUE(focus_becomes(owner_xid)) << "a click on the active window";
  owner.DestroyWindow();
}

// A window with an owner is a dialog transient for it, as a window manager
// reads it when the window is mapped; a window without one is neither.
TEST_F(DisplayFocus, AnOwnedWindowIsADialogTransientForItsOwner) {
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_POPUP | WS_VISIBLE, 20, 20, 300, 200, nullptr, nullptr));
  const std::uint64_t owner_xid = xid_of(owner.m_hWnd);
  CWnd dialog;
  ASSERT_TRUE(dialog.CreateEx(0, nullptr, "dialog", WS_POPUP | WS_VISIBLE, 60, 60, 150, 100, owner.m_hWnd, nullptr));
  const std::uint64_t dialog_xid = xid_of(dialog.m_hWnd);
  ASSERT_NE(owner_xid, 0u);
  ASSERT_NE(dialog_xid, 0u);
  testing::X11Kind kind;
  ASSERT_TRUE(testing::read_x11_kind(dialog_xid, &kind));
  EXPECT_EQ(kind.transient_for, owner_xid);
  EXPECT_EQ(kind.type, "_NET_WM_WINDOW_TYPE_DIALOG");
  ASSERT_TRUE(testing::read_x11_kind(owner_xid, &kind));
  EXPECT_NE(kind.transient_for, dialog_xid);
  EXPECT_EQ(kind.type, "_NET_WM_WINDOW_TYPE_NORMAL");
  dialog.DestroyWindow();
  owner.DestroyWindow();
}

// Keys typed the moment a dialog is shown, before the X server has mapped
// it, reach the box that has the focus in it.
TEST_F(DisplayFocus, KeysTypedAsADialogShowsReachItsFocusedBox) {
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_POPUP, 20, 20, 300, 200, nullptr, nullptr));
  owner.ShowWindow(SW_SHOW);
  const std::uint64_t owner_xid = xid_of(owner.m_hWnd);
  ASSERT_NE(owner_xid, 0u);
  ASSERT_TRUE(focus_becomes(owner_xid));
  CWnd dialog;
  ASSERT_TRUE(dialog.CreateEx(0, nullptr, "dialog", WS_POPUP, 60, 60, 150, 100, owner.m_hWnd, nullptr));
  Box box;
  ASSERT_TRUE(box.CreateEx(0, nullptr, "box", WS_CHILD | WS_VISIBLE, 10, 10, 100, 30, dialog.m_hWnd, nullptr));
  dialog.ShowWindow(SW_SHOW);
  box.SetFocus();
  ASSERT_TRUE(run("xdotool type --delay 5 secret"));
  EXPECT_TRUE(pump_until([&] { return box.typed == "secret"; })) << "typed: \"" << box.typed << "\"";
  dialog.DestroyWindow();
  owner.DestroyWindow();
}

}  // namespace focus_tests
}  // namespace platform::ui
