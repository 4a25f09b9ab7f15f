// Messages across threads, timers on the test clock, destruction with
// messages still queued.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/core/clock.h"
#include "platform/core/sync.h"
#include "platform/core/thread.h"
#include "platform/ui/tests/test_window.h"
#include "platform/ui/thread_queue.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

using testing::TestWindows;

// kStop sits in the WM_APP range, clear of the three WM_USER numbers the handlers act on, so the
// pump can tell it by its number alone.
constexpr UINT kAsk = WM_USER + 1;
constexpr UINT kAnswer = WM_USER + 2;
constexpr UINT kNested = WM_USER + 3;
constexpr UINT kStop = WM_APP + 9;

// A thread that owns one window and pumps messages until kStop.
class WindowThread {
 public:
  // Returns only once the new thread has created its window and stored both ids, so callers can
  // use hwnd() and thread_id() without a lock. The handler runs on that thread; whatever it
  // captures by reference has to outlive this object.
  explicit WindowThread(testing::Handler handler) {
    ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, handler] {
      // Created here and not in the constructor's own thread because a window belongs to the
      // thread that creates it, and that thread's pump has to serve its messages.
      hwnd_ = TestWindows::get().create(handler);
      thread_id_ = GetCurrentThreadId();
      // Must follow both assignments: this event is what publishes hwnd_ and thread_id_ to the
      // waiting constructor.
      SetEvent(ready_);
      MSG m;
      while (GetMessageA(&m, nullptr, 0, 0)) {
        // kStop is posted to the thread and carries no window, so dispatching it would reach no
        // handler; the loop has to catch it itself.
        if (m.message == kStop) break;
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
    });
    WaitForSingleObject(ready_, INFINITE);
  }
  // The join comes first, since destroying a std::thread that is still joinable ends the process.
  ~WindowThread() {
    stop();
    CloseHandle(ready_);
  }
  // May be called early and again by the destructor; the joinable() test makes the second call do
  // nothing. It blocks until the handler that is running returns, so anything that handler waits
  // for must be signalled before.
  void stop() {
    if (!thread_.joinable()) return;
    PostThreadMessageA(thread_id_, kStop, 0, 0);
    thread_.join();
  }
  HWND hwnd() const { return hwnd_; }
  DWORD thread_id() const { return thread_id_; }

 private:
  HANDLE ready_;
  // Started in the constructor body, after the initializers of the members below have run; started
  // from the initializer list, the thread could have its hwnd_ and thread_id_ overwritten by them.
  std::thread thread_;
  HWND hwnd_ = nullptr;
  DWORD thread_id_ = 0;
};

TEST(CrossThreadSend, NestedSendsBetweenTwoWindowThreadsDoNotDeadlock) {
  // A is built before B exists, so its handler reads B's handle through this variable when kAsk
  // arrives, not when the handler is made.
  std::atomic<HWND> b_window{nullptr};
  // A asks B, B calls back into A while A is still waiting for B's answer.
  WindowThread a([&](HWND self, UINT msg, WPARAM wp, LPARAM, bool& handled) -> LRESULT {
    handled = msg == kAsk || msg == kNested;
    if (msg == kAsk) return SendMessageA(b_window.load(), kAnswer, wp, reinterpret_cast<LPARAM>(self)) + 1;
    if (msg == kNested) return static_cast<LRESULT>(wp) * 10;
    return 0;
  });
  WindowThread b([&](HWND, UINT msg, WPARAM wp, LPARAM lp, bool& handled) -> LRESULT {
    handled = msg == kAnswer;
    // A's handle travels in lParam, so B can call back without capturing it. A's thread is blocked
    // inside its own SendMessageA at this moment and has to serve kNested from within that wait.
    if (msg == kAnswer) return SendMessageA(reinterpret_cast<HWND>(lp), kNested, wp + 1, 0) + 100;
    return 0;
  });
  b_window = b.hwnd();
  // 4 -> B sends 5 back to A -> 50 -> B adds 100 -> A adds 1.
  EXPECT_EQ(SendMessageA(a.hwnd(), kAsk, 4, 0), 151);
}

