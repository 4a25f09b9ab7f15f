// The same small dialog through the SDL presenter on a real X display
// (Xvfb in CI) and through the off-screen presenter gives the same pixels.
// Skips when no display can be opened.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/afxwin.h"
#include "platform/ui/tests/x11_readback.h"

namespace platform::ui {
namespace {

constexpr int kW = 180, kH = 90;

class Swatch : public CWnd {
 protected:
  afx_msg void OnPaint() {
    CPaintDC dc(this);
    CRect r;
    GetClientRect(&r);
    dc.FillSolidRect(&r, RGB(30, 120, 200));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(255, 255, 255));
    CFont font;
    font.CreateFont(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
    CFont* old = dc.SelectObject(&font);
    dc.DrawText(CString("Channel 7"), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc.SelectObject(old);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Swatch, CWnd)
  ON_WM_PAINT()
END_MESSAGE_MAP()

class Panel : public CWnd {
 public:
  Swatch swatch;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1) return -1;
    swatch.Create(nullptr, "swatch", WS_CHILD | WS_VISIBLE, CRect(10, 10, 170, 60), this, 100);
    return 0;
  }
  afx_msg BOOL OnEraseBkgnd(CDC* dc) {
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, RGB(240, 240, 230));
    CBrush frame(RGB(200, 0, 0));
    dc->FrameRect(&r, &frame);
    return TRUE;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Panel, CWnd)
  ON_WM_CREATE()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

TEST(Display, SdlAndOffscreenPresentersShowTheSamePixels) {
  const char* x = std::getenv("DISPLAY");
  if (!x || !*x) GTEST_SKIP() << "no display";
  if (!select_display(DisplayKind::kSdl) || display_bounds().empty() || display_kind() != DisplayKind::kSdl)
    GTEST_SKIP() << "SDL video is not available";
  Panel panel;
  ASSERT_TRUE(panel.CreateEx(0, nullptr, "panel", WS_POPUP | WS_VISIBLE, 40, 30, kW, kH, nullptr, nullptr));
  pump();

  // The off-screen presenter's picture of the window.
  WindowImage offscreen;
  ASSERT_TRUE(compose_window(panel.m_hWnd, &offscreen));
  std::vector<std::uint32_t> expected;
  for (auto p : offscreen.pixels) expected.push_back(p & 0xFFFFFFu);
  EXPECT_NE(expected[static_cast<std::size_t>(30 * kW + 90)], expected[5 * kW + 5]) << "something was painted";

  // The X server's picture of the SDL window. The server works at its own
  // pace, so the read is repeated (bounded) until the frame has landed.
  std::vector<std::uint32_t> on_screen;
  bool same = false;
  for (int attempt = 0; attempt < 100 && !same; ++attempt) {
    panel.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    pump();
    ASSERT_TRUE(display_flush());
    const std::uint64_t xid = display_native_window(panel.m_hWnd);
    if (xid && testing::read_x11_window(xid, kW, kH, &on_screen)) same = on_screen == expected;
    if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(same);
  if (!same && on_screen.size() == expected.size()) {
    int differing = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) differing += on_screen[i] != expected[i];
    ADD_FAILURE() << differing << " pixels differ";
  }
  panel.DestroyWindow();
}

// A top-level window hidden and shown again (the main window after a log-in
// again) is on the screen again.
TEST(Display, AWindowShownAgainAfterHidingIsOnTheScreen) {
  const char* x = std::getenv("DISPLAY");
  if (!x || !*x) GTEST_SKIP() << "no display";
  if (!select_display(DisplayKind::kSdl) || display_bounds().empty() || display_kind() != DisplayKind::kSdl)
    GTEST_SKIP() << "SDL video is not available";
  Panel panel;
  ASSERT_TRUE(panel.CreateEx(0, nullptr, "panel", WS_POPUP | WS_VISIBLE, 60, 50, kW, kH, nullptr, nullptr));
  // The X server maps and unmaps at its own pace: look again, bounded.
  auto viewable_becomes = [&](bool wanted) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      pump();
      if (!display_flush()) return false;
      const std::uint64_t xid = display_native_window(panel.m_hWnd);
      if (xid && testing::x11_window_viewable(xid) == wanted) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  ASSERT_TRUE(viewable_becomes(true)) << "never shown";
  panel.ShowWindow(SW_HIDE);
  EXPECT_TRUE(viewable_becomes(false)) << "still shown after SW_HIDE";
  panel.ShowWindow(SW_SHOW);
  EXPECT_TRUE(viewable_becomes(true)) << "not shown again after SW_SHOW";
  panel.DestroyWindow();
}

// A window that covered part of another goes away: the uncovered part shows
// the window under it again, its children included (it clips them, so a
// repaint of it alone would not reach their part).
TEST(Display, AWindowUncoveredShowsItsChildrenAgain) {
  const char* x = std::getenv("DISPLAY");
  if (!x || !*x) GTEST_SKIP() << "no display";
  if (!select_display(DisplayKind::kSdl) || display_bounds().empty() || display_kind() != DisplayKind::kSdl)
    GTEST_SKIP() << "SDL video is not available";
  Panel panel;
  ASSERT_TRUE(panel.CreateEx(0, nullptr, "panel", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 300, 200, kW, kH, nullptr,
                             nullptr));
  pump();
  WindowImage offscreen;
  ASSERT_TRUE(compose_window(panel.m_hWnd, &offscreen));
  std::vector<std::uint32_t> expected;
  for (auto p : offscreen.pixels) expected.push_back(p & 0xFFFFFFu);
  const std::uint64_t xid = display_native_window(panel.m_hWnd);
  ASSERT_NE(xid, 0u);
  // The X server works at its own pace: looks again, bounded.
  auto on_screen_is = [&](bool same) {
    std::vector<std::uint32_t> seen;
    for (int attempt = 0; attempt < 100; ++attempt) {
      pump();
      if (!display_flush()) return false;
      if (testing::read_x11_window(xid, kW, kH, &seen) && (seen == expected) == same) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  ASSERT_TRUE(on_screen_is(true)) << "the panel never reached the screen";
  // A plain window over the swatch and the panel's middle, then gone.
  Panel cover;
  ASSERT_TRUE(cover.CreateEx(0, nullptr, "cover", WS_POPUP | WS_VISIBLE, 320, 210, 120, 60, nullptr, nullptr));
  ASSERT_TRUE(on_screen_is(false)) << "the cover never reached the screen";
  cover.ShowWindow(SW_HIDE);
  EXPECT_TRUE(on_screen_is(true)) << "the uncovered part does not show the panel and its swatch";
  cover.DestroyWindow();
  panel.DestroyWindow();
}

// Windows hidden right after they were painted, moved or shown again leave
// the screen and stay off it; one shown again last stays on it. The X
// server reports a newly mapped window exposed some time after the map, so
// a window hidden at once hears of its first exposure only after the hide:
// that must not bring it back.
TEST(Display, WindowsHiddenRightAfterAPaintOrAMoveLeaveTheScreenAndStayOff) {
  const char* x = std::getenv("DISPLAY");
  if (!x || !*x) GTEST_SKIP() << "no display";
  if (!select_display(DisplayKind::kSdl) || display_bounds().empty() || display_kind() != DisplayKind::kSdl)
    GTEST_SKIP() << "SDL video is not available";
  enum class Before { kNothing, kPaint, kMove, kShownAgain, kHiddenTwice };
  struct Round {
    Before before;
    bool shown_at_end;
  };
  const Round kRounds[] = {
      {Before::kNothing, false},    {Before::kPaint, false},     {Before::kMove, false},
      {Before::kShownAgain, false}, {Before::kHiddenTwice, false}, {Before::kShownAgain, true},
  };
  constexpr int kRepeats = 8;
  struct Shown {
    std::unique_ptr<Panel> panel;
    bool shown_at_end;
    std::string what;
  };
  std::vector<Shown> windows;
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    for (const Round& round : kRounds) {
      auto panel = std::make_unique<Panel>();
      const int x0 = 20 + static_cast<int>(windows.size() % 12) * 60, y0 = 20 + static_cast<int>(windows.size() / 12) * 50;
      ASSERT_TRUE(panel->CreateEx(0, nullptr, "panel", WS_POPUP | WS_VISIBLE, x0, y0, kW, kH, nullptr, nullptr));
      switch (round.before) {
        case Before::kNothing: break;
        case Before::kPaint:
          panel->swatch.InvalidateRect(nullptr);
          panel->UpdateWindow();
          break;
        case Before::kMove: panel->SetWindowPos(nullptr, x0 + 7, y0 + 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER); break;
        case Before::kShownAgain:
          panel->ShowWindow(SW_HIDE);
          panel->ShowWindow(SW_SHOW);
          break;
        case Before::kHiddenTwice:
          panel->ShowWindow(SW_HIDE);
          panel->ShowWindow(SW_SHOW);
          pump();
          ASSERT_TRUE(display_flush());
          panel->swatch.InvalidateRect(nullptr);
          panel->UpdateWindow();
          break;
      }
      panel->ShowWindow(SW_HIDE);
      if (round.shown_at_end) panel->ShowWindow(SW_SHOW);
      windows.push_back({std::move(panel), round.shown_at_end,
                         "window " + std::to_string(windows.size()) + " (round " +
                             std::to_string(&round - kRounds) + ")"});
      if (windows.size() % 3 == 0) pump();
    }
  }
  // Every command and the events they brought are taken before looking: a
  // window wrongly shown again stays shown from then on.
  auto viewable = [](HWND h) {
    const std::uint64_t xid = display_native_window(h);
    return xid != 0 && testing::x11_window_viewable(xid);
  };
  auto settle = [] {
    for (int i = 0; i < 10; ++i) {
      pump();
      ASSERT_TRUE(display_flush());
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  };
  auto wrong = [&] {
    std::vector<std::string> found;
    for (auto& w : windows)
      if (viewable(w.panel->m_hWnd) != w.shown_at_end)
        found.push_back(w.what + (w.shown_at_end ? " is not on the screen" : " is still on the screen"));
    return found;
  };
  // The X server maps and unmaps at its own pace: looks again, bounded.
  settle();
  std::vector<std::string> seen = wrong();
  for (int attempt = 0; attempt < 20 && !seen.empty(); ++attempt) {
    settle();
    seen = wrong();
  }
  for (const auto& s : seen) ADD_FAILURE() << s;
  // And they stay so.
  if (seen.empty()) {
    settle();
    for (const auto& s : wrong()) ADD_FAILURE() << s << " a while later";
  }
  for (auto& w : windows) w.panel->DestroyWindow();
}

// A window shown reaches the screen painted: with no message handled after
// ShowWindow, the X server still gets the panel's picture, not the empty
// surface it had before its first paint (the login dialog after LOG OUT
// showed blank until its paint message came round).
TEST(Display, AShownWindowReachesTheScreenPaintedBeforeAnyMessageIsHandled) {
  const char* x = std::getenv("DISPLAY");
  if (!x || !*x) GTEST_SKIP() << "no display";
  if (!select_display(DisplayKind::kSdl) || display_bounds().empty() || display_kind() != DisplayKind::kSdl)
    GTEST_SKIP() << "SDL video is not available";
  Panel panel;
  ASSERT_TRUE(panel.CreateEx(0, nullptr, "panel", WS_POPUP, 80, 70, kW, kH, nullptr, nullptr));
  panel.ShowWindow(SW_SHOW);
  constexpr std::uint32_t kPanel = 0xF0F0E6, kSwatch = 0x1E78C8;
  std::vector<std::uint32_t> on_screen;
  bool painted = false;
  // Only the X server's own pace is waited for; no message is handled.
  for (int attempt = 0; attempt < 100 && !painted; ++attempt) {
    ASSERT_TRUE(display_flush());
    const std::uint64_t xid = display_native_window(panel.m_hWnd);
    if (xid && testing::read_x11_window(xid, kW, kH, &on_screen))
      painted = on_screen[5 * kW + 5] == kPanel && on_screen[30 * kW + 90] == kSwatch;
    if (!painted) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(painted) << "the window reached the screen unpainted";
  panel.DestroyWindow();
}

// A top-level window's text is its title on the desktop (what a task bar or
// a window list shows), from its creation on and after every change of it,
// as valid UTF-8 whatever bytes the text holds; and the old WM_NAME, which
// older tools read, holds the same title in an encoding it may have:
// Latin-1 where the title has a Latin-1 form, else COMPOUND_TEXT. Read
// back from the X server, which takes the changes at its own pace.
TEST(Display, ATopLevelWindowsTextIsItsTitleOnTheDesktop) {
  const char* x = std::getenv("DISPLAY");
  if (!x || !*x) GTEST_SKIP() << "no display";
  if (!select_display(DisplayKind::kSdl) || display_bounds().empty() || display_kind() != DisplayKind::kSdl)
    GTEST_SKIP() << "SDL video is not available";
  Panel panel;
  ASSERT_TRUE(panel.CreateEx(0, nullptr, "Corvala", WS_POPUP | WS_VISIBLE, 100, 90, kW, kH, nullptr, nullptr));
  // legacy: WM_NAME decoded as Xlib decodes it; encoding: its type.
  auto title_becomes = [&](const std::string& wanted, const std::string& legacy, const std::string& encoding) {
    testing::X11Titles t;
    for (int attempt = 0; attempt < 100; ++attempt) {
      pump();
      if (!display_flush()) break;
      const std::uint64_t xid = display_native_window(panel.m_hWnd);
      if (xid && testing::read_x11_titles(xid, &t) && t.has_net_wm_name && t.net_wm_name == wanted &&
          t.wm_name_utf8 == legacy && t.wm_name_encoding == encoding)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "title \"" << t.net_wm_name << "\" (WM_NAME \"" << t.wm_name_utf8 << "\" as "
                  << t.wm_name_encoding << "), wanted \"" << wanted << "\" (\"" << legacy << "\" as " << encoding
                  << ")";
    return false;
  };
  EXPECT_TRUE(title_becomes("Corvala", "Corvala", "STRING")) << "at creation";
  struct Change {
    const char* name;
    std::function<void()> act;
    std::string title, legacy, encoding;
  } changes[] = {
      {"SetWindowText", [&] { panel.SetWindowText("Halvex(Channel 7)"); }, "Halvex(Channel 7)", "Halvex(Channel 7)",
       "STRING"},
      {"changed while hidden",
       [&] {
         panel.ShowWindow(SW_HIDE);
         panel.SetWindowText("Settings");
         panel.ShowWindow(SW_SHOW);
       },
       "Settings", "Settings", "STRING"},
      {"Latin-1", [&] { panel.SetWindowText("Kanal \xc3\xbc"); }, "Kanal \xc3\xbc", "Kanal \xc3\xbc", "STRING"},
      {"Korean", [&] { panel.SetWindowText("Halvex(\xec\xb1\x84\xeb\x84\x90 5)"); },
       "Halvex(\xec\xb1\x84\xeb\x84\x90 5)", "Halvex(\xec\xb1\x84\xeb\x84\x90 5)", "COMPOUND_TEXT"},
      {"a byte that is no character", [&] { panel.SetWindowText("Kanal \xff"); }, "Kanal \xef\xbf\xbd",
       "Kanal \xef\xbf\xbd", "COMPOUND_TEXT"},
      {"emptied", [&] { panel.SetWindowText(""); }, "", "", "STRING"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_TRUE(title_becomes(c.title, c.legacy, c.encoding));
  }
  panel.DestroyWindow();
}

}  // namespace
}  // namespace platform::ui
