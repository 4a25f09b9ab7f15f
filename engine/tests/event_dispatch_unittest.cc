/*
 * Exercises event_dispatch, a queue whose records a dispatcher thread hands to the owner's handler
 * and then to the connected receivers while a run lasts from start to stop. The tests post before,
 * during and after runs, from outside and from within deliveries, and compare the order in which
 * things arrive. Most of them do so through delivery_log, whose handlers turn each delivery into
 * one line of text. Whatever a handler refers to is declared before the bus, so that it outlives
 * the dispatcher.
 */
#include "engine/event_dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records "who:code:param:bytes" for every delivery.
class delivery_log {
 public:
  // The handler keeps a plain pointer to this log but its own copy of the name, so the log must
  // outlive each bus it is given to.
  event_dispatch::handler as(const std::string& who) {
    return [this, who](int code, int param, unsigned size, const unsigned char* data) {
      std::string line = who + ":" + std::to_string(code) + ":" + std::to_string(param) + ":";
      // Null data is written out, which tells it apart from an empty payload; bytes are joined by
      // dots, so {1, 2} reads "1.2".
      if (data == nullptr) line += "null";
      for (unsigned i = 0; i < size; ++i) line += std::to_string(data[i]) + (i + 1 < size ? "." : "");
      std::lock_guard<std::mutex> g(lock_);
      lines_.push_back(line);
      changed_.notify_all();
    };
  }
  bool wait_for(std::size_t n) {
    std::unique_lock<std::mutex> l(lock_);
    // Returns once at least n lines are there, or false after five seconds. Surplus lines do not
    // fail it; the tests find those by comparing the whole log after stop.
    return changed_.wait_for(l, std::chrono::seconds(5), [&] { return lines_.size() >= n; });
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> g(lock_);
    // A copy made under the lock, since the dispatcher may still be adding lines while the test
    // reads.
    return lines_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

TEST(EventDispatch, OwnerFirstThenReceiversInConnectionOrder) {
  delivery_log log;
  event_dispatch bus(log.as("owner"));
  bus.connect(log.as("source"));
  bus.connect(log.as("renderer"));
  const unsigned char size[12] = {0x80, 2, 0, 0, 0x68, 1, 0, 0, 90, 0, 0, 0};
  // The size comes first here, while handlers receive code, parameter, size and data. The last
  // argument decides whether the owner is told besides the receivers.
  bus.post(12, 4222, 0, size, true);
  // Only one byte is taken from the array, so 0x80 arrives alone as "128".
  bus.post(1, 5519, 0, size, false);  // the engine's own switch: receivers only
  ASSERT_TRUE(bus.start());
  // Three deliveries of the first record and two of the second.
  ASSERT_TRUE(log.wait_for(5));
  bus.stop();
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "owner:4222:0:128.2.0.0.104.1.0.0.90.0.0.0",
                             "source:4222:0:128.2.0.0.104.1.0.0.90.0.0.0",
                             "renderer:4222:0:128.2.0.0.104.1.0.0.90.0.0.0",
                             "source:5519:0:128",
                             "renderer:5519:0:128",
                         }));
}

TEST(EventDispatch, AQueuedCallRunsAfterWhatCameBeforeItAndReachesNoReceiver) {
  delivery_log log;
  event_dispatch bus(log.as("owner"));
  bus.connect(log.as("source"));
  // The call writes to the same log as the handlers, which makes its place among the records
  // visible.
  auto record = log.as("call");
  bus.post(0, 1000, 0, nullptr, true);  // a source's "connected", queued before the run
  bus.post_call([&record] { record(2000, 0, 0, nullptr); });
  bus.post(0, 1001, 0, nullptr, true);
  ASSERT_TRUE(bus.start());
  ASSERT_TRUE(log.wait_for(5));
  bus.stop();
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"owner:1000:0:null", "source:1000:0:null", "call:2000:0:null",
                                                   "owner:1001:0:null", "source:1001:0:null"}));
}

TEST(EventDispatch, SizeZeroGivesNullDataAndTheCopyIsExact) {
  delivery_log log;
  event_dispatch bus(log.as("owner"));
  unsigned char data[3] = {1, 2, 3};
  // The size rules, not the pointer: with 0 the handler gets null although data was given.
  bus.post(0, 4102, 0, data, true);
  bus.post(2, 5513, 7, data, true);
  data[0] = 99;  // the bus holds its own copy
  bus.start();
  ASSERT_TRUE(log.wait_for(2));
  bus.stop();
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"owner:4102:0:null", "owner:5513:7:1.2"}));
}