TEST(CrossThreadSend, SimultaneousSendsInBothDirectionsComplete) {
  // Each thread enters its handler and waits for the other to be inside its
  // own before sending, so both sends are in flight at once.
  HANDLE in_a = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE in_b = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<HWND> peer_of_a{nullptr}, peer_of_b{nullptr};
  std::atomic<LRESULT> got_a{0}, got_b{0};
  // Counts finished sends, one release for each handler, so the two waits below pass only when
  // both answers are stored, in whichever order they came.
  HANDLE done = CreateSemaphoreA(nullptr, 0, 2, nullptr);
  auto make = [done](std::atomic<HWND>* peer, std::atomic<LRESULT>* got, LRESULT mine, HANDLE me, HANDLE other) {
    // Copies the pointers and handles, as the parameters of make are gone by the time the handler
    // runs.
    return [=](HWND, UINT msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
      if (msg == kAnswer) {
        handled = true;
        // Each side answers with its own number, so A, which answers 1, must end up with 2 from B,
        // and B with 1.
        return mine;
      }
      if (msg == kAsk) {
        handled = true;
        SetEvent(me);
        WaitForSingleObject(other, INFINITE);
        *got = SendMessageA(peer->load(), kAnswer, 0, 0);
        ReleaseSemaphore(done, 1, nullptr);
      }
      return 0;
    };
  };
  WindowThread a(make(&peer_of_a, &got_a, 1, in_a, in_b));
  WindowThread b(make(&peer_of_b, &got_b, 2, in_b, in_a));
  peer_of_a = b.hwnd();
  peer_of_b = a.hwnd();
  // Posted, not sent: a send would hold this thread until A's handler returned, while A waits for
  // in_b, which is set only after B has got its own kAsk.
  PostMessageA(a.hwnd(), kAsk, 0, 0);
  PostMessageA(b.hwnd(), kAsk, 0, 0);
  WaitForSingleObject(done, INFINITE);
  WaitForSingleObject(done, INFINITE);
  EXPECT_EQ(got_a.load(), 2);
  EXPECT_EQ(got_b.load(), 1);
  CloseHandle(in_a);
  CloseHandle(in_b);
  CloseHandle(done);
}

TEST(CrossThreadSend, SendToAThreadThatEndsIsAnsweredWithZero) {
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<HWND> target{nullptr};
  std::atomic<DWORD> owner{0};
  std::atomic<int> answered_by_window{0};
  // The owner never reads its queue again: it ends while the send waits.
  std::thread t([&] {
    target = TestWindows::get().create([&](HWND, UINT msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
      if (msg == kAnswer) ++answered_by_window, handled = true;
      // Had the window procedure run, the sender would get 7; the expected 0 can therefore only
      // come from the thread's end.
      return 7;
    });
    owner = GetCurrentThreadId();
    SetEvent(ready);
    WaitForSingleObject(release, INFINITE);
  });
  WaitForSingleObject(ready, INFINITE);
  std::atomic<LRESULT> answer{-1};
  std::thread sender([&] { answer = SendMessageA(target.load(), kAnswer, 0, 0); });
  // The loop below holds the release back until the send is queued. Without it the owner could end
  // first, and the send would merely meet a dead window.
  auto queue = ThreadQueue::of_thread(owner.load());
  ASSERT_TRUE(queue);
  while (queue->pending_sends() == 0) std::this_thread::yield();
  SetEvent(release);
  t.join();
  sender.join();
  EXPECT_EQ(answer.load(), 0);
  EXPECT_EQ(answered_by_window.load(), 0);
  EXPECT_FALSE(IsWindow(target.load()));  // the thread's windows went with it
  CloseHandle(ready);
  CloseHandle(release);
}

TEST(Messages, PostedMessagesComeInOrderThenPaintThenTimers) {
  platform::TestClock clock;
  clock.install();
  HWND w = TestWindows::get().create({}, WS_OVERLAPPED | WS_VISIBLE);
  // Empties the queue of what creating a visible window left there, so only the messages made
  // below are recorded.
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  // The timer is due and the window invalid before the posts are made, so the expected order comes
  // from the kind of message and not from its arrival.
  SetTimer(w, 3, 10, nullptr);
  clock.advance(10);
  InvalidateRect(w, nullptr, FALSE);
  PostMessageA(w, WM_USER, 1, 0);
  PostMessageA(w, WM_USER, 2, 0);
  std::vector<std::pair<UINT, WPARAM>> got;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    got.emplace_back(m.message, m.wParam);
    // Dispatching the paint has to validate the window; while it stays invalid, WM_PAINT is
    // reported again and the timer's turn never comes.
    DispatchMessageA(&m);
  }
  const std::vector<std::pair<UINT, WPARAM>> want{{WM_USER, 1}, {WM_USER, 2}, {WM_PAINT, 0}, {WM_TIMER, 3}};
  EXPECT_EQ(got, want);
  DestroyWindow(w);
}

