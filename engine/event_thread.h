// The thread of one engine object that calls the application's callback
// interfaces. Any thread posts records; the event thread delivers them in
// order. It sleeps on a condition that a post or a stop wakes, so an idle
// engine object costs no CPU, and it is made by the first record accepted,
// so an engine object that never reports anything costs no thread either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/app_event.h"

class IBrivonPlayerEvent;
class IBrivonKVREvent;

class EventThread {
 public:
  // Posts are refused once this many records are queued (so at most one
  // more than this is ever waiting).
  static constexpr std::size_t kQueueLimit = 10000;

  EventThread();
  // Stops delivery, waits for a callback in progress to return (except when
  // called from a callback on this thread, which cannot wait for itself) and
  // frees the records still queued without delivering them.
  virtual ~EventThread();
  EventThread(const EventThread&) = delete;
  EventThread& operator=(const EventThread&) = delete;

  // Stops delivery and refuses further posts; waits for a callback in
  // progress unless called from one. Queued records stay until destruction.
  void stop();

  // Starts accepting posts (once: false when called before); the thread
  // itself is made with the first record. A post that cannot make it is
  // refused, and so is every later one.
  bool start();

  void set_player_event(IBrivonPlayerEvent* events);
  void set_kvr_event(IBrivonKVREvent* events);

  // Copies every text and the payload. Null texts read as empty. False when
  // the thread is not running or more than kQueueLimit records are queued.
  bool post(int type, int value1, int value2, float value, std::uint8_t flag, const char* code, const char* text,
            const char* extra, VideoInfo* video, AudioInfo* audio, const std::uint8_t* payload, int payload_length);
  // Queues a record as it is; the same refusals as above.
  bool post(std::unique_ptr<app_event> event);
  bool post_error(const char* code, const char* text);
  bool post_simple(int type) { return post(type, 0, 0, 0.0f, 0, "", "", "", nullptr, nullptr, nullptr, 0); }

  // The oldest record, or null; for the thread's loop and for tests.
  std::unique_ptr<app_event> pop();

  // Runs fn on the event thread after the callback in progress (if any) has
  // returned, before the next record. Used for work that must not happen
  // inside a callback, such as destroying the engine object that called it.
  // False when the thread has not started or has ended; the caller then
  // runs fn itself.
  bool defer(std::function<void()> fn);

  std::size_t queued() const;
  bool running() const;
  // True on the event thread itself, that is inside a callback.
  bool on_thread() const;

 private:
  struct state;
  static void run(std::shared_ptr<state> s);
  // Under the state's lock: makes the thread unless it exists; false when
  // it could not be made.
  static bool spawn_locked(const std::shared_ptr<state>& s);

  // Shared with the thread, so a destructor called from a callback can
  // return while the loop still finishes that callback.
  std::shared_ptr<state> state_;
};
