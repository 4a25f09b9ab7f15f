// The control calls of an outside library's source loader (connect, play,
// pause, seek, stop...) come on the adapter's threads and run on the
// loader's own worker thread, in the order they came: a queue of commands
// the worker drains before each of its waits.
#pragma once

#include <deque>
#include <mutex>

#include "platform/media/unknown.h"

enum class loader_op { connect, play, pause, forward, rewind, seek_seconds, seek_time, stop, disconnect, exit };

struct loader_command {
  loader_op what;
  double value;  // the rate, the position or the time, as the call gave it
};

class loader_commands {
 public:
  // Any thread: queues a command and wakes the worker.
  void post(loader_op what, double value = 0) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      queue_.push_back({what, value});
    }
    wake_.Set();
  }

  // Any thread: ends the worker's wait without a command.
  void wake() { wake_.Set(); }

  // The worker's loop: execute(command) for every command queued, in order,
  // then a wait of step() ms (INFINITE: until the next post or wake), and
  // again; returns once execute returns false.
  template <class Execute, class Step>
  void run(Execute&& execute, Step&& step) {
    for (;;) {
      for (;;) {
        loader_command c;
        {
          std::lock_guard<std::mutex> lock(lock_);
          if (queue_.empty()) break;
          c = queue_.front();
          queue_.pop_front();
        }
        if (!execute(c)) return;
      }
      wake_.Wait(step());
    }
  }

 private:
  std::mutex lock_;
  std::deque<loader_command> queue_;
  CAMEvent wake_{FALSE};
};
