// The message queue of one thread: posted messages, messages sent to its
// windows by other threads, its timers and its quit flag. A thread gets one
// the first time it creates a window, reads messages or sends across
// threads; it goes away when the thread ends, after the thread's windows are
// destroyed and every send still waiting on it is answered with 0.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/ui_types.h"

namespace platform::ui {

class ThreadQueue;

// A message sent from one thread to a window of another. Both threads hold
// it; `done` and `result` are guarded by the sender's queue lock.
struct SentMessage {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wp = 0;
  LPARAM lp = 0;
  LRESULT result = 0;
  bool done = false;
  bool notify_only = false;  // SendNotifyMessage: nobody waits
  std::shared_ptr<ThreadQueue> sender;
};

class ThreadQueue : public std::enable_shared_from_this<ThreadQueue> {
 public:
  explicit ThreadQueue(DWORD thread_id) : thread_id_(thread_id) {}

  // The calling thread's queue, made on first use.
  static std::shared_ptr<ThreadQueue> current();
  // The calling thread's queue when it has one.
  static std::shared_ptr<ThreadQueue> current_if_any();
  static std::shared_ptr<ThreadQueue> of_thread(DWORD thread_id);

  DWORD thread_id() const { return thread_id_; }

  bool post(const MSG& msg);
  bool send_in(std::shared_ptr<SentMessage> sent);
  void post_quit(int code);
  // Drops what is queued for a window that is being destroyed.
  void forget_window(HWND hwnd);
  void wake_for_paint();
  void wake();

  // The core of GetMessage / PeekMessage: handles sends to this thread,
  // then returns a posted message, WM_QUIT, WM_PAINT or WM_TIMER.
  // wait = false returns false at once when there is nothing.
  bool next(MSG* out, HWND filter, UINT min, UINT max, bool remove, bool wait);
  // Waits until `sent` is answered, handling sends to this thread meanwhile.
  // deadline 0: no time-out. Returns false on time-out or when the target
  // thread went away first.
  bool wait_reply(const std::shared_ptr<SentMessage>& sent, std::uint64_t deadline_ms);
  void complete(const std::shared_ptr<SentMessage>& sent, LRESULT result);
  // True while this thread handles a message sent by another thread.
  bool in_send() const { return in_send_ > 0; }

  UINT_PTR set_timer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
  bool kill_timer(HWND hwnd, UINT_PTR id);

  // Called once, on the thread, when it ends.
  void shut_down();

  MSG last_message() const { return last_; }
  // Sends from other threads not yet handled (for tests and diagnostics).
  std::size_t pending_sends() const {
    std::lock_guard lock(mutex_);
    return sends_.size();
  }

 private:
  struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    std::uint64_t due;
    TIMERPROC proc;
  };

  // Under mutex_: hands out sends one by one (unlocking around the call).
  bool handle_one_send(std::unique_lock<std::mutex>& lock);
  bool take_posted(MSG* out, HWND filter, UINT min, UINT max, bool remove);
  bool take_timer(MSG* out, HWND filter, UINT min, UINT max, bool remove, std::uint64_t now);
  std::uint64_t next_due() const;

  const DWORD thread_id_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<MSG> posted_;
  std::deque<std::shared_ptr<SentMessage>> sends_;
  std::vector<Timer> timers_;
  UINT_PTR next_thread_timer_ = 1;
  bool quit_ = false;
  int quit_code_ = 0;
  bool paint_hint_ = false;
  bool alive_ = true;
  int in_send_ = 0;
  MSG last_{};
};

bool message_matches(const MSG& m, HWND filter, UINT min, UINT max);
// The window whose update region is to be painted next, on this thread.
HWND find_window_to_paint(DWORD thread_id);

}  // namespace platform::ui
