#include "streaming/net/net_loop.h"

#include <algorithm>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/thread.h"
#include "streaming/net/net_manager.h"

namespace netengine {

namespace {
// Overlapped values below this are not contexts (as on a private port).
constexpr ULONG_PTR kLoopNotAContext = 0xFFFF;
// A message of the member named by the key: the next of its queue.
constexpr ULONG_PTR kLoopMessageId = 0xFFFD;
// Wakes the thread to look at its stop flag and at the members' duties.
constexpr ULONG_PTR kLoopWakeId = 0xFFFE;
constexpr std::uint64_t kLoopNoDuty = std::numeric_limits<std::uint64_t>::max();
}  // namespace

CNetLoop& CNetLoop::Instance() {
  // Never destroyed: a member may leave from a static destructor.
  static CNetLoop* loop = new CNetLoop();
  return *loop;
}

HANDLE CNetLoop::Acquire(const char* name) {
  std::lock_guard<std::mutex> life(life_lock_);
  if (!run_.port && ending_.state) {
    // A thread told to end: still in a call, it is taken back (this may be
    // that call); past its calls, it is closing its port and is waited for.
    std::thread closing;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (!ending_.state->closing) {
        ending_.state->stop = false;
        run_ = std::move(ending_);
      } else {
        closing = std::move(ending_.thread);
      }
      ending_ = Run{};
    }
    idle_.notify_all();
    if (closing.joinable()) closing.join();
  }
  if (!run_.port) {
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (!port) return nullptr;
    Run run;
    run.state = std::make_shared<RunState>();
    const std::string thread_name = name ? name : "NetLoop";
    try {
      run.thread = std::thread([this, port, state = run.state, thread_name] {
        platform::set_thread_name(thread_name.c_str());
        Body(port, state);
      });
    } catch (const std::system_error&) {
      CloseHandle(port);
      return nullptr;
    }
    run.id = run.thread.get_id();
    run.port = port;
    std::lock_guard<std::mutex> g(lock_);
    run_ = std::move(run);
  }
  ++holds_;
  return run_.port;
}

void CNetLoop::Release() {
  std::unique_lock<std::mutex> life(life_lock_);
  if (holds_ == 0 || --holds_ != 0) return;
  const std::shared_ptr<RunState> state = run_.state;
  const bool self = run_.id == std::this_thread::get_id();
  {
    // Posted under the lock: the thread cannot see its stop and close its
    // port before the wake-up is on it.
    std::lock_guard<std::mutex> g(lock_);
    state->stop = true;
    PostQueuedCompletionStatus(run_.port, 0, 0, reinterpret_cast<LPOVERLAPPED>(kLoopWakeId));
    // Every Acquire that finds no running thread settles the one told to
    // end before, so there is none here.
    ending_ = std::move(run_);
    run_ = Run{};
  }
  // From inside a call the thread ends on its own once the call returns;
  // the next Acquire takes it back or joins it.
  if (self) return;
  // The wait is without life_lock_: a call still running on the thread may
  // take a hold again.
  life.unlock();
  {
    std::unique_lock<std::mutex> g(lock_);
    idle_.wait(g, [&] { return state->finished || !state->stop; });
  }
  life.lock();
  if (ending_.state != state) return;  // taken back, or joined by an Acquire
  std::thread thread;
  {
    std::lock_guard<std::mutex> g(lock_);
    thread = std::move(ending_.thread);
    ending_ = Run{};
  }
  life.unlock();
  thread.join();  // past its port's close: returns at once
}

ULONG_PTR CNetLoop::Join(CNetManager* member) {
  std::lock_guard<std::mutex> g(lock_);
  const ULONG_PTR key = next_key_++;
  auto m = std::make_unique<Member>();
  m->manager = member;
  members_[key] = std::move(m);
  // The thread may be asleep with no duty in sight: it looks at the
  // members' duties again, the new one's included.
  if (run_.port) PostQueuedCompletionStatus(run_.port, 0, 0, reinterpret_cast<LPOVERLAPPED>(kLoopWakeId));
  return key;
}

bool CNetLoop::Leave(ULONG_PTR key) {
  std::unique_lock<std::mutex> g(lock_);
  auto it = members_.find(key);
  if (it == members_.end()) return true;
  if (calling_ == key && caller_ == std::this_thread::get_id()) {
    // From inside its own call: the call's end erases it.
    it->second->ended = true;
    it->second->left = true;
    return false;
  }
  // A call of this member on the thread ends first (the call's end erases
  // a member that left from inside it).
  idle_.wait(g, [&] { return calling_ != key; });
  members_.erase(key);
  return true;
}

