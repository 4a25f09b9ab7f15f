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

}  // namespace
}  // namespace platform::ui
