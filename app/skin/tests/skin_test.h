// What the skin's tests share: the off-screen display, the skin loaded as
// the program loads it, a message pump, screenshots into the test's folder
// and pixel reads.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/skin/skin_global.h"

namespace corvala::skin::testing {

// Tests of the skin run off-screen whatever display the machine has (the
// display comparison excepted).
void use_offscreen();
// Loads the pictures and colours once, as the application object does.
void load_skin();
// Dispatches every queued message of this thread.
void pump();
// Registers a visible pop-up dialog template of this place and size and
// creates the test's host dialog from it, shown; false when it could not.
bool open_host(CDialog& host, UINT template_id, RECT place);
// The pixel of a window's picture as the display shows it (0xAARRGGBB),
// window coordinates; 0 outside.
std::uint32_t shown_pixel(HWND top_level, int x, int y);
// COLORREF of a pixel in a window's client area (through its DC).
COLORREF client_pixel(HWND hwnd, int x, int y);
// Writes the window's picture as "<name>.png" in the test's folder.
std::string screenshot(HWND hwnd, const std::string& name);
// A message as the message loop would hand it to PreTranslateMessage.
MSG message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, POINT screen = {0, 0});
// The pixel of a bitmap.
COLORREF bitmap_pixel(HBITMAP b, int x, int y);

class SkinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    use_offscreen();
    load_skin();
  }
};

}  // namespace corvala::skin::testing
