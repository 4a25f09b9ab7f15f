// The HTTP worker: order, callback shapes and threads, owners that go away,
// and stopping during a hung exchange.
#include "app/web/http_thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "app/web/tests/stand_in_fixture.h"
#include "platform/core/clock.h"

namespace {

using corvala_web_test::StandInTest;

// What the callbacks saw, in order; user values point at one of these.
struct Recorder {
  struct Reply {
    int kind;
    int status;
    std::string body;
    std::thread::id thread;
    std::vector<unsigned char> bytes;
    std::string file;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Reply> replies;
  int kind = 0;

  void Add(Reply r) {
    std::lock_guard<std::mutex> lock(mutex);
    replies.push_back(std::move(r));
    changed.notify_all();
  }
  std::vector<Reply> WaitFor(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return replies.size() >= n; });
    return replies;
  }
};

void OnReply(int status, std::string body, void* user) {
  auto* r = static_cast<Recorder*>(user);
  r->Add({r->kind, status, std::move(body), std::this_thread::get_id(), {}, {}});
}

void OnMap(int status, int size, unsigned char* data, std::string file, void* user) {
  auto* r = static_cast<Recorder*>(user);
  r->Add({CHttpThread::kMapKind, status, {}, std::this_thread::get_id(), {data, data + size}, std::move(file)});
}

class HttpThreadTest : public StandInTest {
 protected:
  void SetUp() override {
    for (int kind = 0; kind < CHttpThread::kKinds; ++kind) worker_.SetCallback(kind, OnReply);
    ASSERT_TRUE(worker_.Start());
    ASSERT_FALSE(worker_.Start());
  }
  void Get(int kind, Recorder& user, const std::string& path, HttpMapCallback map = nullptr,
           const std::string& file = "") {
    worker_.PushRequest(kind, &user, 2, "127.0.0.1", path, "", "", port(), file, 5000, map);
  }
  CHttpThread worker_;
};

TEST_F(HttpThreadTest, RunsRequestsInArrivalOrderOnTheWorkerThread) {
  Recorder a, b, c;
  a.kind = 0, b.kind = 1, c.kind = 3;
  Get(0, a, "/test/big?bytes=300000");  // the longest first: order is not speed
  Get(1, b, "/test/status/200");
  Get(3, c, "/test/nul");
  const auto ra = a.WaitFor(1), rb = b.WaitFor(1), rc = c.WaitFor(1);
  EXPECT_EQ(ra[0].body.size(), 300000u);
  EXPECT_EQ(rb[0].body, "status 200");
  EXPECT_EQ(rc[0].body, "ab cd  ef");
  EXPECT_NE(ra[0].thread, std::this_thread::get_id());
  EXPECT_EQ(ra[0].thread, rb[0].thread);
  EXPECT_EQ(rb[0].thread, rc[0].thread);
}

TEST_F(HttpThreadTest, OneRecorderSeesFifoOrder) {
  Recorder r;
  for (const char* path : {"/test/status/201", "/test/status/202", "/test/status/203", "/test/status/204"}) {
    Get(5, r, path);
  }
  const auto replies = r.WaitFor(4);
  std::vector<int> statuses;
  for (const auto& reply : replies) statuses.push_back(reply.status);
  EXPECT_EQ(statuses, (std::vector<int>{201, 202, 203, 204}));
}

