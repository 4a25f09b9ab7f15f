// SIGTERM and SIGINT as a desktop program takes them: a request to close in
// order, not the end of the process on the spot. While a QuitOnSignals
// object lives, either signal posts WM_QUIT (code 0) to the thread that made
// it, the UI thread: every message loop of it ends (a modal loop posts the
// quit again for the loop outside it), so the program leaves its windows
// and closes as its own close does. A second signal, while the first close
// runs, ends the process at once (exit status 128 + the signal).
//
// The handler only writes the signal's number into a pipe; a watcher
// thread of this object reads it and posts the quit. SDL is told to leave
// both signals alone (it would turn them into a quit event of its own that
// nothing reads).
#pragma once

#include <atomic>
#include <memory>
#include <thread>

namespace platform::ui {

class ThreadQueue;

class QuitOnSignals {
 public:
  // On the UI thread, before SDL starts. Only one may live at a time.
  QuitOnSignals();
  // Puts the previous handlers back and joins the watcher.
  ~QuitOnSignals();
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

  // The signal that asked the program to close; 0 while none did.
  int asked_by() const { return asked_by_.load(); }
  bool installed() const { return installed_; }

 private:
  void watch();

  std::shared_ptr<ThreadQueue> ui_queue_;
  int pipe_[2] = {-1, -1};
  bool installed_ = false;
  std::atomic<int> asked_by_{0};
  std::thread watcher_;
};

}  // namespace platform::ui
