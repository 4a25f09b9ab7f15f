/*
 * Runs two kinds of worker, each asleep on its own completion port until a packet arrives or a
 * timed duty is due. PostEvent queues an event with its record as the key; Run takes at most one
 * packet per call, hands it to a virtual callback, releases it and then checks the tick. An
 * accepted event is the worker's to release, a refused one stays with the poster. The thread has
 * to stop before the port is drained, or both would take packets.
 */
#include "streaming/task/task_handler.h"

#include <algorithm>

#include "platform/core/clock.h"
#include "platform/core/fatal.h"
#include "streaming/net/net_manager.h"

namespace taskhandler {

namespace {

constexpr ULONG_PTR kMaxMessageId = 0xFFFF;
// The packet that wakes a worker: no key, no overlapped, this byte count.
// Events carry no bytes and socket completions an overlapped, so it is
// neither; it only makes the thread take a step.
constexpr DWORD kWakeBytes = 0xFFFFFFFF;

// A queued event: success, no bytes, the event as key, no overlapped.
bool IsQueuedEvent(BOOL ok, DWORD bytes, LPOVERLAPPED ov) { return ok && bytes == 0 && ov == nullptr; }
bool IsWake(BOOL ok, DWORD bytes, ULONG_PTR key, LPOVERLAPPED ov) {
  return ok && bytes == kWakeBytes && key == 0 && ov == nullptr;
}

void WakePort(HANDLE port) {
  if (port) PostQueuedCompletionStatus(port, kWakeBytes, 0, nullptr);
}

// Milliseconds until a period that began at `last` ends; 0 when it has.
DWORD UntilDue(DWORD last, DWORD period) {
  // Unsigned subtraction stays right when the tick count wraps. With last 900, now 1200 and period
  // 1000, since is 300 and the wait 700.
  const DWORD since = GetTickCount() - last;
  return since >= period ? 0 : period - since;
}

}  // namespace

CWaitQueue::CWaitQueue() : m_hPort(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0)) {}

CWaitQueue::~CWaitQueue() {
  // Closing the port would lose the queued packets and the references they hold, so these are
  // released first.
  ReleaseQueued();
  if (m_hPort) CloseHandle(m_hPort);
}

void CWaitQueue::ReleaseQueued() {
  if (!m_hPort) return;
  platform::net::drain_port(m_hPort, [](DWORD bytes, ULONG_PTR key, LPOVERLAPPED ov) {
    // An overlapped value below 65535 is not taken for a pointer. Wake-up packets match neither
    // case and are dropped.
    if (ov && reinterpret_cast<ULONG_PTR>(ov) >= kMaxMessageId) {
      netengine::OLMan().Release(netengine::CtxFromOverlapped(ov));
    } else if (!ov && bytes == 0 && key) {
      ReleaseEvent(reinterpret_cast<tEvent*>(key));
    }
  });
}

CTaskHandler::CTaskHandler() : m_dwLastTick(GetTickCount()) {
  InitializeCriticalSection(&m_csStatus);
  m_pName = "TaskHandler";
}

CTaskHandler::~CTaskHandler() {
  // Ends the thread before the lock goes, since UpdateStatus enters it from that thread.
  StopAndRelease();
  DeleteCriticalSection(&m_csStatus);
}

void CTaskHandler::StopAndRelease() {
  Stop();
  m_queue.ReleaseQueued();
}

void CTaskHandler::Stop() {
  if (m_hThread) {
    // The flag first, then the wake-up: the woken step ends the loop.
    __atomic_store_n(&m_bStop, 1, __ATOMIC_RELEASE);
    WakePort(m_queue.Port());
  }
  QWTHREAD::CQWThread::Stop();
}

DWORD CTaskHandler::NextStepWait() { return std::min(UntilDue(m_dwLastTick, m_dwTickPeriod), GetIdleWait()); }

int CTaskHandler::AttachToIocp(SOCKET s) {
  if (s == INVALID_SOCKET) platform::fatal_invariant("CTaskHandler::AttachToIocp: invalid socket");
  if (!m_queue.Port()) return 0;
  return CreateIoCompletionPort(socket_as_handle(s), m_queue.Port(), 0, 0) == m_queue.Port() ? 1 : 0;
}

int CTaskHandler::PostEvent(tEvent* ev) {
  const int slot = SlotOf(ev->dst_sid);
  const int generation = GenerationOf(ev->dst_sid);
  // Slots count from 1: with 256 made, slot 256 is the last one accepted. Slot 0 names no task and
  // passes only with generation 0.
  if (slot > SlotCount()) return 0;  // no such slot yet
  if (slot == 0 && generation != 0) return 0;
  // Generation 0 reaches whoever holds the slot now.
  if (slot > 0 && generation != 0 && generation != GetGeneration(slot)) return 0;
  // A dummy event is used up here and reported as taken, so the poster does not release it a
  // second time.
  if (ev->code == evt_dummy) {
    ReleaseEvent(ev);
    return 1;
  }
  if (!m_queue.Port()) return 0;
  // Counted before posting: the worker may take the event and count it down before this thread
  // goes on, and the count would drop below zero.
  InterlockedIncrement(&m_nQueued);
  if (!PostQueuedCompletionStatus(m_queue.Port(), 0, reinterpret_cast<ULONG_PTR>(ev), nullptr)) {
    InterlockedDecrement(&m_nQueued);
    return 0;
  }
  return 1;
}

