/*
 * Gives each engine object an event thread that works through a queue of tasks, so the public
 * calls return after queueing and the answers reach the event handlers from that thread. Start,
 * stop, join, floor and scripted events all take this path, so they run one at a time in the order
 * queued and share the session state without a lock. A registry common to the module lists the
 * live objects, counts calls per channel and notes slow stops; the exported C functions read it or
 * use it to find the objects to script. Floor and member answers need a started session, so the
 * start task has to run before them.
 */
#include "app/board/tests/fake_engine/fake_engine.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

namespace {

// The module's record of live objects and calls, shared by every object.
struct Registry {
  // Guards every field below. It is taken before an object's URI or queue mutex; no code here
  // takes it while holding one of those, and that order must stay to rule out a deadlock.
  std::mutex mutex;
  // Pointers without ownership: the constructor adds the object and the destructor takes it out.
  std::vector<BrivonPlayer::impl*> live;
  std::map<std::pair<std::string, std::string>, int> calls;  // (channel, method)
  // Objects inside a slow Stop call (one entry per call), with their channel.
  std::vector<std::pair<BrivonPlayer::impl*, std::string>> stopping;
  int destroyed_inside_stop = 0;
};

Registry& registry() {
  static Registry r;
  return r;
}

// A received talker's media: Speex, 8000 Hz mono, as the relay offers it.
AudioInfo TalkerAudio() {
  AudioInfo a{};
  a.codec = 5;
  a.channels = 1;
  a.sample_rate = 8000;
  a.bits_per_sample = 16;
  return a;
}

}  // namespace

BrivonPlayer::impl::impl() {
  {
    // Held only for the registration and released before the thread starts.
    std::lock_guard<std::mutex> hold(registry().mutex);
    registry().live.push_back(this);
  }
  thread_ = std::thread(&impl::Run, this);
}

BrivonPlayer::impl::~impl() {
  {
    // Leaving the live list comes first, under the mutex that FakeEngineFire holds while it posts.
    // After this block no script call can find the object.
    std::lock_guard<std::mutex> hold(registry().mutex);
    auto& live = registry().live;
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    for (const auto& s : registry().stopping)
      if (s.first == this) ++registry().destroyed_inside_stop;
  }
  {
    std::lock_guard<std::mutex> hold(queue_mutex_);
    ending_ = true;  // tasks still queued are dropped, as a destroyed engine's events are
  }
  queue_cv_.notify_all();
  // Waits for a task that is still running, so no event comes after destruction. A thread cannot
  // join itself, so the object must not be destroyed from inside one of its own event callbacks.
  thread_.join();
}

void BrivonPlayer::impl::SetUri(const char* uri) {
  std::lock_guard<std::mutex> hold(uri_mutex_);
  uri_ = uri != nullptr ? uri : "";
}

std::string BrivonPlayer::impl::Channel() const {
  std::lock_guard<std::mutex> hold(uri_mutex_);
  // The query goes first so that a slash inside it is not taken for a path separator:
  // "a/b/ch1?x=2/3" becomes "a/b/ch1", then "ch1". Without a question mark the whole string is
  // kept.
  std::string path = uri_.substr(0, uri_.find('?'));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void BrivonPlayer::impl::Note(const char* method) const {
  // Read before the registry mutex is taken. Calls made before a URI is set are counted under the
  // empty channel name.
  const std::string channel = Channel();
  std::lock_guard<std::mutex> hold(registry().mutex);
  ++registry().calls[{channel, method}];
}

void BrivonPlayer::impl::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> hold(queue_mutex_);
    // Once destruction has begun a task is dropped silently.
    if (ending_) return;
    queue_.push_back(std::move(task));
  }
  queue_cv_.notify_one();
}

void BrivonPlayer::impl::Run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> hold(queue_mutex_);
      queue_cv_.wait(hold, [this] { return ending_ || !queue_.empty(); });
      // Tested before the queue is read, so ending wins over waiting tasks.
      if (ending_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the queue mutex released, so a callback may call back into the engine and post
    // further tasks without locking itself out.
    task();
  }
}

void BrivonPlayer::impl::Start() {
  // Taken on the caller's thread, so a later change of URI does not alter how this start is
  // answered.
  const std::string channel = Channel();
  Post([this, channel] {
    IBrivonPlayerEvent* events = player_events_.load();
    if (events == nullptr) return;
    // The search at position 0 matches a prefix only: "quiet-7" matches, "unquiet" does not. The
    // session stays unstarted, so later joins and locks are ignored.
    if (channel.rfind("quiet", 0) == 0) return;  // a start never answered
    if (channel.rfind("refuse", 0) == 0) {  // the relay's 406: the login is not accepted
      events->OnError("E0032", "Not Acceptable");
      return;
    }
    started_ = true;
    VideoInfo video{};
    AudioInfo audio = TalkerAudio();
    events->OnStarted(0, 0, 0, &video, &audio);
  });
}

