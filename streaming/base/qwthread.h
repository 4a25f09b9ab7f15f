// The streaming library's thread wrapper and scoped lock. Every worker of
// the library derives from CQWThread: one thread that calls Run over and
// over, optionally paced by a wait on its wake event.
#pragma once

#include "platform/core/sync.h"
#include "platform/core/win32_types.h"

namespace QWTHREAD {

class CQWThread {
 public:
  // Stops the thread. A derived class whose Run uses its own members stops
  // the thread in its own destructor, before those members go away.
  virtual ~CQWThread();
  // Stores the wait time (ms before each Run, -1 for none), creates the
  // wake event and the thread. 1 on success, 0 when either cannot be made.
  int Start(int wait_ms);
  // Asks the loop to end and joins the thread. Threads are never ended by
  // force: a Run that blocks is waited for, so Run must return within a
  // bounded time (the library's loops wait at most a few ms per step).
  // Does nothing when no thread runs; safe to call twice.
  void Stop();
  // One step of the owner's work; nonzero to go on, 0 to end the thread.
  virtual int Run() = 0;

  // Signals the wake event: a paced loop ends before its next Run.
  void Wake();
  bool IsRunning() const { return m_hThread != nullptr && !m_bFinished; }

 protected:
  CQWThread() = default;

  HANDLE m_hThread = nullptr;
  DWORD m_dwThreadId = 0;
  volatile LONG m_bStop = 0;
  volatile LONG m_bFinished = 0;
  const char* m_pName = nullptr;
  HANDLE m_hWakeEvent = nullptr;
  int m_nWaitTime = -1;

 private:
  static DWORD ThreadBody(LPVOID self);
  void Loop();
};

// Enters the critical section for the life of the object. A null section
// is a broken invariant of the library and ends the process.
class CZRDAutoLock {
 public:
  explicit CZRDAutoLock(CRITICAL_SECTION* cs);
  virtual ~CZRDAutoLock();
  CZRDAutoLock(const CZRDAutoLock&) = delete;
  CZRDAutoLock& operator=(const CZRDAutoLock&) = delete;

 private:
  CRITICAL_SECTION* m_pCS;
};

}  // namespace QWTHREAD