TEST(Messages, APeekForOtherMessagesLeavesThePaintForTheNextLook) {
  HWND w = TestWindows::get().create({}, WS_OVERLAPPED | WS_VISIBLE);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  InvalidateRect(w, nullptr, FALSE);
  PostMessageA(w, WM_USER, 1, 0);
  // A look for WM_USER only, then one for anything but it.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER, WM_USER, PM_REMOVE));
  // The paint is pending here but outside the filter: it must neither be returned nor used up.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_USER, WM_USER, PM_REMOVE));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "the paint was lost";
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  EXPECT_EQ(m.hwnd, w);
  DispatchMessageA(&m);
  DestroyWindow(w);
}

TEST(Timers, FireOnTheTestClockOnlyWhenDue) {
  platform::TestClock clock;
  clock.install();
  HWND w = TestWindows::get().create();
  EXPECT_EQ(SetTimer(w, 7, 100, nullptr), 7u);
  MSG m;
  struct Step {
    std::uint64_t advance;
    bool fires;
  };
  // Late ticks coalesce into one message; the next is due a full period later.
  const Step steps[] = {{0, false}, {99, false}, {1, true}, {0, false}, {250, true}, {0, false}, {99, false}, {1, true}};
  // With a period of 100, the steps reach 99 (nothing), 100 (fires), then 350, where two missed
  // ticks give one message. The next is due at 450, not 400, so 449 is still silent and 450 fires.
  for (const Step& s : steps) {
    clock.advance(s.advance);
    const bool got = PeekMessageA(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE);
    EXPECT_EQ(got, s.fires) << "after advancing " << s.advance;
    if (got) {
      EXPECT_EQ(m.wParam, 7u);
    }
  }
  EXPECT_TRUE(KillTimer(w, 7));
  clock.advance(1000);
  EXPECT_FALSE(PeekMessageA(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_FALSE(KillTimer(w, 7));
  DestroyWindow(w);
}

TEST(Timers, AdvancingTheClockWakesAThreadWaitingInGetMessage) {
  platform::TestClock clock;
  clock.install();
  HANDLE armed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> ticks{0};
  std::thread t([&] {
    HWND w = TestWindows::get().create();
    SetTimer(w, 1, 500, nullptr);
    SetEvent(armed);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0)) {
      if (m.message == WM_TIMER) {
        ++ticks;
        PostQuitMessage(0);
      }
    }
  });
  WaitForSingleObject(armed, INFINITE);
  // Advanced only after the timer is armed, so the full 500 counts towards it. If the clock failed
  // to wake the waiting thread, the join below would hang.
  clock.advance(500);
  t.join();
  EXPECT_EQ(ticks.load(), 1);
  CloseHandle(armed);
}

TEST(Timers, TimerProcIsCalledByDispatch) {
  platform::TestClock clock;
  clock.install();
  // Static because a lambda that converts to a plain timer callback cannot capture; reset on the
  // next line so a repeated run starts from zero.
  static int calls;
  calls = 0;
  HWND w = TestWindows::get().create();
  // Adds the id, so the expected 2 shows one call with id 2; a second call would make it 4.
  SetTimer(w, 2, 5, [](HWND, UINT, UINT_PTR id, DWORD) { calls += static_cast<int>(id); });
  clock.advance(5);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  DispatchMessageA(&m);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(TestWindows::get().seen(w, WM_TIMER).empty());  // the proc, not the window, got it
  DestroyWindow(w);
}

