// The skinned gallery on a real X display (Xvfb in CI) through the SDL
// presenter gives the same pixels as off-screen, with its top corners cut
// round, and the window manager is asked for 176/255 opacity while the
// window is moved. Skips when no display can be opened.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/skin/tests/skin_gallery.h"
#include "app/skin/tests/skin_test.h"
#include "app/skin/tests/x11_opacity.h"
#include "platform/ui/display.h"
#include "platform/ui/tests/x11_readback.h"

namespace corvala::skin::testing {
namespace {

TEST(SkinOnScreen, SamePixelsAsOffscreenWithRoundCornersAndTranslucentMove) {
  const char* x = std::getenv("DISPLAY");
  if (!x || !*x) GTEST_SKIP() << "no display";
  using platform::ui::DisplayKind;
  if (!platform::ui::select_display(DisplayKind::kSdl) || platform::ui::display_bounds().empty() ||
      platform::ui::display_kind() != DisplayKind::kSdl)
    GTEST_SKIP() << "SDL video is not available";
  load_skin();
  register_gallery_template();
  Gallery g;
  ASSERT_TRUE(g.Create(kGalleryTemplate, nullptr));
  g.ShowWindow(SW_SHOW);
  pump();
  g.ShowStates();
  pump();
  CRect wr;
  g.GetWindowRect(&wr);
  const int w = wr.Width(), h = wr.Height();

  platform::ui::WindowImage offscreen;
  ASSERT_TRUE(platform::ui::compose_window(g.m_hWnd, &offscreen));
  std::vector<std::uint32_t> expected;
  for (auto p : offscreen.pixels) expected.push_back(p & 0xFFFFFFu);
  screenshot(g.m_hWnd, "skin_gallery_sdl_offscreen");

  std::vector<std::uint32_t> on_screen;
  bool same = false;
  std::uint64_t xid = 0;
  for (int attempt = 0; attempt < 100 && !same; ++attempt) {
    ASSERT_TRUE(platform::ui::display_flush());
    xid = platform::ui::display_native_window(g.m_hWnd);
    if (xid && platform::ui::testing::read_x11_window(xid, w, h, &on_screen)) same = on_screen == expected;
    if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(same);
  if (!same && on_screen.size() == expected.size()) {
    int differing = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) differing += on_screen[i] != expected[i];
    ADD_FAILURE() << differing << " pixels differ";
  }
  ASSERT_EQ(on_screen.size(), static_cast<std::size_t>(w) * h);
  // The top corners are cut away on screen; the caption beside them is not.
  EXPECT_EQ(on_screen[0], 0u);
  EXPECT_EQ(on_screen[static_cast<std::size_t>(w - 1)], 0u);
  EXPECT_NE(on_screen[static_cast<std::size_t>(10 * w + 10)], 0u);

  // A move: the window manager is asked for 176/255 while it lasts.
  g.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(g.m_hWnd), MAKELPARAM(HTCAPTION, WM_MOUSEMOVE));
  g.SendMessage(WM_ENTERSIZEMOVE);
  pump();
  std::uint32_t opacity = 0;
  bool translucent = false;
  for (int attempt = 0; attempt < 100 && !translucent; ++attempt) {
    ASSERT_TRUE(platform::ui::display_flush());
    // 176/255 of the full scale, as SDL rounds it: the top byte tells.
    translucent = read_x11_opacity(xid, &opacity) && (opacity >> 24) == 176;
    if (!translucent) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(translucent) << std::hex << opacity;
  g.SendMessage(WM_EXITSIZEMOVE);
  pump();
  bool opaque = false;
  for (int attempt = 0; attempt < 100 && !opaque; ++attempt) {
    ASSERT_TRUE(platform::ui::display_flush());
    opaque = !read_x11_opacity(xid, &opacity) || opacity == 0xFFFFFFFFu;
    if (!opaque) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(opaque) << std::hex << opacity;
  g.DestroyWindow();
}

}  // namespace
}  // namespace corvala::skin::testing
