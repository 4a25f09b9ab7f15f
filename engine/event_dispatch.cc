/*
 * Queues notifications from any thread and delivers them one at a time on a dispatcher thread, to
 * the owner and the connected receivers. One mutex guards the queue, its counters and the receiver
 * list, and it is released while handlers or queued calls run, so these may post or connect
 * themselves. Urgent records wake the dispatcher at once; deferrable ones set a deadline and wait
 * for it or for an urgent record. Stopping from another thread queues a stop record behind the
 * pending work, while stopping from a delivery raises a flag that ends the loop before the next
 * record.
 */
#include "engine/event_dispatch.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "plugins/interface/codes.h"
#include "platform/core/thread.h"

// Shared between the bus object and the dispatcher thread. The thread holds its own reference, so
// the state outlives the bus when that is destroyed from inside a delivery.
struct event_dispatch::state {
  handler owner;
  mutable std::mutex lock;
  std::condition_variable wake;
  std::deque<event_t> queue;
  // Sum of the data sizes in the queue; push_locked does not add to it, so post does so itself
  // before pushing.
  std::size_t queued_bytes = 0;
  std::size_t dropped = 0;
  // Replaced whole on connect, so a delivery reads a snapshot without the lock.
  std::shared_ptr<const std::vector<handler>> receivers = std::make_shared<std::vector<handler>>();
  std::thread thread;
  // The stop flag of the running dispatcher; each start makes a new one, so
  // a dispatcher told to stop from inside its own delivery never picks up
  // records meant for its successor.
  std::shared_ptr<bool> stop_now;
  // Deferrable codes and how long the oldest of them may wait.
  std::vector<int> deferred_codes;
  std::chrono::milliseconds longest{0};
  // Queued records that wake the dispatcher (everything not deferrable).
  std::size_t urgent = 0;
  // When the deferred records queued now must go out; max while none waits.
  std::chrono::steady_clock::time_point flush_due = std::chrono::steady_clock::time_point::max();

  // Asked once when a record is pushed and again when it is taken out. Both answers must agree or
  // urgent drifts, which is why the codes have to be set before the first post. Queued calls are
  // always urgent.
  bool deferrable(const event_t& e) const {
    return !e.call && std::find(deferred_codes.begin(), deferred_codes.end(), e.code) != deferred_codes.end();
  }
  // Appends under the lock; true when the dispatcher must be woken.
  bool push_locked(event_t event) {
    bool wake_now = true;
    if (deferrable(event)) {
      // Only the first deferred record of a period wakes the dispatcher, to
      // start its timed wait; the others ride along.
      wake_now = flush_due == std::chrono::steady_clock::time_point::max();
      // Set by the oldest waiting record and not moved by later ones, so a steady stream cannot
      // push the deadline away.
      if (wake_now) flush_due = std::chrono::steady_clock::now() + longest;
    } else {
      ++urgent;
    }
    queue.push_back(std::move(event));
    return wake_now;
  }
  // Once the deadline has passed this stays true until the queue is empty, so the whole backlog
  // goes out in one run.
  bool ready_locked(bool stopping) const {
    return stopping || urgent > 0 || (!queue.empty() && std::chrono::steady_clock::now() >= flush_due);
  }
};

event_dispatch::event_dispatch(handler owner) : state_(std::make_shared<state>()) {
  state_->owner = std::move(owner);
}

// The order matters: stop lets a running dispatcher deliver what is queued while the receivers are
// still connected. If none was running, clear discards the records.
event_dispatch::~event_dispatch() {
  stop();
  disconnect_all();
  clear();
}

bool event_dispatch::post(unsigned size, int code, int param, const unsigned char* data, bool call_handler) {
  event_t event;
  event.call_handler = call_handler;
  event.code = code;
  event.param = param;
  if (size > 0 && data != nullptr) event.data.assign(data, data + size);
  {
    std::lock_guard<std::mutex> g(state_->lock);
    // The byte test includes the new record, so one larger than max_queued_bytes is refused even
    // by an empty queue.
    if (state_->queue.size() >= max_queued_records || state_->queued_bytes + event.data.size() > max_queued_bytes) {
      // The first drop and then every thousandth, not one line per record.
      if (state_->dropped++ % 1000 == 0)
        std::fprintf(stderr, "[graph bus] queue full (%zu records): %zu notifications dropped\n",
                     state_->queue.size(), state_->dropped);
      return false;
    }
    state_->queued_bytes += event.data.size();
    // A deferred record that joins a wait already under way needs no wake-up.
    if (!state_->push_locked(std::move(event))) return true;
  }
  state_->wake.notify_one();
  return true;
}

