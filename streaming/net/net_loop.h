// One completion port and one thread shared by every poller that asks for
// it (CNetManager::ShareLoop), instead of a port and a thread each. Each
// member's socket completions and posted messages reach it in the order
// they finished or were posted, one at a time, never two members at once;
// its timed duty (GetStepWait, then OnStepDone) runs when due. A wake-up of
// the thread serves every member whose data arrived meanwhile, so many
// quiet streams cost one wake-up per burst rather than one per stream.
//
// A member's callbacks run on the shared thread: they must not block for
// long, since every other member waits for them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/net/winsock.h"

namespace netengine {

class CNetManager;

class CNetLoop {
 public:
  // The process's loop.
  static CNetLoop& Instance();

  // Takes a hold on the loop's port and thread (the thread, named `name`,
  // starts with the first hold); null when the port or the thread cannot
  // be made. Sockets are associated with this port under a member's key.
  // A thread told to end that is still in a call goes on instead of a new
  // one, so members are never called by two threads at once.
  HANDLE Acquire(const char* name);
  // Gives up a hold. The last one ends the thread and closes the port,
  // releasing the contexts of completions still on it; so a holder keeps
  // its hold until its sockets are closed. From inside a call the thread
  // ends once that call returns.
  void Release();
  // Adds a member (under a hold) and gives the key its sockets' association
  // and its messages carry.
  ULONG_PTR Join(CNetManager* member);
  // Removes a member: once it returns true, the thread calls it no more (a
  // call in progress on another thread is waited for). From inside the
  // member's own call it returns false: the member is called no more and
  // goes when that call returns; a later Leave of the same key from another
  // thread waits for that. Completions still to come for its sockets are
  // released by the loop; its queued messages are dropped.
  bool Leave(ULONG_PTR key);
  // Queues a message for the member; FALSE once it left.
  BOOL Post(ULONG_PTR key, int id, DWORD p1, ULONG_PTR p2);

 private:
  struct Message {
    int id;
    DWORD p1;
    ULONG_PTR p2;
  };
  struct Member {
    CNetManager* manager = nullptr;
    std::deque<Message> messages;
    bool ended = false;  // its OnMsg returned 0, or it left: it is called no more
    bool left = false;   // left from inside its own call: erased when that ends
  };
  // The state of one start of the thread, read and written under lock_.
  struct RunState {
    bool stop = false;      // told to end; cleared when it is taken back
    bool closing = false;   // saw its stop: no call any more, the port is being closed
    bool finished = false;  // its port is closed; the thread is about to return
  };
  // One start of the thread: its port and its state.
  struct Run {
    std::thread thread;
    std::thread::id id;
    HANDLE port = nullptr;
    std::shared_ptr<RunState> state;
  };

  CNetLoop() = default;
  void Body(HANDLE port, std::shared_ptr<RunState> state);
  // Runs the timed duty of every member that is due (once the earliest
  // known duty, `next_due`, has come); returns how long the thread may wait
  // for the next one (INFINITE for none).
  DWORD RunDueDuties(std::uint64_t& next_due);
  // Marks the member as being called; null when it left or ended.
  Member* Enter(ULONG_PTR key);
  void Exit();
  // The member's next duty on the platform clock (UINT64_MAX for none).
  static std::uint64_t DueOf(CNetManager* manager, std::uint64_t now);

  // The holds, and the runs: run_ and ending_ change under both locks and
  // are read under either; their states are under lock_.
  std::mutex life_lock_;
  std::size_t holds_ = 0;
  Run run_;     // the running thread; its port is null while there is none
  Run ending_;  // a thread told to end that no one has joined yet

  mutable std::mutex lock_;  // the members, the call in progress, the runs' states
  std::condition_variable idle_;  // a call ended, or a run finished or was taken back
  std::map<ULONG_PTR, std::unique_ptr<Member>> members_;
  ULONG_PTR next_key_ = 1;
  ULONG_PTR calling_ = 0;         // key of the member being called, 0 for none
  std::thread::id caller_;        // the thread calling it
};

}  // namespace netengine
