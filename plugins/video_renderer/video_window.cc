/*
 * Creates the output window on a thread of its own and pumps its messages until told to stop.
 * window_thread::start launches thread_main, which creates the window, prepares the back-end,
 * publishes both handle and thread id through window_link, and then enters CVideoWindow::run. The
 * shared link carries the atomic stop flag one way and the ready and finished states the other,
 * the latter under its mutex. Stopping relies on an order: flag first, then a wake-up message,
 * then a bounded wait.
 */
#include "plugins/video_renderer/video_window.h"

#include <chrono>

#include "platform/core/clock.h"
#include "platform/core/thread.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace velloc {

namespace {

constexpr char kClassName[] = "Velloc";
// How long a stop waits for the window thread to leave its loop.
constexpr int kStopWaitMs = 2000;
// Length of one wait slice; 2000 / 5 gives up to 400 slices, between which stop() answers sent
// messages.
constexpr int kStopPollMs = 5;

// WM_PAINT is validated without drawing, so an invalid window does not
// keep the loop busy; the back-end draws from the streaming thread.
LRESULT window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    // Skips the default erase, which belongs to DefWindowProcA, so the picture is not painted
    // over.
    case WM_ERASEBKGND:
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

void register_class() {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(WNDCLASSEXA);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &window_proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  wc.hIconSm = wc.hIcon;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = kClassName;
  RegisterClassExA(&wc);  // an existing class is fine
}

// An all-zero rectangle stands for "no position given"; one non-zero edge is enough to make it
// count.
bool all_zero(const dest_rect& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

void thread_main(std::shared_ptr<window_link> link) {
  platform::set_thread_name("video window");
  MSG peek{};
  // Must precede set_ready: posting to a thread without a queue fails, and stop() posts as soon as
  // it knows the thread id.
  PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE);  // makes the thread's queue
  {
    // The enclosing scope destroys the window before set_finished, and on this thread, since only
    // the creating thread may destroy a window.
    CVideoWindow window(link);
    HWND hwnd = window.create(link->owner, "Velloc", link->width, link->height, link->rect);
    if (hwnd != nullptr && link->backend) {
      // Before the filter hears of the window, so its first draw finds the
      // back-end ready.
      link->backend->init(reinterpret_cast<const BITMAPINFOHEADER*>(link->header.data()), hwnd);
      link->backend->set_mirror(link->mirror_horizontal, link->mirror_vertical);
    }
    link->set_ready(hwnd, GetCurrentThreadId());
    // A stop raised after this check is still noticed, because its WM_NULL waits in the queue.
    if (!link->stop) window.run();
  }
  link->set_finished();
}

}  // namespace

void window_link::set_ready(HWND window, unsigned long thread_id) {
  {
    std::lock_guard<std::mutex> g(lock_);
    // A separate flag is needed because a null window is also a valid outcome that must release
    // the waiter.
    ready_ = true;
    window_ = window;
    thread_id_ = thread_id;
  }
  changed_.notify_all();
}

HWND window_link::wait_ready() {
  std::unique_lock<std::mutex> g(lock_);
  // The predicate covers a thread that became ready before this wait began. There is no timeout,
  // so set_ready has to be reached on every path.
  changed_.wait(g, [&] { return ready_; });
  return window_;
}

void window_link::set_finished() {
  {
    std::lock_guard<std::mutex> g(lock_);
    finished_ = true;
  }
  changed_.notify_all();
}

bool window_link::wait_finished(int timeout_ms) {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return finished_; });
}

unsigned long window_link::thread_id() {
  std::lock_guard<std::mutex> g(lock_);
  return thread_id_;
}

CVideoWindow::CVideoWindow(std::shared_ptr<window_link> link) : link_(std::move(link)) { register_class(); }

CVideoWindow::~CVideoWindow() {
  // The window may already be gone, for instance destroyed together with its parent.
  if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
}

HWND CVideoWindow::create(HWND owner, const char* title, int width, int height, dest_rect rect) {
  const DWORD style = WS_CHILD | WS_VISIBLE;
  HWND hwnd = nullptr;
  if (owner == nullptr) {
    hwnd = CreateWindowExA(0, kClassName, title, style, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
  } else if (!all_zero(rect)) {
    hwnd = CreateWindowExA(0, kClassName, title, style, rect.left, rect.top, rect.width(), rect.height(), owner,
                           nullptr, nullptr, nullptr);
  } else {
    RECT client{};
    GetClientRect(owner, &client);
    hwnd = CreateWindowExA(0, kClassName, title, style, 0, 0, client.right - client.left,
                           client.bottom - client.top, owner, nullptr, nullptr, nullptr);
  }
  if (hwnd != nullptr) {
    ShowWindow(hwnd, SW_SHOW);
    if (!all_zero(rect))
      SetWindowPos(hwnd, HWND_TOPMOST, rect.left, rect.top, rect.width(), rect.height(), SWP_SHOWWINDOW);
  }
  window_ = hwnd;
  return hwnd;
}

int CVideoWindow::run() {
  if (window_ != nullptr) {
    // create() made the window visible; it is hidden here until a later call such as show_async or
    // place shows it.
    ShowWindow(window_, SW_HIDE);
    UpdateWindow(window_);
  }
  MSG msg{};
  // Runs even when creation failed; the thread then just waits for the message stop() posts.
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    // Tested before forwarding, so that once a stop is seen nothing more is sent to a parent that
    // may be busy waiting for this thread.
    if (link_->stop) break;
    if (window_ != nullptr && msg.hwnd == window_) {
      // SendMessageA blocks until the parent's thread handles the message, which is why stop()
      // must answer sends.
      if (HWND parent = GetParent(window_)) SendMessageA(parent, msg.message, msg.wParam, msg.lParam);
    }
    Sleep(10);
  }
  return static_cast<int>(msg.wParam);
}

window_thread::~window_thread() { stop(); }

HWND window_thread::start(std::shared_ptr<window_link> link) {
  // Ends any earlier run first; assigning to a std::thread that is still joinable would terminate
  // the process.
  stop();
  link_ = std::move(link);
  thread_ = std::thread(&thread_main, link_);
  ++starts_;
  return link_->wait_ready();
}

void window_thread::stop() {
  if (!link_) return;
  link_->stop = true;
  // WM_NULL has no effect beyond making GetMessageA return. Posted before the flag was set, it
  // could be consumed too early and leave the loop blocked.
  if (const unsigned long id = link_->thread_id()) PostThreadMessageA(static_cast<DWORD>(id), WM_NULL, 0, 0);
  if (thread_.joinable()) {
    // The window thread may be sending a message to a parent owned by this
    // thread: answer such sends while waiting, as a message loop would.
    bool finished = false;
    for (int waited = 0; !finished && waited < kStopWaitMs; waited += kStopPollMs) {
      finished = link_->wait_finished(kStopPollMs);
      MSG msg{};
      // Peeking delivers pending sent messages, while PM_NOREMOVE leaves posted ones in the queue.
      if (!finished) PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
    // After set_finished the thread has almost nothing left to do, so join is short. Otherwise
    // detach lets the std::thread be reused or destroyed, and the thread's own reference keeps the
    // link alive.
    if (finished)
      thread_.join();
    else
      thread_.detach();
  }
  link_.reset();
}

}  // namespace velloc
