/*
 * Provides a real top-level window for tests, with a log of the messages it receives and ways to
 * inspect its pixels and children. Messages reach the window procedure while pump_until runs or
 * when they are sent directly; the procedure logs them first and then paints or passes them on.
 * The log is global, so all windows of this class share it. Creation, pumping and destruction
 * belong on one thread, since Win32 ties a window and its queue to the thread that made it.
 */
#include "plugins/video_renderer/tests/owner_window.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/core/thread.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace velloc_test {

namespace {

std::mutex g_lock;
std::vector<owner_message> g_messages;

LRESULT owner_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  {
    // The lock is released before the message is handled: BeginPaint and DefWindowProcA can send
    // further messages into this procedure, which would deadlock on a held mutex.
    std::lock_guard<std::mutex> g(g_lock);
    g_messages.push_back({msg, wp, lp});
  }
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r{};
    GetClientRect(hwnd, &r);
    HBRUSH grey = CreateSolidBrush(RGB(0x40, 0x40, 0x40));
    FillRect(dc, &r, grey);
    DeleteObject(grey);
    // BeginPaint and EndPaint also validate the window; without them WM_PAINT would keep coming
    // back.
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

owner_window::owner_window(int width, int height) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &owner_proc;
  wc.lpszClassName = "VellocTestOwner";
  // Later windows register the same class again; that call fails harmlessly, and the result is
  // ignored.
  RegisterClassExA(&wc);
  {
    std::lock_guard<std::mutex> g(g_lock);
    // Emptied before the window is created, so the log includes the creation messages. A second
    // owner_window also discards what the first had logged.
    g_messages.clear();
  }
  window_ = CreateWindowExA(0, "VellocTestOwner", "owner", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 40, 40, width,
                            height, nullptr, nullptr, nullptr, nullptr);
  UpdateWindow(window_);
}

owner_window::~owner_window() {
  if (window_ != nullptr) DestroyWindow(window_);
}

bool owner_window::pump_until(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    MSG msg{};
    // The queue is drained before done is asked, so the condition sees the effect of waiting
    // messages and is tested at least once, even with a timeout of 0.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // real time: other threads' work
  }
}

// Real pixels are masked to 24 bits, so the failure value 0xFFFFFFFF cannot be mistaken for white,
// which reads as 0xFFFFFF.
std::uint32_t owner_window::pixel(int x, int y) const {
  platform::ui::WindowImage image;
  if (!platform::ui::compose_window(window_, &image) || x < 0 || y < 0 || x >= image.width || y >= image.height)
    return 0xFFFFFFFF;
  return image.pixels[static_cast<std::size_t>(y) * image.width + x] & 0xFFFFFFu;
}

bool owner_window::write_png(const std::string& path) const { return platform::ui::write_window_png(window_, path); }

std::vector<owner_message> owner_window::messages() const {
  // Returns a copy made under the lock, so the caller can walk it while new messages are logged.
  std::lock_guard<std::mutex> g(g_lock);
  return g_messages;
}

std::vector<HWND> owner_window::children() const {
  std::vector<HWND> out;
  // The callback cannot capture, so the vector travels through the LPARAM. EnumChildWindows also
  // visits children of children.
  EnumChildWindows(
      window_,
      [](HWND child, LPARAM p) {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

std::uint64_t owner_window::native_window() const {
  platform::ui::display_flush();
  return platform::ui::display_native_window(window_);
}

void owner_window::use_offscreen_display() { platform::ui::select_display(platform::ui::DisplayKind::kOffscreen); }

bool owner_window::is_window(HWND window) { return window != nullptr && IsWindow(window); }

void owner_window::child_rect(HWND child, long* left, long* top, long* right, long* bottom) {
  RECT r{};
  GetWindowRect(child, &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  HWND parent = GetParent(child);
  // Converted to the parent's client coordinates, the same terms in which a destination rectangle
  // is given.
  ScreenToClient(parent, &a);
  ScreenToClient(parent, &b);
  *left = a.x;
  *top = a.y;
  *right = b.x;
  *bottom = b.y;
}

void owner_window::post_click(HWND window, int x, int y) {
  // Posted, not sent: the click is handled only once the window's thread pumps its queue. x goes
  // in the low word and y in the high word.
  PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
}

std::uint32_t owner_window::thread_of(HWND window) { return GetWindowThreadProcessId(window, nullptr); }

std::uint32_t owner_window::this_thread() { return GetCurrentThreadId(); }

}  // namespace velloc_test
