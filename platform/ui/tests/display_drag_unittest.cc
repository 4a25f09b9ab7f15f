// A window dragged by its caption on a real X display (Xvfb in CI, the
// pointer driven by xdotool) ends where the pointer left it: the layer's own
// move loop follows the pointer in screen coordinates, although the pointer
// events the X server queues during the drag are placed relative to where
// the window was when each was made. Slow drags (many small steps with
// pauses, each step a move of the window) and fast ones (a few big jumps)
// both end exactly at the release point. Skips without a display or xdotool.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include "platform/ui/afxwin.h"

namespace platform::ui {
namespace {

bool drag_shell(const std::string& command) { return std::system(command.c_str()) == 0; }

void drag_pump_for(int ms) {
  for (int waited = 0; waited <= ms; waited += 5) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    usleep(5000);
  }
}

// The X server's idea of the window's place (no window manager: the
// window's own position on the root window).
bool x_position(std::uint64_t xid, int* x, int* y) {
  FILE* p = popen(("xdotool getwindowgeometry --shell " + std::to_string(xid)).c_str(), "r");
  if (!p) return false;
  char line[128];
  bool got_x = false, got_y = false;
  while (fgets(line, sizeof line, p)) {
    if (std::sscanf(line, "X=%d", x) == 1) got_x = true;
    if (std::sscanf(line, "Y=%d", y) == 1) got_y = true;
  }
  return pclose(p) == 0 && got_x && got_y;
}

struct DragCase {
  const char* name;
  int steps;       // pointer moves between press and release
  int dx, dy;      // each move, in pixels
  double pause_s;  // between moves
};

void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }

class DisplayDrag : public ::testing::TestWithParam<DragCase> {};

TEST_P(DisplayDrag, TheWindowEndsWhereThePointerReleasedIt) {
  const DragCase& c = GetParam();
  const char* x = std::getenv("DISPLAY");
  if (!x || !*x) GTEST_SKIP() << "no display";
  if (!drag_shell("command -v xdotool >/dev/null")) GTEST_SKIP() << "no xdotool";
  if (!select_display(DisplayKind::kSdl) || display_bounds().empty() || display_kind() != DisplayKind::kSdl)
    GTEST_SKIP() << "SDL video is not available";
  CWnd w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, "drag me", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 100, 120, 320, 200, nullptr,
                         nullptr));
  drag_pump_for(100);
  ASSERT_TRUE(display_flush());
  const std::uint64_t xid = display_native_window(w.m_hWnd);
  ASSERT_NE(xid, 0u);
  CRect before;
  w.GetWindowRect(&before);
  CPoint client_top(0, 0);
  w.ClientToScreen(&client_top);
  ASSERT_GT(client_top.y, before.top + 4) << "the window has no caption to take";
  // A point on the caption, away from its text.
  const int grab_x = before.left + 200, grab_y = (before.top + client_top.y) / 2;

  std::string script = "xdotool mousemove --sync " + std::to_string(grab_x) + " " + std::to_string(grab_y) +
                       " sleep 0.2 mousedown 1 sleep 0.2";
  for (int i = 1; i <= c.steps; ++i) {
    char step[96];
    std::snprintf(step, sizeof step, " mousemove %d %d sleep %.3f", grab_x + i * c.dx, grab_y + i * c.dy, c.pause_s);
    script += step;
  }
  script += " sleep 0.2 mouseup 1";
  std::atomic<bool> done{false}, ok{false};
  std::thread driver([&] {
    ok = drag_shell(script);
    done = true;
  });
  // The move loop runs inside the dispatch of the caption press.
  for (int waited = 0; !done && waited < 60000; waited += 20) drag_pump_for(20);
  driver.join();
  ASSERT_TRUE(ok) << script;
  drag_pump_for(500);
  ASSERT_TRUE(display_flush());
  drag_pump_for(300);

  const int want_x = before.left + c.steps * c.dx, want_y = before.top + c.steps * c.dy;
  CRect after;
  w.GetWindowRect(&after);
  EXPECT_EQ(after.left, want_x) << c.name;
  EXPECT_EQ(after.top, want_y) << c.name;
  EXPECT_EQ(after.Width(), before.Width());
  int sx = 0, sy = 0;
  ASSERT_TRUE(x_position(xid, &sx, &sy));
  EXPECT_EQ(sx, want_x) << "the window on the screen, " << c.name;
  EXPECT_EQ(sy, want_y) << "the window on the screen, " << c.name;
  w.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Drags, DisplayDrag,
                         ::testing::Values(DragCase{"Slow", 60, 3, 2, 0.03}, DragCase{"Fast", 4, 70, 45, 0.0},
                                           DragCase{"SlowUpAndLeft", 40, -2, -3, 0.03}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform::ui
