#include "engine/event_thread.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "engine/tests/recording_events.h"
#include "platform/core/thread.h"
#include "platform/core/tests/thread_switches.h"

namespace {

// A gate that the first callback waits at, so a test can fill the queue
// behind it.
struct gate {
  std::mutex lock;
  std::condition_variable cv;
  bool entered = false;
  bool open = false;

  void wait_inside() {
    std::unique_lock<std::mutex> l(lock);
    entered = true;
    cv.notify_all();
    cv.wait(l, [this] { return open; });
  }
  bool wait_entered(int seconds = 60) {
    std::unique_lock<std::mutex> l(lock);
    return cv.wait_for(l, std::chrono::seconds(seconds), [this] { return entered; });
  }
  // Marks entered without waiting.
  void wait_inside_later() {
    std::lock_guard<std::mutex> l(lock);
    entered = true;
    cv.notify_all();
  }
  void release() {
    std::lock_guard<std::mutex> g(lock);
    open = true;
    cv.notify_all();
  }
};

bool post_connected(EventThread& t) { return t.post_simple(APP_EVENT_CONNECTED); }

TEST(EventThread, DeliversInOrderOnItsOwnThread) {
  recording_events events;
  EventThread thread;
  thread.set_player_event(&events);
  thread.set_kvr_event(&events);
  ASSERT_TRUE(thread.start());
  thread.post_simple(APP_EVENT_CONNECTED);
  thread.post_error("E0010", "invalid target url");
  thread.post(APP_EVENT_PACKET_LOSS, 0, 0, 3.5f, 0, "", "", "", nullptr, nullptr, nullptr, 0);
  thread.post_simple(APP_EVENT_STOPPED);
  ASSERT_TRUE(events.wait_for(4));
  EXPECT_EQ(events.lines(), (std::vector<std::string>{"OnConnected()", "OnError(E0010,invalid target url)",
                                                      "OnPacketLoss(3.5)", "OnStopped()"}));
  for (auto id : events.threads()) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_EQ(events.threads().front(), events.threads().back());
}

TEST(EventThread, PostCopiesTextsAndPayload) {
  recording_events events;
  EventThread thread;
  thread.set_player_event(&events);
  gate g;
  events.on_call = [&] {
    if (!g.entered) g.wait_inside();
  };
  ASSERT_TRUE(thread.start());
  post_connected(thread);
  ASSERT_TRUE(g.wait_entered());
  {
    std::string code = "E0002";
    std::string text = "temporary";
    std::uint8_t payload[] = {1, 2, 3};
    thread.post_error(code.c_str(), text.c_str());
    thread.post(APP_EVENT_MEDIA_RECEIVED, 1, 2, 1.0f, 0, "", "", "", nullptr, nullptr, payload, 3);
    code.assign("XXXXX");
    text.assign("overwritten");
    payload[0] = 9;
  }
  g.release();
  ASSERT_TRUE(events.wait_for(3));
  EXPECT_EQ(events.lines()[1], "OnError(E0002,temporary)");
  EXPECT_EQ(events.lines()[2], "OnMediaReceived(1,2,3,010203,1)");
}

TEST(EventThread, RefusesBeforeStartAndAfterStop) {
  EventThread thread;
  EXPECT_FALSE(post_connected(thread));
  ASSERT_TRUE(thread.start());
  EXPECT_TRUE(post_connected(thread));
  thread.stop();
  EXPECT_FALSE(post_connected(thread));
  EXPECT_FALSE(thread.start());
}

TEST(EventThread, UnsetInterfaceDropsOnlyThatEvent) {
  recording_events events;
  EventThread thread;
  thread.set_player_event(&events);
  ASSERT_TRUE(thread.start());
  thread.post(APP_EVENT_PACKET_LOSS, 0, 0, 1.0f, 0, "", "", "", nullptr, nullptr, nullptr, 0);  // no kvr interface
  thread.post_simple(APP_EVENT_PAUSED);
  ASSERT_TRUE(events.wait_for(1));
  EXPECT_EQ(events.lines(), std::vector<std::string>{"OnPaused()"});
}

TEST(EventThread, QuitRecordEndsTheLoop) {
  recording_events events;
  EventThread thread;
  thread.set_player_event(&events);
  ASSERT_TRUE(thread.start());
  thread.post_simple(APP_EVENT_PAUSED);
  thread.post_simple(APP_EVENT_QUIT);
  thread.stop();  // joins: the loop has ended on the quit record or the stop
  EXPECT_FALSE(post_connected(thread));
  EXPECT_LE(events.lines().size(), 1u);
}

TEST(EventThread, QueueLimitAndPromptDestruction) {
  recording_events events;
  gate g;
  events.on_call = [&] {
    if (!g.entered) g.wait_inside();
  };
  auto thread = std::make_unique<EventThread>();
  thread->set_player_event(&events);
  ASSERT_TRUE(thread->start());
  ASSERT_TRUE(post_connected(*thread));
  ASSERT_TRUE(g.wait_entered());  // the loop holds the first record; the queue is empty

  for (std::size_t i = 0; i < EventThread::kQueueLimit; ++i) ASSERT_TRUE(post_connected(*thread)) << i;
  EXPECT_EQ(thread->queued(), 10000u);
  EXPECT_TRUE(post_connected(*thread));  // 10000 queued: accepted
  EXPECT_EQ(thread->queued(), 10001u);
  EXPECT_FALSE(post_connected(*thread));  // 10001 queued: refused
  EXPECT_EQ(thread->queued(), 10001u);

  // Stop while the callback still blocks; release it once the stop is in.
  // The loop then ends after that one callback and the destructor frees the
  // full queue without delivering it.
  std::thread stopper([&] { thread->stop(); });
  while (thread->running()) std::this_thread::yield();
  g.release();
  stopper.join();
  thread.reset();
  EXPECT_EQ(events.lines().size(), 1u);
}

}  // namespace

