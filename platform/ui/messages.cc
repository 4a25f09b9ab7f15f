// Posting, sending and reading messages; timers.
#include <cstring>

#include "platform/core/clock.h"
#include "platform/core/thread.h"
#include "platform/ui/thread_queue.h"
#include "platform/ui/window_internal.h"

namespace platform::ui {
// Every message travels through the queue of the thread that owns its window. Posting appends to
// that queue and returns, while sending calls the window procedure directly on the owning thread,
// or hands the queue a shared record and waits for the reply. Reading, peeking and waiting are one
// queue call, next, with different remove and block flags. What they yield goes to
// DispatchMessageA, which chooses between a timer callback, a deferred show and the window
// procedure.
LRESULT async_show_message();
}

using namespace platform::ui;

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // With no window the message goes to the calling thread's own queue, and DispatchMessageA later
  // drops it unless it is a timer message with a callback.
  if (!hwnd) {
    auto q = ThreadQueue::current();
    return q && q->post(MSG{nullptr, msg, wp, lp, 0, {}}) ? TRUE : FALSE;
  }
  WindowPtr w = find_window(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  POINT pt{};
  GetCursorPos(&pt);
  return w->queue->post(MSG{hwnd, msg, wp, lp, 0, pt}) ? TRUE : FALSE;
}

BOOL PostThreadMessageA(DWORD thread_id, UINT msg, WPARAM wp, LPARAM lp) {
  auto q = ThreadQueue::of_thread(thread_id);
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return q->post(MSG{nullptr, msg, wp, lp, 0, {}}) ? TRUE : FALSE;
}

namespace {

// deadline 0: wait for the answer however long it takes.
bool send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, std::uint64_t deadline, LRESULT* result) {
  *result = 0;
  WindowPtr w = find_window(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // A message queued to this same thread would wait for a reply that only this thread can produce,
  // so the procedure is called at once and the deadline plays no part.
  if (w->thread_id == GetCurrentThreadId()) {
    *result = call_window_proc(hwnd, msg, wp, lp);
    return true;
  }
  auto me = ThreadQueue::current();
  if (!me) return false;
  // Ownership is shared because a timed-out sender returns while the receiving queue may still
  // hold the record.
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = hwnd;
  sent->msg = msg;
  sent->wp = wp;
  sent->lp = lp;
  sent->sender = me;
  if (!w->queue->send_in(sent)) return false;
  if (!me->wait_reply(sent, deadline)) {
    SetLastError(ERROR_TIMEOUT);
    return false;
  }
  *result = sent->result;
  return true;
}

}  // namespace

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT r = 0;
  send(hwnd, msg, wp, lp, 0, &r);
  return r;
}

LRESULT SendMessageTimeoutA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT, UINT timeout_ms, DWORD_PTR* result) {
  LRESULT r = 0;
  // Deadline 0 means no limit, so a timeout of 0 is raised to 1 ms: at clock 0 the deadline
  // becomes 1, not 0.
  const bool ok = send(hwnd, msg, wp, lp, platform::now_ms() + (timeout_ms ? timeout_ms : 1), &r);
  if (result) *result = static_cast<DWORD_PTR>(r);
  return ok ? 1 : 0;
}

BOOL SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  WindowPtr w = find_window(hwnd);
  if (!w) return FALSE;
  if (w->thread_id == GetCurrentThreadId()) {
    call_window_proc(hwnd, msg, wp, lp);
    return TRUE;
  }
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = hwnd;
  sent->msg = msg;
  sent->wp = wp;
  sent->lp = lp;
  // No sender is recorded and nothing waits here, so the procedure's answer is lost.
  sent->notify_only = true;
  return w->queue->send_in(sent) ? TRUE : FALSE;
}

void PostQuitMessage(int exit_code) {
  if (auto q = ThreadQueue::current()) q->post_quit(exit_code);
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  auto q = ThreadQueue::current();
  // This -1 is nonzero like TRUE, so a loop that stops only on zero keeps running after it.
  if (!q || !msg) return -1;
  q->next(msg, hwnd, filter_min, filter_max, true, true);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  auto q = ThreadQueue::current();
  if (!q || !msg) return FALSE;
  return q->next(msg, hwnd, filter_min, filter_max, (remove & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

BOOL WaitMessage() {
  auto q = ThreadQueue::current();
  if (!q) return FALSE;
  MSG m{};
  // The message is left in the queue for the next read; the copy in m is discarded.
  q->next(&m, nullptr, 0, 0, false, true);
  return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
  // Text input arrives from the display as WM_CHAR already; key messages need
  // no translation of their own.
  return msg && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) ? TRUE : FALSE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  // Tested before the window checks, so a timer set without a window still reaches its callback.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  if (!msg->hwnd) return 0;
  if (!IsWindow(msg->hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The number comes from a call, and the show runs here on the dispatching thread without the
  // window procedure seeing this message.
  if (msg->message == static_cast<UINT>(async_show_message()))
    return ShowWindow(msg->hwnd, static_cast<int>(msg->wParam));
  return call_window_proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL InSendMessage() {
  auto q = ThreadQueue::current_if_any();
  return q && q->in_send() ? TRUE : FALSE;
}

DWORD GetMessageTime() {
  auto q = ThreadQueue::current_if_any();
  return q ? q->last_message().time : 0;
}

LPARAM GetMessagePos() {
  auto q = ThreadQueue::current_if_any();
  if (!q) return 0;
  const MSG m = q->last_message();
  // x fills the low word and y the high one: (100, 50) gives 0x00320064.
  return MAKELPARAM(m.pt.x, m.pt.y);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  if (hwnd) {
    WindowPtr w = find_window(hwnd);
    // A timer can be set only from the window's own thread; KillTimer makes no such check.
    if (!w || w->thread_id != GetCurrentThreadId()) {
      SetLastError(w ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    return w->queue->set_timer(hwnd, id, elapse_ms, proc);
  }
  auto q = ThreadQueue::current();
  return q ? q->set_timer(nullptr, id, elapse_ms, proc) : 0;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  if (hwnd) {
    WindowPtr w = find_window(hwnd);
    return w && w->queue->kill_timer(hwnd, id) ? TRUE : FALSE;
  }
  auto q = ThreadQueue::current_if_any();
  return q && q->kill_timer(nullptr, id) ? TRUE : FALSE;
}

BOOL MessageBeep(UINT) { return TRUE; }
