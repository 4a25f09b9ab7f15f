/*
 * Registers one window class for the process and routes the messages of its windows through a
 * shared procedure. create leaves the handler in a thread-local slot, WM_NCCREATE, sent from
 * inside CreateWindowExA, moves it into the map under the new handle, and proc then logs each
 * message before it offers it to that handler. What the handler does not mark as handled goes to
 * DefWindowProcA.
 */
#include "platform/ui/tests/test_window.h"

#include "platform/ui/display.h"

namespace platform::ui::testing {

namespace {
// Tests of this library run off-screen whatever display the machine has.
[[maybe_unused]] const bool g_offscreen = select_display(DisplayKind::kOffscreen);

thread_local Handler t_pending;
}  // namespace

TestWindows& TestWindows::get() {
  static TestWindows* t = [] {
    auto* w = new TestWindows;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &TestWindows::proc;
    wc.lpszClassName = "ZarnTestWindow";
    RegisterClassExA(&wc);
    return w;
  }();
  return *t;
}

HWND TestWindows::create(Handler handler, DWORD style, HWND parent, int x, int y, int w, int h, DWORD ex_style) {
  t_pending = std::move(handler);
  HWND hwnd = CreateWindowExA(ex_style, "ZarnTestWindow", "test", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
  return hwnd;
}

LRESULT TestWindows::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  TestWindows& self = get();
  Handler handler;
  {
    std::lock_guard lock(self.mutex_);
    if (msg == WM_NCCREATE && t_pending) self.handlers_[hwnd] = std::move(t_pending);
    t_pending = nullptr;
    self.log_.push_back(Seen{hwnd, msg, wp, lp});
    auto it = self.handlers_.find(hwnd);
    // The handler is copied out so that it runs with the mutex released: one that sends a message
    // or reads the log comes back to this same lock.
    if (it != self.handlers_.end()) handler = it->second;
  }
  if (handler) {
    bool handled = false;
    LRESULT r = handler(hwnd, msg, wp, lp, handled);
    if (handled) return r;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

std::vector<Seen> TestWindows::seen(HWND hwnd, UINT msg) const {
  std::lock_guard lock(mutex_);
  std::vector<Seen> out;
  for (const auto& s : log_)
    if (s.hwnd == hwnd && s.msg == msg) out.push_back(s);
  return out;
}

std::vector<UINT> TestWindows::sequence(HWND hwnd) const {
  std::lock_guard lock(mutex_);
  std::vector<UINT> out;
  for (const auto& s : log_)
    if (s.hwnd == hwnd) out.push_back(s.msg);
  return out;
}

void TestWindows::clear() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

}  // namespace platform::ui::testing
