// The notification bus of one graph. Plug-in objects notify through their
// host and the engine posts its switches and relay media on it; one
// dispatcher thread delivers every record in posting order, first to the
// graph's owner (when the record asks for it) and then to every connected
// receiver in connection order. The dispatcher sleeps until a post or a stop
// wakes it; records of codes marked deferrable (defer) wake it at most once
// a period.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One queued notification with the bus's own copy of the data.
struct event_t {
  bool call_handler = false;
  // Set for a queued call (post_call): run instead of the handlers.
  std::function<void()> call;
  int code = 0;
  int param = 0;
  std::vector<std::uint8_t> data;
};

class event_dispatch {
 public:
  using handler = std::function<void(int code, int param, unsigned size, const unsigned char* data)>;

  // The queue's bound. A dispatcher held up (a delivery that waits for the
  // engine lock, a graph that is not running) must not let plug-ins that
  // keep notifying grow the process without end: past either figure a
  // posted record is dropped and counted. Queued calls are never dropped.
  static constexpr std::size_t max_queued_records = 10000;
  static constexpr std::size_t max_queued_bytes = 32 * 1024 * 1024;

  explicit event_dispatch(handler owner);
  // Stops the dispatcher, disconnects every receiver and frees what is
  // still queued without delivering it.
  ~event_dispatch();
  event_dispatch(const event_dispatch&) = delete;
  event_dispatch& operator=(const event_dispatch&) = delete;

  // Copies exactly size bytes (none when size is 0: receivers then get a
  // null pointer) and appends the record; returns at once, from any thread.
  // False when the queue is full and the record was dropped.
  bool post(unsigned size, int code, int param, const unsigned char* data, bool call_handler);
  // Runs the call on the dispatcher, in order after everything posted
  // before it; it is dropped with the queue like any record.
  void post_call(std::function<void()> call);
  // Hands a record to every connected receiver (not the owner) on the
  // caller's thread, before returning. For a bus whose dispatcher has not
  // started: a posted record would reach the receivers only once it runs.
  void deliver_now(int code, int param, unsigned size, const unsigned char* data);
  // Receivers are called in connection order.
  void connect(handler receiver);
  void disconnect_all();

  // Records of these codes do not wake the dispatcher: they go out, in
  // order, with the next record that does, or once the oldest of them has
  // waited `longest`. For copies of media that nobody waits for frame by
  // frame: a steady stream of them then costs the dispatcher two wake-ups a
  // period instead of one a record. Set before the first post.
  void defer(std::vector<int> codes, std::chrono::milliseconds longest);

  // Starts the dispatcher thread (nothing when it runs already).
  bool start();
  // Delivers everything queued before the stop, then ends the dispatcher and
  // waits for it. Called from a delivery on the dispatcher itself, it ends
  // the dispatcher once that delivery returns; what is still queued waits
  // for the next start.
  void stop();
  // Frees every queued record undelivered.
  void clear();

  std::size_t queued() const;
  // Records dropped because the queue was full.
  std::size_t dropped() const;
  bool running() const;

 private:
  struct state;
  static void run(std::shared_ptr<state> s, std::shared_ptr<bool> stop_now);

  std::shared_ptr<state> state_;
};
