// The workers of the task framework. A CTaskHandler owns one thread, one
// completion port and a growing table of tasks: the events of its tasks
// and their sockets' completions arrive on that port, so a task's code
// runs on one thread only. A CEventHandler takes events without a table.
//
// Both sleep on their port until an event or a completion arrives or their
// next timed duty is due (the tick; for a task handler also an idle step
// that its owner asks for), so an idle worker does not wake at all.
#pragma once

#include "platform/core/cstring.h"
#include "streaming/base/qwthread.h"
#include "streaming/net/iocp_socket.h"
#include "streaming/task/task_router.h"
#include "streaming/task/task_table.h"

namespace taskhandler {

// Owns one completion port.
class CWaitQueue {
 public:
  CWaitQueue();
  ~CWaitQueue();
  CWaitQueue(const CWaitQueue&) = delete;
  CWaitQueue& operator=(const CWaitQueue&) = delete;
  HANDLE Port() const { return m_hPort; }
  // Stops service: pending socket operations complete with an error and
  // whatever is queued is released (events through their completion
  // routines, socket contexts back to their pool).
  void ReleaseQueued();

 private:
  HANDLE m_hPort;
};

class CTaskHandler : public QWTHREAD::CQWThread, public CBaseTaskMan, public netengine::CIocpSocketCallback {
 public:
  CTaskHandler();
  // Derived handlers call StopAndRelease() in their own destructor, before
  // the members their callbacks use go away.
  ~CTaskHandler() override;

  int Run() override;
  // Stops the thread as CQWThread::Stop does, waking it first (it may sleep
  // until its next tick). Stop handlers through this one.
  void Stop();
  virtual void OnAccept(tEvent* ev) = 0;
  virtual void OnCloseSession(CTask* task) = 0;
  virtual void OnProcessEvnet(tEvent* ev) = 0;
  virtual void OnIO(netengine::tagOverlapedCtx* ctx) = 0;
  virtual void OnTick() = 0;
  virtual void UpdateStatus();
  virtual void OnIdle() {}
  // How soon OnIdle needs its next step when nothing arrives: INFINITE
  // when it has nothing timed to do (the base); a handler that paces its
  // tasks returns the time to its next send (m_dwStepWait for a step every
  // millisecond). Asked on the handler's thread before every wait.
  virtual DWORD GetIdleWait() { return INFINITE; }

  // Handler-level acceptance of an event routed to this handler.
  int PostEvent(tEvent* ev);
  int AttachToIocp(SOCKET s) override;

  void SetManager(CTHMInterface* manager) { m_pManager = manager; }
  CString GetStatus(bool full);
  LONG QueuedEvents() const { return __atomic_load_n(&m_nQueued, __ATOMIC_SEQ_CST); }

 protected:
  void StopAndRelease();
  // The wait of the next step: until the tick or the next idle step.
  DWORD NextStepWait();

  CWaitQueue m_queue;
  volatile LONG m_nQueued = 0;
  CTHMInterface* m_pManager = nullptr;
  DWORD m_dwStepWait = 1;
  CString m_strStatus;
  CString m_strShortStatus;
  CRITICAL_SECTION m_csStatus;
  DWORD m_dwLastTick;
  DWORD m_dwTickPeriod = 1000;
  DWORD m_nEventsHandled = 0;
  DWORD m_nSocketsHandled = 0;
};

class CEventHandler : public CTHMInterface, public QWTHREAD::CQWThread {
 public:
  explicit CEventHandler(const char* name);
  ~CEventHandler() override;

  bool PostEvent(tEvent* ev) override;
  virtual void OnProcessEvnet(tEvent* ev) = 0;
  virtual void OnTick() = 0;
  int Run() override;
  // Stops the thread as CQWThread::Stop does, waking it first.
  void Stop();

  // Takes effect at once, also while the thread sleeps.
  void SetTickPeriod(DWORD ms);

 protected:
  void StopAndRelease();

  CWaitQueue m_queue;
  volatile LONG m_nQueued = 0;
  DWORD m_dwLastTick;
  DWORD m_dwTickPeriod = 2000;
  DWORD m_nEventsHandled = 0;
};

}  // namespace taskhandler
