// The output window of the video render filter and the thread that owns
// it. The filter starts the thread with its first frame; the thread creates
// the window as a child of the owner window, initialises the filter's
// drawing back-end, and runs the window's message loop, passing every
// message it retrieves on to the parent so that input on the picture
// reaches the owner.
//
// Lifetimes: the filter and the thread share one window_link. The thread
// owns its CVideoWindow (freed when the thread ends) and keeps the link and
// the back-end alive for as long as it runs; the filter never waits on the
// thread without a bound, so a parent that does not pump its messages
// cannot hang a stop.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "plugins/video_renderer/abstraction_renderer.h"

struct HWND__;
using HWND = HWND__*;

namespace velloc {

struct window_link {
  // Set by the filter when it stops or goes away; read after every message.
  std::atomic<bool> stop{false};

  // What the window is made from, written before the thread starts.
  HWND owner = nullptr;
  dest_rect rect;
  int width = 0;
  int height = 0;
  std::array<std::uint8_t, 40> header{};  // the input format's BITMAPINFOHEADER
  bool mirror_horizontal = false;
  bool mirror_vertical = false;
  std::shared_ptr<AbstractionRenderer> backend;

  // Set once by the thread: the window (null when creation failed) and the
  // thread's identifier for waking it.
  void set_ready(HWND window, unsigned long thread_id);
  // Waits until the thread has made its window (or failed to).
  HWND wait_ready();
  void set_finished();
  // True when the thread ended within timeout_ms (real time).
  bool wait_finished(int timeout_ms);
  unsigned long thread_id();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool finished_ = false;
  HWND window_ = nullptr;
  unsigned long thread_id_ = 0;
};

class CVideoWindow {
 public:
  explicit CVideoWindow(std::shared_ptr<window_link> link);
  virtual ~CVideoWindow();
  CVideoWindow(const CVideoWindow&) = delete;
  CVideoWindow& operator=(const CVideoWindow&) = delete;

  // A child of owner at rect, or covering the owner's client area when rect
  // is all zero; without an owner a window of width x height at (0, 0).
  HWND create(HWND owner, const char* title, int width, int height, dest_rect rect);
  // The message loop; the wParam of the last message retrieved.
  int run();
  HWND handle() const { return window_; }

 private:
  HWND window_ = nullptr;
  std::shared_ptr<window_link> link_;
};

// The window thread of one filter run.
class window_thread {
 public:
  window_thread() = default;
  ~window_thread();
  window_thread(const window_thread&) = delete;
  window_thread& operator=(const window_thread&) = delete;

  // Starts the thread and waits until its window exists (or could not be
  // made); returns the window.
  HWND start(std::shared_ptr<window_link> link);
  bool started() const { return link_ != nullptr; }
  // Threads started so far by this object.
  int starts() const { return starts_; }
  // Sets the stop flag, wakes the loop and waits a bounded time for the
  // thread to end; a thread still blocked on its parent is let go and ends
  // on its own with what it holds.
  void stop();

 private:
  std::shared_ptr<window_link> link_;
  std::thread thread_;
  int starts_ = 0;
};

}  // namespace velloc
