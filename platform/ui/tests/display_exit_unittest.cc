// The process exits with the SDL presenter running: the display thread is
// ended and SDL video closed before the exit handlers of what was set up
// after the display started. The video driver's libraries load with the
// first window surface; torn down under a display thread still presenting,
// they left the process hanging at exit.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/ui/afxwin.h"

namespace platform::ui {
namespace {

void ShowAWindowThenExit() {
  if (!select_display(DisplayKind::kSdl) || display_bounds().empty()) std::_Exit(2);
  // Registered once the display thread has started video and before the
  // first window surface exists: it runs after the display's own exit
  // handler, which must have closed video by then.
  std::atexit([] { _exit(SDL_WasInit(SDL_INIT_VIDEO) != 0 ? 3 : 0); });
  CWnd window;
  if (!window.CreateEx(0, "STATIC", "exit", WS_POPUP | WS_VISIBLE, 20, 20, 120, 60, nullptr, nullptr)) std::_Exit(4);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  // Until the display thread has made the window's surface; the bound is
  // only a backstop for a display that stopped answering.
  if (!display_flush(120000)) std::_Exit(5);
  std::exit(0);  // the window is left open, as a program ending from its menu may
}

TEST(DisplayExit, VideoIsClosedBeforeLaterExitHandlersRun) {
  const char* x = std::getenv("DISPLAY");
  if (!x || !*x) GTEST_SKIP() << "no display";
  if (!select_display(DisplayKind::kSdl) || display_bounds().empty() || display_kind() != DisplayKind::kSdl)
    GTEST_SKIP() << "SDL video is not available";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ShowAWindowThenExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform::ui