TEST_F(HttpThreadTest, BodiesByKindAndStatus) {
  struct Case {
    const char* name;
    int kind;
    const char* path;
    int status;
    bool body;
  } cases[] = {
      {"302 to the channel kind brings the header block", 2, "/test/redirect", 302, true},
      {"302 to another kind brings nothing", 1, "/test/redirect", 302, false},
      {"a failure reaches the callback", 3, "/test/reset", static_cast<int>(ERROR_INTERNET_CONNECTION_RESET), false},
      {"an empty answer", 12, "/test/empty", -6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    Get(c.kind, r, c.path);
    const auto replies = r.WaitFor(1);
    EXPECT_EQ(replies[0].status, c.status);
    EXPECT_EQ(!replies[0].body.empty(), c.body) << replies[0].body;
    if (c.body) {
      EXPECT_NE(replies[0].body.find("\r\nLocation: "), std::string::npos);
    }
  }
}

TEST_F(HttpThreadTest, MapPictureOnlyOnSuccessAndRecordsWithoutHostAreDropped) {
  const std::string file = ::testing::TempDir() + "/map-" + std::to_string(getpid()) + ".png";
  Recorder map, after;
  Get(4, map, "/test/status/404", OnMap, file);  // no callback
  worker_.PushRequest(1, &after, 2, "", "/test/status/200", "", "", port(), "", 5000, nullptr);  // no host
  Get(4, map, "/maps/api/staticmap?center=1,2&key=Tq4mWx8Rb2Lk7Vn3Hd9Ps6Gf1Zc5Ye0Ju_Oa-Ni", OnMap, file);
  after.kind = 7;
  Get(7, after, "/test/status/200");
  const auto replies = map.WaitFor(1);
  after.WaitFor(1);
  ASSERT_EQ(map.replies.size(), 1u);
  EXPECT_EQ(replies[0].status, 200);
  EXPECT_EQ(replies[0].file, file);
  ASSERT_GT(replies[0].bytes.size(), 8u);
  EXPECT_EQ(replies[0].bytes[1], 'P');
  EXPECT_EQ(after.replies.size(), 1u);
  std::remove(file.c_str());
}

// The owner of a running callback forgets its requests from another
// thread: Forget returns only after that callback returned, and the owner's
// queued requests never run.
struct Blocking {
  std::atomic<bool> entered{false};
  std::atomic<bool> forgetting{false};
  std::atomic<bool> returned{false};
  std::atomic<int> calls{0};
};

void OnBlockingReply(int, std::string, void* user) {
  auto* b = static_cast<Blocking*>(user);
  b->calls++;
  b->entered = true;
  while (!b->forgetting) std::this_thread::yield();
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  b->returned = true;
}

TEST_F(HttpThreadTest, NoCallbackAfterTheOwnerForgotItsRequests) {
  Blocking owner;
  worker_.SetCallback(6, OnBlockingReply);
  worker_.PushRequest(6, &owner, 2, "127.0.0.1", "/test/status/200", "", "", port(), "", 5000, nullptr);
  worker_.PushRequest(6, &owner, 2, "127.0.0.1", "/test/status/200", "", "", port(), "", 5000, nullptr);
  while (!owner.entered) std::this_thread::yield();
  owner.forgetting = true;
  worker_.Forget(&owner);
  EXPECT_TRUE(owner.returned);
  // A request of another user still runs after the forgotten one.
  Recorder other;
  Get(0, other, "/test/status/200");
  other.WaitFor(1);
  EXPECT_EQ(owner.calls, 1);
}

// The owner's running callback queues its next request (as the log-in's
// discovery reply queues the channel request) while another thread forgets
// the owner: that request never runs, so no callback reaches an owner that
// is gone.
struct Queueing : Blocking {
  CHttpThread* worker = nullptr;
  int port = 0;
};

void OnQueueingReply(int, std::string, void* user) {
  auto* q = static_cast<Queueing*>(user);
  q->calls++;
  if (q->calls > 1) return;
  q->entered = true;
  while (!q->forgetting) std::this_thread::yield();
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();  // Forget is waiting by now
  q->worker->PushRequest(7, q, 2, "127.0.0.1", "/test/status/200", "", "", q->port, "", 5000, nullptr);
  q->returned = true;
}

TEST_F(HttpThreadTest, ARequestQueuedByTheRunningCallbackOfAForgottenOwnerNeverRuns) {
  Queueing owner;
  owner.worker = &worker_;
  owner.port = port();
  worker_.SetCallback(7, OnQueueingReply);
  worker_.PushRequest(7, &owner, 2, "127.0.0.1", "/test/status/200", "", "", port(), "", 5000, nullptr);
  while (!owner.entered) std::this_thread::yield();
  owner.forgetting = true;
  worker_.Forget(&owner);
  EXPECT_TRUE(owner.returned);
  // Requests run in order: once another user's later request has called
  // back, the forgotten owner's would have too.
  Recorder other;
  Get(0, other, "/test/status/200");
  other.WaitFor(1);
  EXPECT_EQ(owner.calls, 1);
}

TEST_F(HttpThreadTest, ForgettingARunningRequestSuppressesItsCallback) {
  Recorder owner, next;
  // The slow request times out after a second; it would call back with the
  // time-out, but its owner forgets it first (queued or running).
  worker_.PushRequest(3, &owner, 2, "127.0.0.1", "/test/slow", "", "", port(), "", 1000, nullptr);
  worker_.Forget(&owner);
  next.kind = 1;
  Get(1, next, "/test/status/200");
  next.WaitFor(1);
  EXPECT_TRUE(owner.replies.empty());
}

TEST_F(HttpThreadTest, StopEndsAHungExchangeWithoutItsCallback) {
  Recorder first, hung;
  Get(0, first, "/test/status/200");
  worker_.PushRequest(3, &hung, 2, "127.0.0.1", "/test/slow", "", "", port(), "", 60000, nullptr);
  first.WaitFor(1);
  worker_.Stop();  // returns once the slow exchange is cancelled
  EXPECT_FALSE(worker_.IsRunning());
  EXPECT_TRUE(hung.replies.empty());
}

// A callback that does not return until released: Stop waits for it only
// for a while (on the layer's clock, advanced here), then leaves the thread
// to finish on its own.
std::atomic<bool> stuck_entered{false}, stuck_release{false}, stuck_returned{false};

void OnStuckReply(int, std::string, void*) {
  stuck_entered = true;
  while (!stuck_release) std::this_thread::yield();
  stuck_returned = true;
}

TEST_F(HttpThreadTest, StopGivesUpOnACallbackThatDoesNotReturn) {
  worker_.SetCallback(8, OnStuckReply);
  worker_.PushRequest(8, nullptr, 2, "127.0.0.1", "/test/status/200", "", "", port(), "", 5000, nullptr);
  while (!stuck_entered) std::this_thread::yield();
  platform::TestClock clock;
  clock.install();
  std::thread stopper([&] { worker_.Stop(); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(CHttpThread::kStopWaitMs);
  stopper.join();
  clock.uninstall();
  EXPECT_FALSE(worker_.IsRunning());
  EXPECT_FALSE(stuck_returned);
  stuck_release = true;
  while (!stuck_returned) std::this_thread::yield();
  // The worker can be started again, with its callbacks.
  Recorder again;
  ASSERT_TRUE(worker_.Start());
  Get(1, again, "/test/status/200");
  EXPECT_EQ(again.WaitFor(1)[0].status, 200);
}

}  // namespace