namespace {

TEST(EventThread, DestroyedFromItsOwnCallbackDoesNotHang) {
  // The callback deletes the thread object only once the test has made its
  // last call on it (both posts): before, it could delete it between the
  // two posts, and the second post ran on a freed object. The callbacks and
  // gates live on the heap and are given up (leaked) when the loop does not
  // end in time, so that a slow machine fails the test rather than crash it.
  struct shared {
    recording_events events;
    gate posted;  // both records are posted: the callback may delete
    gate exited;  // the detached loop's thread has ended
    std::atomic<bool> destroyed{false};
  };
  auto s = std::make_unique<shared>();
  shared* raw = s.get();
  auto* thread = new EventThread;
  raw->events.on_call = [raw, thread] {
    if (raw->destroyed.exchange(true)) return;
    raw->posted.wait_inside();
    platform::on_thread_exit([raw] { raw->exited.wait_inside_later(); });
    delete thread;
  };
  thread->set_player_event(&raw->events);
  ASSERT_TRUE(thread->start());
  thread->post_simple(APP_EVENT_PAUSED);
  thread->post_simple(APP_EVENT_STOPPED);
  raw->posted.release();
  if (!raw->exited.wait_entered()) {
    s.release();
    FAIL() << "the event thread did not end after being destroyed from its callback";
  }
  EXPECT_TRUE(raw->destroyed.load());
  EXPECT_EQ(raw->events.lines(), std::vector<std::string>{"OnPaused()"});
}

TEST(EventThread, DeferredWorkRunsAfterTheCallback) {
  recording_events events;
  EventThread thread;
  std::vector<std::string> order;
  std::mutex order_lock;
  events.on_call = [&] {
    thread.defer([&] {
      std::lock_guard<std::mutex> g(order_lock);
      order.push_back("deferred");
    });
    std::lock_guard<std::mutex> g(order_lock);
    order.push_back("callback");
  };
  thread.set_player_event(&events);
  ASSERT_TRUE(thread.start());
  thread.post_simple(APP_EVENT_PAUSED);
  ASSERT_TRUE(events.wait_for(1));
  thread.stop();
  EXPECT_EQ(order, (std::vector<std::string>{"callback", "deferred"}));
}

}  // namespace