TEST(EventDispatch, StopDeliversWhatCameBeforeLaterPostsWaitForTheNextRun) {
  delivery_log log;
  event_dispatch bus(log.as("owner"));
  bus.start();
  bus.post(0, 1, 0, nullptr, true);
  bus.post(0, 2, 0, nullptr, true);
  bus.stop();
  // Read without waiting, because stop returns only after both earlier records have been
  // delivered.
  EXPECT_EQ(log.lines().size(), 2u);
  bus.post(0, 3, 0, nullptr, true);
  // Accepted although nothing runs; it stays queued until the next start.
  EXPECT_EQ(bus.queued(), 1u);
  bus.start();
  ASSERT_TRUE(log.wait_for(3));
  bus.stop();
  EXPECT_EQ(log.lines().back(), "owner:3:0:null");
}

// Deferrable records (decoded media of a graph that plays nothing) wait for
// the next record that wakes the dispatcher and go out before it, in order;
// a stop delivers them too.
TEST(EventDispatch, DeferredRecordsRideWithTheNextUrgentOneInOrder) {
  delivery_log log;
  event_dispatch bus(log.as("owner"));
  // An hour is far beyond the test's length, so whatever is delivered below was not released by
  // the period.
  bus.defer({5514}, std::chrono::hours(1));
  ASSERT_TRUE(bus.start());
  bus.post(0, 5514, 1, nullptr, true);
  bus.post(0, 5514, 2, nullptr, true);
  // Nothing wakes the dispatcher for them within the hour.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(bus.queued(), 2u);
  // This code is not deferrable, so it wakes the dispatcher, and the two waiting records go out
  // first: 1, 2, then 3.
  bus.post(0, 4222, 3, nullptr, true);
  ASSERT_TRUE(log.wait_for(3));
  bus.post(0, 5514, 4, nullptr, true);
  bool called = false;
  bus.post_call([&] { called = true; });
  bus.post(0, 5514, 5, nullptr, true);
  // The record posted after the call has nothing behind it to wake the dispatcher, so it is the
  // stop that brings it out.
  bus.stop();
  EXPECT_TRUE(called);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"owner:5514:1:null", "owner:5514:2:null", "owner:4222:3:null",
                                                   "owner:5514:4:null", "owner:5514:5:null"}));
}

// With nothing else posted, deferred records still go out once the oldest
// has waited its period, again and again.
TEST(EventDispatch, DeferredRecordsGoOutAloneAfterTheirPeriod) {
  delivery_log log;
  event_dispatch bus(log.as("owner"));
  bus.defer({5514, 5515}, std::chrono::milliseconds(20));
  ASSERT_TRUE(bus.start());
  for (int round = 0; round < 3; ++round) {
    bus.post(0, 5514, round, nullptr, true);
    bus.post(0, 5515, round, nullptr, true);
    // Waiting for 2, 4 and then 6 lines keeps the rounds apart: each pair must be released by a
    // period of its own, which shows that the timer starts anew.
    ASSERT_TRUE(log.wait_for(2 * (round + 1))) << "round " << round;
  }
  bus.stop();
  EXPECT_EQ(log.lines().size(), 6u);
  EXPECT_EQ(log.lines().back(), "owner:5515:2:null");
}

TEST(EventDispatch, TeardownFreesQueuedRecordsUndelivered) {
  delivery_log log;
  {
    event_dispatch bus(log.as("owner"));
    bus.connect(log.as("object"));
    // The bus is never started, so all 100 records are still queued when the scope ends and its
    // destructor has to free them.
    for (int i = 0; i < 100; ++i) bus.post(4, 4001, 0, reinterpret_cast<const unsigned char*>("abcd"), false);
    EXPECT_EQ(bus.queued(), 100u);
  }
  EXPECT_TRUE(log.lines().empty());
}

TEST(EventDispatch, NotifyFromACommandIsDeliveredAfterIt) {
  delivery_log log;
  event_dispatch bus(log.as("owner"));
  auto record = log.as("object");
  bus.connect([&](int code, int param, unsigned size, const unsigned char* data) {
    record(code, param, size, data);
    // Without this return the handler would answer its own notification with another, endlessly.
    if (code == 4106) return;
    // Posting from inside a delivery queues the record behind the running one and does not nest
    // it. The owner sees this one but not 4101, which was posted for receivers only.
    bus.post(0, 4106, 0, nullptr, true);  // as a plug-in's notify would
  });
  bus.post(0, 4101, 0, nullptr, false);
  bus.start();
  ASSERT_TRUE(log.wait_for(3));
  bus.stop();
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"object:4101:0:null", "owner:4106:0:null", "object:4106:0:null"}));
}