void event_dispatch::post_call(std::function<void()> call) {
  event_t event;
  event.call = std::move(call);
  {
    std::lock_guard<std::mutex> g(state_->lock);
    // The answer can be ignored: a queued call is never deferrable, so the dispatcher has to be
    // woken each time.
    state_->push_locked(std::move(event));
  }
  state_->wake.notify_one();
}

void event_dispatch::deliver_now(int code, int param, unsigned size, const unsigned char* data) {
  std::shared_ptr<const std::vector<handler>> receivers;
  {
    std::lock_guard<std::mutex> g(state_->lock);
    receivers = state_->receivers;
  }
  if (data == nullptr) size = 0;
  for (const handler& receiver : *receivers) receiver(code, param, size, size > 0 ? data : nullptr);
}

void event_dispatch::defer(std::vector<int> codes, std::chrono::milliseconds longest) {
  std::lock_guard<std::mutex> g(state_->lock);
  state_->deferred_codes = std::move(codes);
  state_->longest = longest;
}

void event_dispatch::connect(handler receiver) {
  std::lock_guard<std::mutex> g(state_->lock);
  // Copies the list instead of changing it, because a delivery under way may still be iterating
  // over the old one; the new receiver is called from the next record on.
  auto next = std::make_shared<std::vector<handler>>(*state_->receivers);
  next->push_back(std::move(receiver));
  state_->receivers = std::move(next);
}

void event_dispatch::disconnect_all() {
  std::lock_guard<std::mutex> g(state_->lock);
  state_->receivers = std::make_shared<std::vector<handler>>();
}

bool event_dispatch::start() {
  std::lock_guard<std::mutex> g(state_->lock);
  if (state_->thread.joinable()) return true;
  state_->stop_now = std::make_shared<bool>(false);
  try {
    state_->thread = std::thread(&event_dispatch::run, state_, state_->stop_now);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void event_dispatch::run(std::shared_ptr<state> s, std::shared_ptr<bool> stop_now) {
  platform::set_thread_name("zarn2-graph-bus");
  std::unique_lock<std::mutex> lock(s->lock);
  for (;;) {
    while (!s->ready_locked(*stop_now)) {
      // Without a deferred record there is no deadline. Either wait can also end early, so the
      // loop tests the condition again.
      if (s->flush_due == std::chrono::steady_clock::time_point::max())
        s->wake.wait(lock);
      else
        s->wake.wait_until(lock, s->flush_due);
    }
    // Only a stop from inside a delivery sets this flag; the queue is left as it is for the next
    // start.
    if (*stop_now) break;
    event_t event = std::move(s->queue.front());
    s->queue.pop_front();
    s->queued_bytes -= event.data.size();
    if (!s->deferrable(event)) --s->urgent;
    // The deadline is kept while records remain. With D1, U, D2 queued, where U is urgent, D1 and
    // U go out at once and D2 waits for the deadline that D1 set.
    if (s->queue.empty()) s->flush_due = std::chrono::steady_clock::time_point::max();
    if (event.code == BUS_STOP) break;
    auto receivers = s->receivers;
    lock.unlock();
    const auto size = static_cast<unsigned>(event.data.size());
    const unsigned char* data = event.data.empty() ? nullptr : event.data.data();
    if (event.call) {
      event.call();
    } else {
      if (event.call_handler && s->owner) s->owner(event.code, event.param, size, data);
      for (const handler& receiver : *receivers) receiver(event.code, event.param, size, data);
    }
    lock.lock();
  }
}

void event_dispatch::stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> g(state_->lock);
    if (!state_->thread.joinable()) return;
    // Taking the thread out under the lock lets one caller end it; a second stop finds nothing
    // joinable and returns.
    thread = std::move(state_->thread);
    if (thread.get_id() == std::this_thread::get_id()) {
      *state_->stop_now = true;
    } else {
      event_t stop_record;
      stop_record.code = BUS_STOP;
      // Goes in without the limit checks of post, so a full queue cannot keep the dispatcher from
      // being stopped.
      state_->push_locked(std::move(stop_record));
    }
  }
  state_->wake.notify_all();
  if (thread.get_id() == std::this_thread::get_id()) {
    // A thread cannot join itself. The loop leaves through its flag once the current delivery
    // returns.
    thread.detach();
  } else {
    thread.join();
  }
}

// Counters and deadline are reset with the queue; a leftover urgent count would make the
// dispatcher take from an empty queue.
void event_dispatch::clear() {
  std::lock_guard<std::mutex> g(state_->lock);
  state_->queue.clear();
  state_->queued_bytes = 0;
  state_->urgent = 0;
  state_->flush_due = std::chrono::steady_clock::time_point::max();
}

std::size_t event_dispatch::dropped() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->dropped;
}

std::size_t event_dispatch::queued() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->queue.size();
}

bool event_dispatch::running() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->thread.joinable();
}
