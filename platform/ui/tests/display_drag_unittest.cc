// A window dragged by its caption on a real X display (Xvfb in CI, the
// pointer driven by xdotool) ends where the pointer left it: the layer's own
// move loop follows the pointer in screen coordinates, although the pointer
// events the X server queues during the drag are placed relative to where
// the window was when each was made. Slow drags (many small steps with
// pauses, each step a move of the window) and fast ones (a few big jumps)
// both end exactly at the release point. A click that follows the release
// goes to the window under it, however late the drag's thread reads them.
// Skips without a display or xdotool.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include "platform/ui/afxwin.h"
#include "platform/ui/input_internal.h"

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

// A caption drag whose thread is late: the release and a click on a child
// come while the drag still holds the mouse (the thread is busy in the
// drag's loop, here in a timer's handler). The release ends the drag; the
// click is made after it, so it belongs to the child under the pointer,
// not to the window that held the mouse when the click came.
struct LateDrag {
  HWND top = nullptr, child = nullptr;
  POINT caption{}, on_child{};
  std::atomic<bool> driven{false}, queued_for_child{false};
  int child_presses = 0, top_presses = 0;
};
LateDrag* g_late = nullptr;

LRESULT CALLBACK late_drag_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  LateDrag& d = *g_late;
  if (msg == WM_LBUTTONDOWN) ++(hwnd == d.child ? d.child_presses : d.top_presses);
  if (msg == WM_ENTERSIZEMOVE && hwnd == d.top) SetTimer(hwnd, 1, 10, nullptr);
  if (msg == WM_TIMER && hwnd == d.top) {
    KillTimer(hwnd, 1);
    d.driven = drag_shell("xdotool mouseup 1 mousemove --sync " + std::to_string(d.on_child.x) + " " +
                          std::to_string(d.on_child.y) + " click 1");
    // The display hands the input over before this handler returns.
    MSG m;
    for (int waited = 0; waited < 30000 && !d.queued_for_child; waited += 5) {
      d.queued_for_child = PeekMessageA(&m, d.child, kRawMouseMessage, kRawMouseMessage, PM_NOREMOVE) != 0;
      if (!d.queued_for_child) usleep(5000);
    }
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

TEST(DisplayDragLate, AClickAfterTheReleaseGoesToTheChildUnderIt) {
  const char* x = std::getenv("DISPLAY");
  if (!x || !*x) GTEST_SKIP() << "no display";
  if (!drag_shell("command -v xdotool >/dev/null")) GTEST_SKIP() << "no xdotool";
  if (!select_display(DisplayKind::kSdl) || display_bounds().empty() || display_kind() != DisplayKind::kSdl)
    GTEST_SKIP() << "SDL video is not available";
  LateDrag d;
  g_late = &d;
  WNDCLASSA wc{};
  wc.lpfnWndProc = late_drag_proc;
  wc.lpszClassName = "LateDragTest";
  RegisterClassA(&wc);
  d.top = CreateWindowExA(0, "LateDragTest", "late drag", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 100, 120, 320,
                          200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(d.top);
  d.child = CreateWindowExA(0, "LateDragTest", "", WS_CHILD | WS_VISIBLE, 40, 60, 80, 40, d.top, nullptr, nullptr,
                            nullptr);
  ASSERT_TRUE(d.child);
  drag_pump_for(100);
  ASSERT_TRUE(display_flush());
  RECT top{}, child{};
  GetWindowRect(d.top, &top);
  GetWindowRect(d.child, &child);
  POINT client_top{0, 0};
  ClientToScreen(d.top, &client_top);
  d.caption = POINT{top.left + 200, (top.top + client_top.y) / 2};
  d.on_child = POINT{(child.left + child.right) / 2, (child.top + child.bottom) / 2};

  ASSERT_TRUE(drag_shell("xdotool mousemove --sync " + std::to_string(d.caption.x) + " " +
                         std::to_string(d.caption.y) + " sleep 0.2 mousedown 1"));
  for (int waited = 0; !d.driven && waited < 30000; waited += 20) drag_pump_for(20);
  ASSERT_TRUE(d.driven) << "the drag never began, or xdotool failed";
  for (int waited = 0; d.child_presses + d.top_presses == 0 && waited < 30000; waited += 20) drag_pump_for(20);
  drag_pump_for(200);

  EXPECT_TRUE(d.queued_for_child) << "the click was queued for the window that held the mouse";
  EXPECT_EQ(d.child_presses, 1);
  EXPECT_EQ(d.top_presses, 0);
  RECT after{};
  GetWindowRect(d.top, &after);
  EXPECT_EQ(after.left, top.left) << "a drag with no move moves nothing";
  EXPECT_EQ(after.top, top.top);
  DestroyWindow(d.top);
  g_late = nullptr;
}

}  // namespace
}  // namespace platform::ui