BOOL CNetLoop::Post(ULONG_PTR key, int id, DWORD p1, ULONG_PTR p2) {
  HANDLE port;
  {
    std::lock_guard<std::mutex> g(lock_);
    auto it = members_.find(key);
    if (it == members_.end() || it->second->left || !run_.port) return FALSE;
    it->second->messages.push_back({id, p1, p2});
    port = run_.port;
    // One packet per message, posted under the lock: the port keeps the
    // member's messages in order with each other and with its completions.
    return PostQueuedCompletionStatus(port, 0, key, reinterpret_cast<LPOVERLAPPED>(kLoopMessageId));
  }
}

CNetLoop::Member* CNetLoop::Enter(ULONG_PTR key) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = members_.find(key);
  if (it == members_.end() || it->second->ended) return nullptr;
  calling_ = key;
  caller_ = std::this_thread::get_id();
  return it->second.get();
}

void CNetLoop::Exit() {
  {
    std::lock_guard<std::mutex> g(lock_);
    auto it = members_.find(calling_);
    if (it != members_.end() && it->second->left) members_.erase(it);
    calling_ = 0;
    caller_ = std::thread::id();
  }
  idle_.notify_all();
}

std::uint64_t CNetLoop::DueOf(CNetManager* manager, std::uint64_t now) {
  const DWORD wait = manager->GetStepWait();
  return wait == INFINITE ? kLoopNoDuty : now + wait;
}

DWORD CNetLoop::RunDueDuties(std::uint64_t& next_due) {
  std::uint64_t now = platform::now_ms();
  if (now >= next_due) {
    std::vector<ULONG_PTR> due;
    std::uint64_t next = kLoopNoDuty;
    {
      std::lock_guard<std::mutex> g(lock_);
      for (const auto& [key, m] : members_) {
        if (m->ended) continue;
        const std::uint64_t at = DueOf(m->manager, now);
        if (at <= now) {
          due.push_back(key);
        } else {
          next = std::min(next, at);
        }
      }
    }
    for (ULONG_PTR key : due) {
      Member* m = Enter(key);
      if (!m) continue;
      m->manager->OnStepDone();
      // A duty that stays due is looked at again a millisecond later.
      next = std::min(next, std::max(DueOf(m->manager, now), now + 1));
      Exit();
    }
    next_due = next;
    now = platform::now_ms();
  }
  if (next_due == kLoopNoDuty) return INFINITE;
  return next_due <= now ? 0 : static_cast<DWORD>(std::min<std::uint64_t>(next_due - now, INFINITE - 1));
}

void CNetLoop::Body(HANDLE port, std::shared_ptr<RunState> state) {
  std::uint64_t next_due = 0;
  for (;;) {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (state->stop) {
        state->closing = true;
        break;
      }
    }
    const DWORD wait = RunDueDuties(next_due);
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED ov = nullptr;
    const BOOL ok = GetQueuedCompletionStatus(port, &bytes, &key, &ov, wait);
    if (!ok && !ov) continue;
    const auto id = reinterpret_cast<ULONG_PTR>(ov);
    if (id == kLoopWakeId) {
      next_due = 0;  // a member may have joined: every duty is looked at again
      continue;
    }
    Member* m = Enter(key);
    if (!m) {
      // Its member left: a completion still owns its context.
      if (id >= kLoopNotAContext) OLMan().Release(CtxFromOverlapped(ov));
      continue;
    }
    if (id == kLoopMessageId) {
      Message msg{};
      bool have = false;
      {
        std::lock_guard<std::mutex> g(lock_);
        if (!m->messages.empty()) {
          msg = m->messages.front();
          m->messages.pop_front();
          have = true;
        }
      }
      if (have && !m->manager->OnMsg(msg.p1, msg.p2, msg.id)) {
        std::lock_guard<std::mutex> g(lock_);
        m->ended = true;
      }
    } else {
      tagOverlapedCtx* ctx = CtxFromOverlapped(ov);
      FinishContext(ctx, ok, bytes);
      m->manager->OnPacket(ctx);
    }
    // Read without the lock: while a member is being called, only this
    // thread changes its flags (its own stop, or an OnMsg that said 0).
    if (!m->ended) {
      m->manager->OnStepDone();
      // Its call may have brought its next duty forward.
      next_due = std::min(next_due, DueOf(m->manager, platform::now_ms()));
    }
    Exit();
  }
  // What is left on the port belongs to members that left.
  platform::net::drain_port(port, [](DWORD, ULONG_PTR, LPOVERLAPPED ov) {
    if (reinterpret_cast<ULONG_PTR>(ov) >= kLoopNotAContext) OLMan().Release(CtxFromOverlapped(ov));
  });
  CloseHandle(port);
  {
    std::lock_guard<std::mutex> g(lock_);
    state->finished = true;
  }
  idle_.notify_all();
}

}  // namespace netengine
