/*
 * Gives each thread a Win32-style message queue, created on first use and found by other threads
 * through a registry keyed by thread id. Other threads add posted messages, sent messages and
 * wake-ups under the queue's mutex; the owning thread takes them out in next(), which looks at
 * sends, posted messages, quit, painting and timers in that order and sleeps on the condition
 * variable when there is nothing. A thread waiting in wait_reply() keeps serving sends made to it.
 * Window procedures and other outside calls run with the mutex released. On thread exit the queue
 * stops accepting messages and answers the sends still pending.
 */
#include "platform/ui/thread_queue.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "platform/core/clock.h"
#include "platform/core/thread.h"
#include "platform/ui/input_internal.h"
#include "platform/ui/window_internal.h"
#include "platform/ui/window_table.h"

namespace platform::ui {

namespace {

// Holds shared pointers so that a thread which has looked up a queue can go on using it while the
// owner exits and erases its entry.
struct Registry {
  std::mutex mutex;
  std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives every thread
  return *r;
}

thread_local ThreadQueue* t_queue = nullptr;
// Keeps current() from building a second queue for a thread whose exit callback has already run.
thread_local bool t_exiting = false;

void wake_all_queues() {
  std::vector<std::shared_ptr<ThreadQueue>> all;
  {
    // The list is copied so that wake() takes each queue's mutex after the registry's is released;
    // the two are never held together here.
    std::lock_guard lock(registry().mutex);
    for (auto& [id, q] : registry().queues) all.push_back(q);
  }
  for (auto& q : all) q->wake();
}

void listen_to_test_clock() {
  static const int id = platform::add_clock_listener(wake_all_queues);
  (void)id;
}

}  // namespace

bool message_matches(const MSG& m, HWND filter, UINT min, UINT max) {
  // A filter of (HWND)-1 takes only thread messages, as on Win32.
  if (filter == reinterpret_cast<HWND>(-1)) {
    if (m.hwnd) return false;
  } else if (filter && m.hwnd != filter && !IsChild(filter, m.hwnd)) {
    return false;
  }
  if (min == 0 && max == 0) return true;
  return m.message >= min && m.message <= max;
}

std::shared_ptr<ThreadQueue> ThreadQueue::current() {
  if (t_queue) return t_queue->shared_from_this();
  if (t_exiting) return nullptr;
  listen_to_test_clock();
  auto q = std::make_shared<ThreadQueue>(GetCurrentThreadId());
  {
    std::lock_guard lock(registry().mutex);
    registry().queues[q->thread_id()] = q;
  }
  t_queue = q.get();
  // The callback owns a reference, so the queue outlives its own shutdown. t_queue is cleared only
  // after shut_down(), so code run while windows are destroyed still finds this queue through
  // current().
  platform::on_thread_exit([q] {
    q->shut_down();
    t_queue = nullptr;
    t_exiting = true;
    std::lock_guard lock(registry().mutex);
    registry().queues.erase(q->thread_id());
  });
  return q;
}

std::shared_ptr<ThreadQueue> ThreadQueue::current_if_any() { return t_queue ? t_queue->shared_from_this() : nullptr; }

std::shared_ptr<ThreadQueue> ThreadQueue::of_thread(DWORD thread_id) {
  std::lock_guard lock(registry().mutex);
  auto it = registry().queues.find(thread_id);
  return it == registry().queues.end() ? nullptr : it->second;
}

bool ThreadQueue::post(const MSG& msg) {
  std::lock_guard lock(mutex_);
  if (!alive_) return false;
  posted_.push_back(msg);
  // The time of queueing replaces whatever time the caller put in the message.
  posted_.back().time = static_cast<DWORD>(platform::now_ms());
  cv_.notify_all();
  return true;
}

bool ThreadQueue::send_in(std::shared_ptr<SentMessage> sent) {
  std::lock_guard lock(mutex_);
  // After a refusal the request is not queued, so this queue will never complete it and the caller
  // must not wait for a reply.
  if (!alive_) return false;
  sends_.push_back(std::move(sent));
  cv_.notify_all();
  return true;
}

// Quit is a flag rather than a queued message, so next() reports it after matching posted
// messages, and a second call before it is taken just replaces the code.
void ThreadQueue::post_quit(int code) {
  std::lock_guard lock(mutex_);
  quit_ = true;
  quit_code_ = code;
  cv_.notify_all();
}

// Sends to the window stay queued on purpose of their senders, who may be waiting:
// handle_one_send() still completes them.
void ThreadQueue::forget_window(HWND hwnd) {
  std::lock_guard lock(mutex_);
  std::erase_if(posted_, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
  std::erase_if(timers_, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
}

void ThreadQueue::wake_for_paint() {
  std::lock_guard lock(mutex_);
  paint_hint_ = true;
  cv_.notify_all();
}

void ThreadQueue::wake() {
  std::lock_guard lock(mutex_);
  cv_.notify_all();
}

// Must be entered with the lock held and returns with it held, but releases it around the window
// procedure, which may post, send or run a nested next(). The entry is popped first so that a
// nested call cannot run it twice.
bool ThreadQueue::handle_one_send(std::unique_lock<std::mutex>& lock) {
  if (sends_.empty()) return false;
  auto sent = sends_.front();
  sends_.pop_front();
  ++in_send_;
  lock.unlock();
  LRESULT r = call_window_proc(sent->hwnd, sent->msg, sent->wp, sent->lp);
  complete(sent, r);
  lock.lock();
  --in_send_;
  return true;
}

void ThreadQueue::complete(const std::shared_ptr<SentMessage>& sent, LRESULT result) {
  if (sent->notify_only || !sent->sender) return;
  // The reply is guarded by the sender's mutex, the one wait_reply() holds while it tests done.
  // Callers must not hold their own queue's mutex here, or two threads answering each other could
  // deadlock.
  std::lock_guard lock(sent->sender->mutex_);
  sent->result = result;
  sent->done = true;
  sent->sender->cv_.notify_all();
}

// Takes the oldest match; messages the filter skips keep their place. The caller holds mutex_.
bool ThreadQueue::take_posted(MSG* out, HWND filter, UINT min, UINT max, bool remove) {
  for (auto it = posted_.begin(); it != posted_.end(); ++it) {
    if (!message_matches(*it, filter, min, max)) continue;
    *out = *it;
    if (remove) posted_.erase(it);
    return true;
  }
  return false;
}

// Goes through timers in the order they were set, not by due time. With a 10 ms timer due at 100
// and looked at only at 135, one message comes out and the next is due at 145. A peek leaves due
// alone, so the same tick is found again.
bool ThreadQueue::take_timer(MSG* out, HWND filter, UINT min, UINT max, bool remove, std::uint64_t now) {
  for (auto& t : timers_) {
    if (t.due > now) continue;
    MSG m{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), static_cast<DWORD>(now), {}};
    if (!message_matches(m, filter, min, max)) continue;
    // Late ticks coalesce into one message, as on Win32.
    if (remove) t.due = now + std::max<UINT>(t.elapse, 1);
    *out = m;
    return true;
  }
  return false;
}

std::uint64_t ThreadQueue::next_due() const {
  std::uint64_t due = UINT64_MAX;
  for (const auto& t : timers_) due = std::min(due, t.due);
  return due;
}

bool ThreadQueue::next(MSG* out, HWND filter, UINT min, UINT max, bool remove, bool wait) {
  std::unique_lock lock(mutex_);
  // A window to paint that this look's filter leaves out is still to be
  // painted: the hint comes back for the next look.
  bool paint_left = false;
  for (;;) {
    // Sends are drained first on every pass, since their senders may be blocked.
    while (handle_one_send(lock)) {
    }
    if (take_posted(out, filter, min, max, remove)) {
      if (out->message == kSystemActivate && remove) {
        // The mutex is not recursive, so it is released for calls that may come back to this
        // queue.
        lock.unlock();
        system_activate(out->hwnd, out->wParam);
        lock.lock();
        continue;
      }
      if (out->message == kRawKeyMessage) {
        // Peeking does not cook either: the key's window is the focus when
        // the key is taken.
        if (!remove) break;
        lock.unlock();
        const bool deliver = cook_key(out);
        lock.lock();
        if (deliver) break;
        continue;
      }
      if (out->message != kRawMouseMessage) break;
      if (!remove) {
        // Peeking does not cook; the message is cooked when it is removed.
        break;
      }
      lock.unlock();
      const bool deliver = cook_input(out);
      lock.lock();
      if (deliver) break;
      continue;
    }
    // A window filter or a range without WM_QUIT holds the quit back; the flag stays set for a
    // later look.
    if (quit_ && (filter == nullptr || filter == reinterpret_cast<HWND>(-1)) &&
        message_matches(MSG{nullptr, WM_QUIT, 0, 0, 0, {}}, nullptr, min, max)) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quit_code_), 0, static_cast<DWORD>(platform::now_ms()), {}};
      if (remove) quit_ = false;
      break;
    }
    if (paint_hint_) {
      // Cleared before unlocking, so a wake_for_paint() that arrives during the search sets it
      // again and is not lost.
      paint_hint_ = false;
      lock.unlock();
      HWND paint = find_window_to_paint(thread_id_);
      lock.lock();
      if (paint) {
        MSG m{paint, WM_PAINT, 0, 0, static_cast<DWORD>(platform::now_ms()), {}};
        if (message_matches(m, filter, min, max)) {
          paint_hint_ = true;  // another window may still need painting
          *out = m;
          break;
        }
        paint_left = true;
      }
      // Messages may have arrived while the lock was open, so the look starts again from the
      // sends.
      continue;
    }
    const std::uint64_t now = platform::now_ms();
    if (take_timer(out, filter, min, max, remove, now)) break;
    if (paint_left) paint_hint_ = true;
    if (!wait) return false;
    paint_left = false;  // looked for again after the wait
    // With a timer due at 1500 and the clock at 1200 the wait is at most 300 ms. Any wake-up, even
    // a spurious one, just leads to another full pass.
    const std::uint64_t due = next_due();
    if (due == UINT64_MAX) {
      cv_.wait(lock);
    } else {
      // On a test clock the listener wakes us when the clock moves; the real
      // wait is only a bound.
      cv_.wait_for(lock, std::chrono::milliseconds(due > now ? due - now : 0));
    }
  }
  if (paint_left) paint_hint_ = true;
  last_ = *out;
  return true;
}

