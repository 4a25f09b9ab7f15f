// The owner window of the window tests: a top-level window on the test's
// thread that paints itself grey, keeps every message it gets, and answers
// the window thread's forwarded messages while the test pumps. Plain
// declarations, so the tests that also use the media layer can include it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct HWND__;
using HWND = HWND__*;

namespace velloc_test {

struct owner_message {
  unsigned message;
  std::uintptr_t wparam;
  std::intptr_t lparam;
};

class owner_window {
 public:
  // Off-screen unless the test chose the SDL display.
  owner_window(int width, int height);
  ~owner_window();
  owner_window(const owner_window&) = delete;
  owner_window& operator=(const owner_window&) = delete;

  HWND handle() const { return window_; }
  // Pumps this thread's messages until done() or timeout_ms of real time.
  bool pump_until(const std::function<bool()>& done, int timeout_ms = 5000);
  // The colour 0xRRGGBB at (x, y) of the owner's client area as shown.
  std::uint32_t pixel(int x, int y) const;
  bool write_png(const std::string& path) const;
  std::vector<owner_message> messages() const;
  // The child windows of the owner.
  std::vector<HWND> children() const;

  // The X11 window that shows the owner on the SDL display (0 off-screen),
  // once everything handed to the display so far is on the screen.
  std::uint64_t native_window() const;
  // Chooses the off-screen presenter (before the first window is shown).
  static void use_offscreen_display();
  static bool is_window(HWND window);
  // The child's rectangle in the owner's client coordinates.
  static void child_rect(HWND child, long* left, long* top, long* right, long* bottom);
  static void post_click(HWND window, int x, int y);
  static std::uint32_t thread_of(HWND window);
  static std::uint32_t this_thread();

 private:
  HWND window_ = nullptr;
};

}  // namespace velloc_test