bool BrivonPlayer::impl::StopWait(impl* object) {
  // Reading and clearing in one step lets a single Stop call use up the delay; the next one runs
  // at normal speed.
  const int ms = object->slow_stop_ms.exchange(0);
  if (ms <= 0) return true;
  {
    std::lock_guard<std::mutex> hold(registry().mutex);
    // The channel is stored by value because the object cannot be asked for it after the sleep.
    registry().stopping.emplace_back(object, object->Channel());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  // Only the address is compared from here on: the object may be gone.
  std::lock_guard<std::mutex> hold(registry().mutex);
  auto& stopping = registry().stopping;
  stopping.erase(std::find_if(stopping.begin(), stopping.end(), [&](const auto& s) { return s.first == object; }));
  const auto& live = registry().live;
  return std::find(live.begin(), live.end(), object) != live.end();
}

void BrivonPlayer::impl::Stop() {
  Post([this] {
    // A second stop, or one after a relay drop, therefore gives no second OnStopped.
    if (!started_) return;  // as the engine, which reports only the stop of a running session
    started_ = false;
    members_.clear();
    holder_ = Member{};
    if (IBrivonPlayerEvent* events = player_events_.load()) events->OnStopped();
  });
}

void BrivonPlayer::impl::Join(const std::string& id, const std::string& name) {
  Post([this, id, name] {
    if (started_) AddMember(id, name);
  });
}

void BrivonPlayer::impl::Leave(const std::string& id) {
  // Unlike RemoveMember, this tells the handler nothing.
  Post([this, id] {
    members_.erase(std::remove_if(members_.begin(), members_.end(), [&](const Member& m) { return m.id == id; }),
                   members_.end());
  });
}

void BrivonPlayer::impl::Lock(const std::string& id, const std::string& name) {
  Post([this, id, name] {
    IBrivonKVREvent* relay = relay_events_.load();
    if (relay == nullptr || !started_) return;
    // The holder may ask again and is granted again. With "A" holding, a request from "B" is
    // answered with A's ID and a false result; when refusals are on and the floor is free, the ID
    // is empty.
    if (refuse_ || (!holder_.id.empty() && holder_.id != id)) {
      VideoInfo video{};
      AudioInfo audio{};
      relay->OnChannelLocked(holder_.id.c_str(), holder_.name.c_str(), "", "", false, &video, &audio, false);
      return;
    }
    Grant(id, name, true);
  });
}

void BrivonPlayer::impl::Unlock(const std::string& id, const std::string& name) {
  Post([this, id, name] {
    // A request from anyone but the holder is ignored without an event.
    if (started_ && holder_.id == id) Release(id, name);
  });
}

void BrivonPlayer::impl::Fire(const FakeEngineEvent& e) {
  // Copied because the task runs after this call has returned, when the caller's strings may be
  // gone.
  const std::string id = e.id != nullptr ? e.id : "", name = e.name != nullptr ? e.name : "";
  const int kind = e.kind, number = e.number;
  Post([this, kind, id, name, number] {
    switch (kind) {
      case kFakeTalkBurst: Burst(id, name, number); break;
      // Replaces whoever holds the floor, with no unlock event for the earlier holder.
      case kFakeFloorTaken: Grant(id, name, false); break;
      case kFakeFloorFree: Release(holder_.id, holder_.name); break;
      case kFakeMemberJoined: AddMember(id, name); break;
      case kFakeMemberLeft: RemoveMember(id, name); break;
      case kFakeRefuseFloor: refuse_ = number != 0; break;
      // Takes effect when the task runs, not when Fire returns.
      case kFakeSlowStop: slow_stop_ms.store(number); break;
      case kFakeError:
        if (IBrivonPlayerEvent* events = player_events_.load()) events->OnError(id.c_str(), name.c_str());
        break;
      case kFakeRelayDrop:
        // As the engine reports a connection the relay closed: the error,
        // then the stop of the running session.
        if (!started_) break;
        // State is cleared before the events go out, so a Stop made in answer to them finds no
        // running session.
        started_ = false;
        members_.clear();
        holder_ = Member{};
        if (IBrivonPlayerEvent* events = player_events_.load()) {
          events->OnError("E0011", "has ended this connection");
          events->OnStopped();
        }
        break;
      default: break;
    }
  });
}

void BrivonPlayer::impl::Grant(const std::string& id, const std::string& name, bool own) {
  IBrivonKVREvent* relay = relay_events_.load();
  if (relay == nullptr || !started_) return;
  holder_ = Member{id, name};
  VideoInfo video{};
  AudioInfo audio = TalkerAudio();
  relay->OnChannelLocked(id.c_str(), name.c_str(), "", "", true, &video, &audio, own);
}

void BrivonPlayer::impl::Release(const std::string& id, const std::string& name) {
  IBrivonKVREvent* relay = relay_events_.load();
  if (relay == nullptr || holder_.id.empty()) return;
  holder_ = Member{};
  relay->OnChannelUnLocked(id.c_str(), name.c_str(), true);
}

void BrivonPlayer::impl::Burst(const std::string& id, const std::string& name, int frames) {
  // The whole burst is one task, so a stop queued meanwhile waits until the floor is released.
  if (!started_ || !holder_.id.empty()) return;  // a busy floor skips the burst
  Grant(id, name, false);
  // 20 ms of decoded 16-bit silence per frame, as the receiver hands it on.
  static const unsigned char kFrame[320] = {};
  if (IBrivonPlayerEvent* events = player_events_.load()) {
    // 160 samples of 2 bytes make the 320 bytes, which is 20 ms at 8000 Hz. Three frames carry the
    // times 0, 20 and 40 and are sent without pauses; a count of zero only takes and frees the
    // floor.
    for (int i = 0; i < frames; ++i)
      events->OnMediaDecoded(1, 0, kFrame, 0, sizeof kFrame, static_cast<unsigned>(i * 20), false);
  }
  Release(id, name);
}

void BrivonPlayer::impl::AddMember(const std::string& id, const std::string& name) {
  IBrivonKVREvent* relay = relay_events_.load();
  if (relay == nullptr || !started_) return;
  // A repeated ID is not stored twice but is still reported: joining "A" twice gives count 1 with
  // number 1, then count 1 with number 2.
  if (std::none_of(members_.begin(), members_.end(), [&](const Member& m) { return m.id == id; }))
    members_.push_back(Member{id, name});
  relay->OnChannelJoined(id.c_str(), name.c_str(), static_cast<int>(members_.size()), ++join_number_);
}

void BrivonPlayer::impl::RemoveMember(const std::string& id, const std::string& name) {
  IBrivonKVREvent* relay = relay_events_.load();
  if (relay == nullptr || !started_) return;
  members_.erase(std::remove_if(members_.begin(), members_.end(), [&](const Member& m) { return m.id == id; }),
                 members_.end());
  // The count is taken after the removal. An unknown ID is reported too, with the count unchanged.
  relay->OnChannelLeaved(id.c_str(), name.c_str(), static_cast<int>(members_.size()), join_number_);
}

// The script interface (fake_engine_control.h).
extern "C" {

ZARN_EXPORT int FakeEngineFire(const char* channel, const FakeEngineEvent* event) {
  if (channel == nullptr || event == nullptr) return 0;
  // Held over the whole loop, so no object found here can finish its destruction before its event
  // is queued. The result counts events queued, not events handled.
  std::lock_guard<std::mutex> hold(registry().mutex);
  int fired = 0;
  for (BrivonPlayer::impl* p : registry().live) {
    if (p->Channel() != channel) continue;
    p->Fire(*event);
    ++fired;
  }
  return fired;
}

ZARN_EXPORT int FakeEngineLive() {
  std::lock_guard<std::mutex> hold(registry().mutex);
  return static_cast<int>(registry().live.size());
}

ZARN_EXPORT int FakeEngineCalls(const char* channel, const char* method) {
  if (channel == nullptr || method == nullptr) return 0;
  std::lock_guard<std::mutex> hold(registry().mutex);
  // A lookup with find leaves the map unchanged for a method that was never called.
  auto it = registry().calls.find({channel, method});
  return it == registry().calls.end() ? 0 : it->second;
}

ZARN_EXPORT void FakeEngineForgetCalls() {
  std::lock_guard<std::mutex> hold(registry().mutex);
  registry().calls.clear();
}

ZARN_EXPORT int FakeEngineInsideStop(const char* channel) {
  if (channel == nullptr) return 0;
  std::lock_guard<std::mutex> hold(registry().mutex);
  return static_cast<int>(std::count_if(registry().stopping.begin(), registry().stopping.end(),
                                        [&](const auto& s) { return s.second == channel; }));
}

ZARN_EXPORT int FakeEngineDestroyedInsideStop() {
  std::lock_guard<std::mutex> hold(registry().mutex);
  return registry().destroyed_inside_stop;
}

ZARN_EXPORT int FakeEngineMute(const char* channel) {
  if (channel == nullptr) return -1;
  std::lock_guard<std::mutex> hold(registry().mutex);
  for (BrivonPlayer::impl* p : registry().live) {
    // With several live objects on the channel, the one created first answers.
    if (p->Channel() == channel) return p->mute.load();
  }
  return -1;
}

}  // extern "C"