// Call it on the sender's own queue, as complete() signals that one. Serving incoming sends here
// lets two threads send to each other without both blocking. The deadline is a clock time, not a
// duration, and 0 means no limit.
bool ThreadQueue::wait_reply(const std::shared_ptr<SentMessage>& sent, std::uint64_t deadline_ms) {
  std::unique_lock lock(mutex_);
  while (!sent->done) {
    if (handle_one_send(lock)) continue;
    if (deadline_ms == 0) {
      cv_.wait(lock);
    } else {
      const std::uint64_t now = platform::now_ms();
      // The request is shared, so a reply that comes after this timeout still has an object to
      // write to.
      if (now >= deadline_ms) return false;
      cv_.wait_for(lock, std::chrono::milliseconds(deadline_ms - now));
    }
  }
  return true;
}

UINT_PTR ThreadQueue::set_timer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  std::lock_guard lock(mutex_);
  if (!hwnd && id == 0) id = next_thread_timer_++;
  // Asking for thread timer 42 when none exists yields an id from the counter instead, so callers
  // must keep the returned id for kill_timer().
  if (!hwnd) {
    // A thread timer gets a fresh id unless it names one of ours.
    auto mine = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return !t.hwnd && t.id == id; });
    if (mine == timers_.end()) id = next_thread_timer_++;
  }
  const std::uint64_t due = platform::now_ms() + std::max<UINT>(elapse, 1);
  // Setting an existing timer again restarts its period in place instead of adding a second one.
  for (auto& t : timers_) {
    if (t.hwnd == hwnd && t.id == id) {
      t.elapse = elapse;
      t.due = due;
      t.proc = proc;
      cv_.notify_all();
      return id ? id : 1;
    }
  }
  timers_.push_back(Timer{hwnd, id, elapse, due, proc});
  cv_.notify_all();
  return id ? id : 1;
}

bool ThreadQueue::kill_timer(HWND hwnd, UINT_PTR id) {
  std::lock_guard lock(mutex_);
  auto n = std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  // Also drops WM_TIMER messages already posted for this timer; the result tells only whether the
  // timer itself existed.
  std::erase_if(posted_, [&](const MSG& m) { return m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == id; });
  return n > 0;
}

void ThreadQueue::shut_down() {
  // Windows go first, while the queue still accepts messages.
  destroy_thread_windows(thread_id_);
  std::deque<std::shared_ptr<SentMessage>> pending;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock as the swap, so a send is either in pending or refused by send_in().
    alive_ = false;
    pending.swap(sends_);
    posted_.clear();
    timers_.clear();
  }
  // Answers 0 so that senders waiting without a deadline are released; done outside the lock
  // because complete() takes the sender's mutex.
  for (auto& s : pending) complete(s, 0);
}

}  // namespace platform::ui
