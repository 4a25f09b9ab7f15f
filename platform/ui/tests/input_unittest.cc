// Keyboard input as the display reports it, and what the off-screen
// presenter shows of a shaped, translucent window.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input_internal.h"
#include "platform/ui/tests/test_window.h"

namespace platform::ui {
namespace {

TEST(Keyboard, VirtualKeyCodes) {
  const std::pair<int, UINT> cases[] = {
      {SDLK_a, 'A'},         {SDLK_z, 'Z'},       {SDLK_0, '0'},           {SDLK_SPACE, VK_SPACE},
      {SDLK_RETURN, VK_RETURN}, {SDLK_ESCAPE, VK_ESCAPE}, {SDLK_F4, VK_F4}, {SDLK_LSHIFT, VK_SHIFT},
      {SDLK_RCTRL, VK_CONTROL}, {SDLK_LEFT, VK_LEFT}, {SDLK_KP_5, VK_NUMPAD0 + 5}, {SDLK_KP_0, VK_NUMPAD0},
      {SDLK_PRINTSCREEN, 0u},
  };
  for (auto [sdl, vk] : cases) EXPECT_EQ(virtual_key_of(sdl), vk) << sdl;
}

TEST(Keyboard, KeyMessageBitsAsWin32ReportsThem) {
  struct Case {
    const char* name;
    bool repeat, up;
    LPARAM expect;
  };
  const Case cases[] = {
      {"first press", false, false, 0x00390001},
      {"auto-repeat", true, false, 0x40390001},
      {"release", false, true, static_cast<LPARAM>(0xC0390001u)},
  };
  for (const Case& c : cases) EXPECT_EQ(key_message_lparam(0x39, c.repeat, c.up), c.expect) << c.name;
}

TEST(Offscreen, RegionAndLayeredOpacityShapeThePresentedPixels) {
  HWND w = testing::TestWindows::get().create({}, WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 20, 20, WS_EX_LAYERED);
  HDC dc = GetDC(w);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT all{0, 0, 20, 20};
  FillRect(dc, &all, red);
  ReleaseDC(w, dc);
  SetWindowRgn(w, CreateEllipticRgn(0, 0, 20, 20), FALSE);
  SetLayeredWindowAttributes(w, 0, 128, LWA_ALPHA);
  WindowImage img;
  ASSERT_TRUE(compose_window(w, &img));
  EXPECT_EQ(img.pixels[0], 0u);  // corner outside the region
  EXPECT_EQ(img.pixels[10 * 20 + 10], 0x80800000u);  // premultiplied red at 128/255
  DeleteObject(red);
  DestroyWindow(w);
}

// Every combination of shaping next to none, composed one after the other
// into one reused image (the display reuses its buffers): a window that asks
// for no shaping is copied as it is, the others are shaped as before, and
// nothing of an earlier window stays behind.
TEST(Offscreen, OnlyShapedWindowsAreShapedInAReusedImage) {
  struct Case {
    const char* name;
    DWORD ex_style;
    DWORD lwa;  // 0: no layered attributes
    BYTE alpha;
    bool region;  // left half only
    std::uint32_t left, right, square;  // red at (2, 2), red at (15, 2), green at (9, 9)
  };
  constexpr std::uint32_t kR = 0xFFFF0000u, kG = 0xFF00FF00u;
  const Case cases[] = {
      {"plain", 0, 0, 255, false, kR, kR, kG},
      {"layered, opaque", WS_EX_LAYERED, LWA_ALPHA, 255, false, kR, kR, kG},
      {"colour key", WS_EX_LAYERED, LWA_COLORKEY, 255, false, kR, kR, 0u},
      {"region", 0, 0, 255, true, kR, 0u, kG},
      {"half opaque", WS_EX_LAYERED, LWA_ALPHA, 128, false, 0x80800000u, 0x80800000u, 0x80008000u},
      {"plain again", 0, 0, 255, false, kR, kR, kG},
  };
  WindowImage img;
  img.width = img.height = 7;
  img.pixels.assign(49, 0x12345678u);
  for (const Case& c : cases) {
    HWND w = testing::TestWindows::get().create({}, WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 20, 20, c.ex_style);
    HDC dc = GetDC(w);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), green = CreateSolidBrush(RGB(0, 255, 0));
    const RECT all{0, 0, 20, 20}, square{8, 8, 12, 12};
    FillRect(dc, &all, red);
    FillRect(dc, &square, green);
    ReleaseDC(w, dc);
    if (c.lwa) SetLayeredWindowAttributes(w, RGB(0, 255, 0), c.alpha, c.lwa);
    if (c.region) SetWindowRgn(w, CreateRectRgn(0, 0, 10, 20), FALSE);
    ASSERT_TRUE(compose_window(w, &img)) << c.name;
    ASSERT_EQ(img.width, 20) << c.name;
    ASSERT_EQ(img.pixels.size(), 400u) << c.name;
    EXPECT_EQ(img.pixels[2 * 20 + 2], c.left) << c.name;
    EXPECT_EQ(img.pixels[2 * 20 + 15], c.right) << c.name;
    EXPECT_EQ(img.pixels[9 * 20 + 9], c.square) << c.name;
    DeleteObject(red);
    DeleteObject(green);
    DestroyWindow(w);
  }
}

}  // namespace
}  // namespace platform::ui
