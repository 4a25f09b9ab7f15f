// The fake engine object behind one BrivonPlayer facade: a thread of its own
// that runs queued tasks (the engine's event thread), the channel's members
// and floor as the object has seen them, and the calls made on it. The
// facade's methods (fake_engine_facade.cc) note their calls here and queue
// the answers a relay would give.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/board/tests/fake_engine/fake_engine_control.h"
#include "engine/brivon_player.h"

class BrivonPlayer::impl {
 public:
  impl();
  ~impl();
  impl(const impl&) = delete;
  impl& operator=(const impl&) = delete;

  // Facades sharing this object (copies of one facade).
  std::atomic<int> facades{1};

  void SetEvents(IBrivonPlayerEvent* player) { player_events_.store(player); }
  void SetRelayEvents(IBrivonKVREvent* relay) { relay_events_.store(relay); }
  void SetUri(const char* uri);
  // The last path segment of the source URI, its query cut off.
  std::string Channel() const;
  // Counts a call of the facade method in the module's record.
  void Note(const char* method) const;

  void Start();
  void Stop();
  // The wait of a slow stop, on the caller's thread; false when the object
  // was destroyed meanwhile (then it must not be touched any more).
  static bool StopWait(impl* object);
  void Join(const std::string& id, const std::string& name);
  void Leave(const std::string& id);
  void Lock(const std::string& id, const std::string& name);
  void Unlock(const std::string& id, const std::string& name);
  void Fire(const FakeEngineEvent& event);

  std::atomic<int> slow_stop_ms{0};
  std::atomic<int> mute{0};
  std::atomic<int> volume{100};

 private:
  struct Member {
    std::string id, name;
  };
  // Runs task on the event thread, after every task queued before it.
  void Post(std::function<void()> task);
  void Run();
  // On the event thread.
  void Grant(const std::string& id, const std::string& name, bool own);
  void Release(const std::string& id, const std::string& name);
  void Burst(const std::string& id, const std::string& name, int frames);
  void AddMember(const std::string& id, const std::string& name);
  void RemoveMember(const std::string& id, const std::string& name);

  std::atomic<IBrivonPlayerEvent*> player_events_{nullptr};
  std::atomic<IBrivonKVREvent*> relay_events_{nullptr};

  mutable std::mutex uri_mutex_;
  std::string uri_;

  // Event-thread state: only tasks touch it.
  std::vector<Member> members_;
  Member holder_;
  bool refuse_ = false;
  bool started_ = false;
  unsigned join_number_ = 0;

  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::function<void()>> queue_;
  bool ending_ = false;
  std::thread thread_;  // last: started once the rest is set up
};