int CTaskHandler::Run() {
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  LPOVERLAPPED ov = nullptr;
  const BOOL ok = GetQueuedCompletionStatus(m_queue.Port(), &bytes, &key, &ov, NextStepWait());
  if (IsWake(ok, bytes, key, ov)) {
    // Only a step: the loop looks at its stop flag.
  } else if (ov) {
    // The pointer is tested without regard to ok, so a failed socket operation reaches OnIO too. A
    // timeout has neither and goes on to the tick.
    auto* ctx = netengine::CtxFromOverlapped(ov);
    netengine::FinishContext(ctx, ok, bytes);
    OnIO(ctx);
    netengine::OLMan().Release(ctx);
    ++m_nSocketsHandled;
  } else if (IsQueuedEvent(ok, bytes, ov)) {
    InterlockedDecrement(&m_nQueued);
    if (!key) platform::fatal_invariant("CTaskHandler::Run: queued event without its record");
    auto* ev = reinterpret_cast<tEvent*>(key);
    OnProcessEvnet(ev);
    ReleaseEvent(ev);
    ++m_nEventsHandled;
  }
  const DWORD now = GetTickCount();
  if (now - m_dwLastTick >= m_dwTickPeriod) {
    // The next period starts from now, so a late tick is not made up: one due at 1000 but run at
    // 1300 puts the next at 2300.
    m_dwLastTick = now;
    OnTick();
    UpdateStatus();
  }
  OnIdle();
  return 1;
}

void CTaskHandler::UpdateStatus() {
  CString inner;
  int tasks = 0;
  // Task texts are gathered before the lock is taken; it guards just the two strings that
  // GetStatus copies.
  for (int slot = 1; slot <= SlotCount(); ++slot) {
    if (CTask* task = GetTask(slot)) {
      task->GetInfoXml(inner);
      ++tasks;
    }
  }
  const char* kFormat =
      "<TaskHander idx='%d' tick='%d' use='%d' free='%d' eventQ='%d' event='%d' socket='%d'>%s</TaskHander>";
  QWTHREAD::CZRDAutoLock lock(&m_csStatus);
  m_strStatus.Format(kFormat, GetOwnerId(), static_cast<int>(m_dwLastTick), tasks, GetFreeCount(),
                     static_cast<int>(QueuedEvents()), static_cast<int>(m_nEventsHandled),
                     static_cast<int>(m_nSocketsHandled), inner.GetString());
  m_strShortStatus.Format(kFormat, GetOwnerId(), static_cast<int>(m_dwLastTick), tasks, GetFreeCount(),
                          static_cast<int>(QueuedEvents()), static_cast<int>(m_nEventsHandled),
                          static_cast<int>(m_nSocketsHandled), "");
}

CString CTaskHandler::GetStatus(bool full) {
  QWTHREAD::CZRDAutoLock lock(&m_csStatus);
  return full ? m_strStatus : m_strShortStatus;
}

CEventHandler::CEventHandler(const char* name) : m_dwLastTick(GetTickCount()) { m_pName = name; }

CEventHandler::~CEventHandler() { StopAndRelease(); }

void CEventHandler::StopAndRelease() {
  Stop();
  m_queue.ReleaseQueued();
}

void CEventHandler::Stop() {
  if (m_hThread) {
    __atomic_store_n(&m_bStop, 1, __ATOMIC_RELEASE);
    WakePort(m_queue.Port());
  }
  QWTHREAD::CQWThread::Stop();
}

void CEventHandler::SetTickPeriod(DWORD ms) {
  __atomic_store_n(&m_dwTickPeriod, ms, __ATOMIC_RELAXED);
  // A thread asleep until the old period's end computes its wait again.
  if (m_hThread) WakePort(m_queue.Port());
}

bool CEventHandler::PostEvent(tEvent* ev) {
  if (!m_queue.Port()) return false;
  InterlockedIncrement(&m_nQueued);
  if (!PostQueuedCompletionStatus(m_queue.Port(), 0, reinterpret_cast<ULONG_PTR>(ev), nullptr)) {
    InterlockedDecrement(&m_nQueued);
    return false;
  }
  return true;
}

int CEventHandler::Run() {
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  LPOVERLAPPED ov = nullptr;
  // Read once so that the wait and the tick test agree. If 2000 becomes 500 at 800 ms into a
  // period, the woken step still tests against 2000; the next one waits 0 ms and ticks.
  const DWORD period = __atomic_load_n(&m_dwTickPeriod, __ATOMIC_RELAXED);
  const BOOL ok = GetQueuedCompletionStatus(m_queue.Port(), &bytes, &key, &ov, UntilDue(m_dwLastTick, period));
  if (IsWake(ok, bytes, key, ov)) {
    // Only a step: the tick period may have changed, or a stop is asked.
  } else if (ok || ov) {
    // Unlike a task handler, this worker takes no socket completions: a packet that is neither
    // event nor wake-up ends the process.
    if (!IsQueuedEvent(ok, bytes, ov) || !key) platform::fatal_invariant("CEventHandler::Run: not an event");
    InterlockedDecrement(&m_nQueued);
    auto* ev = reinterpret_cast<tEvent*>(key);
    OnProcessEvnet(ev);
    ReleaseEvent(ev);
    ++m_nEventsHandled;
  }
  const DWORD now = GetTickCount();
  if (now - m_dwLastTick >= period) {
    m_dwLastTick = now;
    OnTick();
  }
  return 1;
}

}  // namespace taskhandler