namespace {

// One record of every type, posted as the engine's posters would, reaches
// its operation on the event thread in posting order.
TEST(EventThread, EveryTypeInOrderOnTheEventThread) {
  recording_events events;
  EventThread thread;
  thread.set_player_event(&events);
  thread.set_kvr_event(&events);
  ASSERT_TRUE(thread.start());
  std::size_t expected = 0;
  for (int type = 1; type <= 43; ++type) {
    if (type == 6 || type == 10 || type == 12 || type == 13) continue;  // no operation
    const bool relay_fields = type >= 22 && type <= 42 && type != 26 && type != 27 && type != 28 && type != 29;
    if (relay_fields) {
      auto event = std::make_unique<app_event>();
      event->type = type;
      event->relay_texts = {"a", "b", "c"};
      ASSERT_TRUE(thread.post(std::move(event)));
    } else {
      ASSERT_TRUE(thread.post(type, 1, 2, type == 43 ? 0.0f : 1.0f, 0, "\x7f", "t", "x", nullptr, nullptr, nullptr, 0));
    }
    ++expected;
  }
  ASSERT_TRUE(events.wait_for(expected));
  thread.stop();
  const auto lines = events.lines();
  ASSERT_EQ(lines.size(), expected);
  EXPECT_EQ(lines.front(), "OnConnected()");
  EXPECT_EQ(lines.back(), "OnKVR4Decoded(1,0,null,0,0,2,0)");
  for (auto id : events.threads()) {
    EXPECT_EQ(id, events.threads().front());
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

}  // namespace

namespace {

// Threads of this process, and voluntary switches of one of its threads.
std::size_t process_threads() {
  std::size_t n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') ++n;
    closedir(dir);
  }
  return n;
}

// An engine object that reports nothing has no thread; its first record
// makes one, which then sleeps until the next record: it does not wake
// while nothing comes (a poll every 10 ms would switch dozens of times).
TEST(EventThread, IdleCostsNoThreadAndNoWakeUps) {
  recording_events events;
  std::atomic<pid_t> tid{0};
  events.on_call = [&] { tid = static_cast<pid_t>(syscall(SYS_gettid)); };
  const std::size_t before = process_threads();
  EventThread thread;
  thread.set_player_event(&events);
  ASSERT_TRUE(thread.start());
  EXPECT_TRUE(thread.running());
  // (At most: a thread an earlier test let go may still be ending.)
  EXPECT_LE(process_threads(), before);
  EXPECT_FALSE(thread.defer([] {}));  // no thread yet: the caller runs it

  ASSERT_TRUE(post_connected(thread));
  ASSERT_TRUE(events.wait_for(1));
  const long long settled = voluntary_switches(tid.load());
  ASSERT_GE(settled, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(voluntary_switches(tid.load()) - settled, 1);

  // The sleeping thread takes the next records at once and in order.
  thread.post_simple(APP_EVENT_PAUSED);
  thread.post_simple(APP_EVENT_STOPPED);
  ASSERT_TRUE(events.wait_for(3));
  EXPECT_EQ(events.lines(), (std::vector<std::string>{"OnConnected()", "OnPaused()", "OnStopped()"}));
}

// Stopped before anything was posted: no thread was made, nothing is
// accepted after, and it cannot start again.
TEST(EventThread, StoppedBeforeTheFirstRecord) {
  const std::size_t before = process_threads();
  EventThread thread;
  ASSERT_TRUE(thread.start());
  thread.stop();
  EXPECT_FALSE(thread.running());
  EXPECT_FALSE(post_connected(thread));
  EXPECT_FALSE(thread.start());
  EXPECT_LE(process_threads(), before);
}

}  // namespace