TEST(Destruction, QueuedMessagesToADestroyedWindowAreDropped) {
  int* payload = new int(42);  // freed exactly once, by the test, after the window is gone
  HWND w = TestWindows::get().create();
  PostMessageA(w, WM_USER, 0, reinterpret_cast<LPARAM>(payload));
  PostMessageA(w, WM_USER + 1, 0, reinterpret_cast<LPARAM>(payload));
  SetTimer(w, 1, 0, nullptr);
  ASSERT_TRUE(DestroyWindow(w));
  EXPECT_FALSE(IsWindow(w));
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));
  // A stale handle is refused everywhere and never handed out again.
  EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
  EXPECT_EQ(SendMessageA(w, WM_USER, 0, 0), 0);
  MSG stale{w, WM_USER, 0, 0, 0, {}};
  EXPECT_EQ(DispatchMessageA(&stale), 0);
  // Counted after the refused calls, so the later comparison shows that creating another window
  // logs nothing under the old handle.
  const auto before = TestWindows::get().sequence(w).size();
  HWND again = TestWindows::get().create();
  EXPECT_NE(again, w);
  EXPECT_EQ(TestWindows::get().sequence(w).size(), before);
  DestroyWindow(again);
  delete payload;
}

TEST(Destruction, ChildrenAreDestroyedAfterTheirParentGetsWmDestroy) {
  TestWindows::get().clear();
  std::vector<std::pair<HWND, UINT>> order;
  auto note = [&](HWND h, UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
    if (msg == WM_DESTROY || msg == WM_NCDESTROY) order.emplace_back(h, msg);
    return 0;
  };
  HWND parent = TestWindows::get().create(note);
  HWND child = TestWindows::get().create(note, WS_CHILD, parent);
  // The same argument as for the child, but with WS_POPUP it names an owner. Owned windows are
  // gone completely before the parent's WM_DESTROY, while children go between its WM_DESTROY and
  // WM_NCDESTROY.
  HWND owned = TestWindows::get().create(note, WS_POPUP, parent);
  DestroyWindow(parent);
  const std::vector<std::pair<HWND, UINT>> want{{owned, WM_DESTROY},  {owned, WM_NCDESTROY}, {parent, WM_DESTROY},
                                                {child, WM_DESTROY},  {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
  EXPECT_EQ(order, want);
  EXPECT_FALSE(IsWindow(child));
}

TEST(Destruction, OnlyTheOwningThreadMayDestroyAWindow) {
  HWND w = TestWindows::get().create();
  // Starts as TRUE so that only a refusal written by the other thread passes the check; the join
  // makes the plain variable readable here.
  BOOL from_other = TRUE;
  std::thread([&] { from_other = DestroyWindow(w); }).join();
  EXPECT_FALSE(from_other);
  EXPECT_TRUE(IsWindow(w));
  DestroyWindow(w);
}

TEST(Messages, PostThreadMessageFailsForAThreadWithoutQueue) {
  EXPECT_FALSE(PostThreadMessageA(0x7FFFFFF0u, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST(Messages, SendMessageTimeoutGivesUpOnABusyThread) {
  platform::TestClock clock;
  clock.install();
  HANDLE busy = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  WindowThread t([&](HWND, UINT msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
    if (msg == kAsk) {
      handled = true;
      SetEvent(busy);
      // Keeps the thread inside its handler and away from its queue, so kAnswer cannot be served
      // before the timeout.
      WaitForSingleObject(release, INFINITE);
    }
    if (msg == kAnswer) handled = true;
    return msg == kAnswer ? 5 : 0;
  });
  PostMessageA(t.hwnd(), kAsk, 0, 0);
  WaitForSingleObject(busy, INFINITE);
  std::atomic<LRESULT> ok{-1};
  std::thread sender([&] {
    DWORD_PTR r = 0;
    ok = SendMessageTimeoutA(t.hwnd(), kAnswer, 0, 0, SMTO_NORMAL, 200, &r);
  });
  // Advance until the sender has given up.
  while (ok.load() == -1) {
    // Small repeated steps, because the sender may not have begun its wait yet: one jump of 200
    // made too early would not count towards its timeout.
    clock.advance(50);
    std::this_thread::yield();
  }
  sender.join();
  EXPECT_EQ(ok.load(), 0);
  // Has to precede stop(), which joins a thread that is still waiting for this event.
  SetEvent(release);
  t.stop();
  CloseHandle(busy);
  CloseHandle(release);
}

}  // namespace
}  // namespace platform::ui
