// The engine object's lock destroys what was retired under it only once its
// outermost level is released, so a destructor that joins a thread which
// needs the lock does not wait for its own caller.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_lock.h"

namespace {

// Stands for a graph whose dispatcher enters the relay handler: its
// destruction waits (bounded) for another thread to take the lock.
struct needs_the_lock {
  needs_the_lock(engine_lock& lock, std::vector<std::string>& log, std::string name)
      : lock_(lock), log_(log), name_(std::move(name)) {}
  ~needs_the_lock() {
    auto entered = std::async(std::launch::async, [this] {
      std::lock_guard<engine_lock> g(lock_);
      return true;
    });
    const bool took = entered.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    log_.push_back(name_ + (took ? " joined" : " would deadlock"));
    if (!took) std::terminate();  // the future's destructor would wait forever
  }
  engine_lock& lock_;
  std::vector<std::string>& log_;
  std::string name_;
};

TEST(EngineLock, RetiredObjectsGoAfterTheOutermostReleaseInOrder) {
  engine_lock lock;
  std::vector<std::string> log;
  {
    std::lock_guard<engine_lock> outer(lock);
    {
      std::lock_guard<engine_lock> inner(lock);
      lock.retire(std::make_shared<needs_the_lock>(lock, log, "first"));
    }
    EXPECT_TRUE(log.empty());  // the inner release keeps them
    lock.retire(std::make_shared<needs_the_lock>(lock, log, "second"));
    lock.retire(nullptr);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"first joined", "second joined"}));
}

TEST(EngineLock, ADestructorMayRetireMore) {
  engine_lock lock;
  std::vector<std::string> log;
  struct retires_another {
    engine_lock& lock;
    std::vector<std::string>& log;
    ~retires_another() {
      std::lock_guard<engine_lock> g(lock);
      lock.retire(std::make_shared<needs_the_lock>(lock, log, "late"));
    }
  };
  {
    std::lock_guard<engine_lock> g(lock);
    lock.retire(std::shared_ptr<retires_another>(new retires_another{lock, log}));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"late joined"}));
}

}  // namespace
