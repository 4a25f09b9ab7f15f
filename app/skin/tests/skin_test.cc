/*
 * Gives the skin's tests a fixed display, one loaded skin and ways to drive and read windows. The
 * fixture selects the off-screen display and then loads the skin into g_Global, which suites in
 * the same process share. Queued input reaches windows through the pump, and results are read from
 * the composed window, a client DC or a bitmap.
 */
#include "app/skin/tests/skin_test.h"

#include <filesystem>

#include "platform/ui/display.h"

namespace corvala::skin::testing {
void use_offscreen() { platform::ui::select_display(platform::ui::DisplayKind::kOffscreen); }

// The static's initialiser runs once per process, so later suites reuse the loaded pictures.
void load_skin() {
  static bool done = [] {
    g_Global.LoadBitmaps();
    g_Global.LoadIcons();
    g_Global.m_clrKey = 0xFF00FF;
    g_Global.m_clrBackground = 0x0000FF;
    g_Global.m_clrSpare = 0x333333;
    g_Global.m_clrActiveCaption = 0x9A6E21;
    g_Global.m_clrInactiveCaption = 0x9A6E21;
    return true;
  }();
  (void)done;
}

// Stops after 1000 messages, so a window that keeps posting or never validates its paint cannot
// hang a test.
void pump() {
  MSG m;
  for (int i = 0; i < 1000 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

bool open_host(CDialog& host, UINT template_id, RECT place) {
  platform::ui::DialogTemplate t;
  t.style = WS_POPUP | WS_VISIBLE;
  t.x = place.left, t.y = place.top, t.cx = place.right - place.left, t.cy = place.bottom - place.top;
  platform::ui::register_dialog_template(template_id, t);
  if (!host.Create(template_id, nullptr)) return false;
  host.ShowWindow(SW_SHOW);
  return true;
}

// A failed composition also gives 0, which cannot be told from a fully transparent black pixel.
std::uint32_t shown_pixel(HWND top_level, int x, int y) {
  platform::ui::WindowImage image;
  if (!platform::ui::compose_window(top_level, &image)) return 0;
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0;
  return image.pixels[static_cast<std::size_t>(y) * image.width + x];
}

COLORREF client_pixel(HWND hwnd, int x, int y) {
  HDC dc = GetDC(hwnd);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(hwnd, dc);
  return c;
}

std::string screenshot(HWND hwnd, const std::string& name) {
  const std::string path = (std::filesystem::current_path() / (name + ".png")).string();
  EXPECT_TRUE(platform::ui::write_window_png(hwnd, path)) << path;
  return path;
}

MSG message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, POINT screen) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wp;
  m.lParam = lp;
  m.pt = screen;
  return m;
}

COLORREF bitmap_pixel(HBITMAP b, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, b);
  const COLORREF c = GetPixel(dc, x, y);
  // Deselects `b`, which can be in only one DC at a time.
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

}  // namespace corvala::skin::testing