TEST(EventDispatch, PostsFromManyThreadsArriveWholeAndInPerThreadOrder) {
  std::mutex lock;
  std::vector<std::vector<int>> seen(4);
  std::size_t count = 0;
  std::condition_variable done;
  event_dispatch bus([&](int code, int param, unsigned size, const unsigned char* data) {
    ASSERT_EQ(size, 64u);
    // Each poster fills its block with its own number, so bytes from two threads mixed in one
    // record would differ from the parameter.
    for (unsigned i = 0; i < size; ++i) ASSERT_EQ(data[i], static_cast<unsigned char>(param));
    std::lock_guard<std::mutex> g(lock);
    seen[param].push_back(code);
    ++count;
    done.notify_all();
  });
  bus.start();
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&bus, t] {
      // This buffer dies with its thread, perhaps before the last records are delivered, so the
      // bus must have copied it.
      std::vector<unsigned char> data(64, static_cast<unsigned char>(t));
      for (int i = 0; i < 500; ++i) bus.post(64, i, t, data.data(), true);
    });
  }
  for (auto& p : posters) p.join();
  {
    std::unique_lock<std::mutex> l(lock);
    // Four threads with 500 posts each. The wait shares the handler's mutex, so the count is not
    // read while it changes.
    ASSERT_TRUE(done.wait_for(l, std::chrono::seconds(5), [&] { return count == 2000; }));
  }
  bus.stop();
  for (const auto& codes : seen) {
    ASSERT_EQ(codes.size(), 500u);
    // Order is promised within one thread; how the four threads interleave is left open.
    for (int i = 0; i < 500; ++i) EXPECT_EQ(codes[i], i);
  }
}

TEST(EventDispatch, StopFromADeliveryEndsAfterIt) {
  delivery_log log;
  auto record = log.as("owner");
  event_dispatch bus([&](int code, int param, unsigned size, const unsigned char* data) {
    // The stop runs on the dispatcher's own thread, which cannot wait for itself. It comes before
    // the recording, so once the test sees the line, the stop has already been asked for.
    if (code == 2000) bus.stop();  // a graph stopped from its own handler
    record(code, param, size, data);
  });
  bus.post(0, 2000, 0, nullptr, true);
  bus.post(0, 7, 0, nullptr, true);
  bus.start();
  ASSERT_TRUE(log.wait_for(1));
  EXPECT_FALSE(bus.running());
  // The second record was queued in time but the run ended before its turn, so it is kept and not
  // lost.
  EXPECT_EQ(bus.queued(), 1u);
  bus.start();  // a new run picks up what waited
  ASSERT_TRUE(log.wait_for(2));
  bus.stop();
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"owner:2000:0:null", "owner:7:0:null"}));
}

}  // namespace

namespace {

// A dispatcher held up in a delivery (as by the engine lock) while a
// plug-in keeps notifying: the queue stops at its bound, what it took is
// delivered in order once the delivery returns, and it takes records again.
TEST(EventDispatch, AHeldDispatcherQueuesUpToTheBoundAndDropsTheRest) {
  // Each case reaches one bound first. Large records are 1 << 20 bytes each, so shifting the byte
  // bound right by 20 gives how many fit.
  const struct {
    const char* name;
    unsigned size;
    std::size_t accepted;
  } kCases[] = {
      {"small records stop at the record bound", 4, event_dispatch::max_queued_records},
      {"large records stop at the byte bound", 1 << 20, event_dispatch::max_queued_bytes >> 20},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::mutex engine_lock;
    std::unique_lock<std::mutex> held(engine_lock);
    std::atomic<int> delivered{0};
    std::atomic<int> last_param{-1};
    bool in_order = true;
    event_dispatch bus([&](int code, int param, unsigned, const unsigned char*) {
      // Blocks until the test unlocks, then lets go at once, as the guard lives only for this
      // statement.
      if (code == 1) std::lock_guard<std::mutex> wait(engine_lock);  // the held-up delivery
      if (code == 2) {
        // The last parameter starts at -1, so the first record must carry 0 and each later one
        // exactly one more.
        in_order = in_order && param == last_param + 1;
        last_param = param;
      }
      ++delivered;
    });
    const std::vector<unsigned char> bytes(c.size, 0x5A);
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(bus.post(0, 1, 0, nullptr, true));
    while (bus.queued() != 0) std::this_thread::yield();  // the dispatcher is in the held delivery
    std::size_t accepted = 0;
    // The parameter is the number accepted so far, not the loop index, so a refused post leaves no
    // gap in the sequence the handler checks.
    for (std::size_t i = 0; i < c.accepted + 50; ++i)
      accepted += bus.post(c.size, 2, static_cast<int>(accepted), bytes.data(), true) ? 1 : 0;
    EXPECT_EQ(accepted, c.accepted);
    // The held record is not counted, since the dispatcher took it off the queue before the
    // filling began.
    EXPECT_EQ(bus.queued(), c.accepted);
    EXPECT_EQ(bus.dropped(), 50u);
    // Must come before the stop, which waits for the held delivery and would otherwise never
    // return.
    held.unlock();
    bus.stop();
    // The extra one is the held record with code 1.
    EXPECT_EQ(delivered.load(), static_cast<int>(c.accepted) + 1);
    EXPECT_TRUE(in_order);
    EXPECT_TRUE(bus.post(c.size, 3, 0, bytes.data(), true)) << "the emptied queue takes records again";
  }
}

}  // namespace
