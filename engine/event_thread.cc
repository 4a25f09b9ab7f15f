/*
 * Delivers application events to the player and KVR callbacks on one worker thread, which also
 * runs deferred functions. start only opens the queue; the first accepted post creates the thread.
 * Deferred functions run ahead of queued events and still run after a stop, whereas events left in
 * the queue at a stop are not delivered by the loop. The mutex guards the queue and the flags and
 * is released during callbacks, so a callback may post, defer or stop.
 */
#include "engine/event_thread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/app_event_dispatch.h"
#include "platform/core/thread.h"

// The worker holds its own reference, so this outlives an EventThread that is destroyed from one
// of its own callbacks.
struct EventThread::state {
  // Atomic because the setters write the two callback pointers without taking the lock.
  std::atomic<IBrivonPlayerEvent*> player{nullptr};
  std::atomic<IBrivonKVREvent*> kvr{nullptr};
  mutable std::mutex lock;
  std::condition_variable wake;
  std::deque<std::unique_ptr<app_event>> queue;
  std::vector<std::function<void()>> deferred;
  bool started = false;  // start() was called: it succeeds once
  bool running = false;
  // Set under the same lock hold that takes the last deferred functions, so a function accepted by
  // defer is sure to be picked up.
  bool ended = false;
  std::thread thread;
  std::atomic<std::thread::id> thread_id{};
};

EventThread::EventThread() : state_(std::make_shared<state>()) {}

EventThread::~EventThread() {
  stop();
  std::lock_guard<std::mutex> g(state_->lock);
  state_->queue.clear();
}

void EventThread::stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> g(state_->lock);
    state_->running = false;
    // Cleared under the lock, so the loop cannot pick the callbacks up for another event. A
    // dispatch already under way works with the pointers it read before, and the join below waits
    // for it.
    state_->player = nullptr;
    state_->kvr = nullptr;
    thread = std::move(state_->thread);
  }
  state_->wake.notify_all();
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id()) {
      // Called from a callback: the loop ends as soon as it returns.
      thread.detach();
    } else {
      thread.join();
    }
  }
}

bool EventThread::start() {
  std::lock_guard<std::mutex> g(state_->lock);
  if (state_->started) return false;
  state_->started = true;
  state_->running = true;
  return true;
}

// Called with the lock held; does nothing when the thread exists already.
bool EventThread::spawn_locked(const std::shared_ptr<state>& s) {
  if (s->thread.joinable()) return true;
  try {
    s->thread = std::thread(&EventThread::run, s);
  } catch (const std::system_error&) {
    // No thread: nothing can be delivered, so nothing more is accepted.
    s->running = false;
    return false;
  }
  // The new thread first waits for the lock held here, so its id is stored before any callback can
  // ask on_thread.
  s->thread_id = s->thread.get_id();
  return true;
}

void EventThread::run(std::shared_ptr<state> s) {
  platform::set_thread_name("zarn2-events");
  std::unique_lock<std::mutex> lock(s->lock);
  for (;;) {
    s->wake.wait(lock, [&s] { return !s->running || !s->queue.empty() || !s->deferred.empty(); });
    // Tested before running, so that work deferred ahead of a stop is still done. The list is
    // moved out because a function may call defer again, which takes the lock.
    if (!s->deferred.empty()) {
      auto work = std::move(s->deferred);
      s->deferred.clear();
      lock.unlock();
      for (auto& fn : work) fn();
      lock.lock();
      continue;
    }
    if (!s->running) break;
    std::unique_ptr<app_event> event = std::move(s->queue.front());
    s->queue.pop_front();
    // Events behind the quit record stay queued; they can still be taken with pop or are freed by
    // the destructor.
    if (event->type == APP_EVENT_QUIT) {
      s->running = false;
      break;
    }
    IBrivonPlayerEvent* player = s->player;
    IBrivonKVREvent* kvr = s->kvr;
    lock.unlock();
    dispatch_app_event(*event, player, kvr);
    // Frees the event, payload included, before the lock is taken again, so posting threads do not
    // wait for it.
    event.reset();
    lock.lock();
  }
  s->ended = true;
  auto work = std::move(s->deferred);
  s->deferred.clear();
  lock.unlock();
  for (auto& fn : work) fn();
}

void EventThread::set_player_event(IBrivonPlayerEvent* events) { state_->player = events; }
void EventThread::set_kvr_event(IBrivonKVREvent* events) { state_->kvr = events; }

// Null strings become empty ones and the payload is copied, so its buffer may be reused after the
// call. The video and audio pointers are stored as given. A null payload or a length of zero or
// less leaves the payload empty.
bool EventThread::post(int type, int value1, int value2, float value, std::uint8_t flag, const char* code,
                       const char* text, const char* extra, VideoInfo* video, AudioInfo* audio,
                       const std::uint8_t* payload, int payload_length) {
  auto event = std::make_unique<app_event>();
  event->type = type;
  event->value1 = value1;
  event->value2 = value2;
  event->value = value;
  event->flag = flag;
  event->code = code != nullptr ? code : "";
  event->text = text != nullptr ? text : "";
  event->extra = extra != nullptr ? extra : "";
  event->video = video;
  event->audio = audio;
  if (payload_length > 0 && payload != nullptr) event->payload.assign(payload, payload + payload_length);
  return post(std::move(event));
}

bool EventThread::post(std::unique_ptr<app_event> event) {
  if (event == nullptr) return false;
  {
    std::lock_guard<std::mutex> g(state_->lock);
    // spawn_locked comes last so that an event refused for the other reasons does not create a
    // thread.
    if (!state_->running || state_->queue.size() > kQueueLimit || !spawn_locked(state_)) return false;
    state_->queue.push_back(std::move(event));
  }
  state_->wake.notify_one();
  return true;
}

bool EventThread::post_error(const char* code, const char* text) {
  return post(APP_EVENT_ERROR, 0, 0, 0.0f, 0, code, text, "", nullptr, nullptr, nullptr, 0);
}

// Takes the oldest event away from the loop, undelivered; the caller then owns it. Null when the
// queue is empty.
std::unique_ptr<app_event> EventThread::pop() {
  std::lock_guard<std::mutex> g(state_->lock);
  if (state_->queue.empty()) return nullptr;
  std::unique_ptr<app_event> event = std::move(state_->queue.front());
  state_->queue.pop_front();
  return event;
}

bool EventThread::defer(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> g(state_->lock);
    // False before the first accepted post, as there is no thread yet, and after stop has taken
    // the thread; the function is then not run.
    if (!state_->thread.joinable() || state_->ended) return false;
    state_->deferred.push_back(std::move(fn));
  }
  state_->wake.notify_one();
  return true;
}

std::size_t EventThread::queued() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->queue.size();
}

// True from start on, even while no thread exists yet, until a stop, a quit event or a failed
// thread creation.
bool EventThread::running() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->running;
}

// Before the first post the stored id is the default one, which equals no running thread's id, so
// the answer is false.
bool EventThread::on_thread() const { return state_->thread_id.load() == std::this_thread::get_id(); }
