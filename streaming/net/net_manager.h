// The poller base: a private completion port and one thread that hands its
// socket completions to OnPacket and its posted messages to OnMsg, one at a
// time, in the order they finished or were posted. The thread sleeps on the
// port until a completion or a message arrives, or until the owner's next
// timed duty (GetStepWait); with nothing due it does not wake at all.
//
// A poller that calls ShareLoop before it starts has no port and thread of
// its own: it is a member of the process's shared loop (net_loop.h), which
// calls it the same way, one call at a time and in order, with
// OnStepDone after each call and when its duty is due.
#pragma once

#include "streaming/base/qwthread.h"
#include "streaming/net/iocp_socket.h"

namespace netengine {

class CNetManager : public CIocpSocketCallback, public QWTHREAD::CQWThread {
 public:
  CNetManager() = default;
  // Stops the thread, releases the contexts of every operation still
  // pending or queued on the port, and closes the port.
  ~CNetManager() override;

  // Creates the port (concurrency 1) and starts the thread, or joins the
  // shared loop; 1 when running.
  int Start();
  // Stops the thread as CQWThread::Stop does, waking it first: a step may
  // sleep on the port until its next duty. Derived classes stop through
  // this one (or StopAndDrain), never through CQWThread::Stop directly.
  // A member of the shared loop leaves it: no call reaches it afterwards.
  void Stop();
  int AttachToIocp(SOCKET s) override;
  // Posts a message (id below 0xFFFE; 0xFFFE is the stop's wake-up) to the
  // port; OnMsg(p1, p2, id) receives it on the thread. FALSE when there is
  // no port.
  BOOL PostMsg(int id, DWORD p1, ULONG_PTR p2);
  // The owner's once-per-second work.
  virtual void ProcessPerSec() = 0;
  // A socket completion; the owner releases the context.
  virtual void OnPacket(tagOverlapedCtx* ctx) = 0;
  // A posted message; 0 ends the thread.
  virtual int OnMsg(DWORD p1, ULONG_PTR p2, int id);

  int Run() override;
  HANDLE GetIocp() const { return m_hIocp; }

 protected:
  // Stops the thread and releases what is left on the port; the derived
  // class calls it from its own destructor when OnPacket uses its members.
  // A member of the shared loop gives up its hold on the loop's port here:
  // completions of its sockets closed before are released by the loop.
  void StopAndDrain();
  // Makes the poller a member of the shared loop; called before Start.
  void ShareLoop() { m_bShared = true; }
  // Runs after every call of the shared loop to this poller and when its
  // duty is due (GetStepWait gave 0); not called on a private thread.
  virtual void OnStepDone() {}
  // How long the next step may wait on the port: until the owner's next
  // timed duty (0 when one is due now), INFINITE when it has none, as in the
  // base. Asked on the thread before every wait.
  virtual DWORD GetStepWait() { return INFINITE; }

  HANDLE m_hIocp = nullptr;

 private:
  friend class CNetLoop;
  bool m_bShared = false;
  ULONG_PTR m_nLoopKey = 0;  // the member's key while it is in the shared loop
  ULONG_PTR m_nLeavingKey = 0;  // its key when it left from inside its own call, until that call ends
};

// Fills a context from its completion: the error of a failed operation,
// the bytes transferred, and the length of a receive's memory object.
void FinishContext(tagOverlapedCtx* ctx, BOOL ok, DWORD bytes);

}  // namespace netengine
