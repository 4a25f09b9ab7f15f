#include "streaming/base/qwthread.h"

#include "platform/core/fatal.h"
#include "platform/core/thread.h"

namespace QWTHREAD {

CQWThread::~CQWThread() {
  Stop();
  if (m_hWakeEvent) {
    CloseHandle(m_hWakeEvent);
    m_hWakeEvent = nullptr;
  }
}

int CQWThread::Start(int wait_ms) {
  m_nWaitTime = wait_ms;
  if (!m_hWakeEvent) m_hWakeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!m_hWakeEvent) return 0;
  // The flags are cleared before the thread exists, so a Run that ends at
  // once cannot have its finished flag wiped out afterwards.
  m_bStop = 0;
  m_bFinished = 0;
  DWORD id = 0;
  m_hThread = CreateThread(nullptr, 0, &CQWThread::ThreadBody, this, 0, &id);
  if (!m_hThread) return 0;
  m_dwThreadId = id;
  return 1;
}

DWORD CQWThread::ThreadBody(LPVOID self) {
  auto* thread = static_cast<CQWThread*>(self);
  if (thread->m_pName) platform::set_thread_name(thread->m_pName);
  thread->Loop();
  return 0;
}

void CQWThread::Loop() {
  while (!__atomic_load_n(&m_bStop, __ATOMIC_ACQUIRE)) {
    if (m_nWaitTime != -1) {
      if (WaitForSingleObject(m_hWakeEvent, static_cast<DWORD>(m_nWaitTime)) != WAIT_TIMEOUT) break;
    }
    if (!Run()) break;
  }
  __atomic_store_n(&m_bFinished, 1, __ATOMIC_RELEASE);
}

void CQWThread::Stop() {
  if (!m_hThread) return;
  __atomic_store_n(&m_bStop, 1, __ATOMIC_RELEASE);
  // A paced loop waiting on its event leaves at once.
  if (m_hWakeEvent && m_nWaitTime != -1) SetEvent(m_hWakeEvent);
  WaitForSingleObject(m_hThread, INFINITE);
  CloseHandle(m_hThread);
  m_hThread = nullptr;
  m_dwThreadId = 0;
}

void CQWThread::Wake() {
  if (m_hWakeEvent) SetEvent(m_hWakeEvent);
}

CZRDAutoLock::CZRDAutoLock(CRITICAL_SECTION* cs) : m_pCS(cs) {
  if (!cs) platform::fatal_invariant("CZRDAutoLock: null critical section");
  EnterCriticalSection(cs);
}

CZRDAutoLock::~CZRDAutoLock() { LeaveCriticalSection(m_pCS); }

}  // namespace QWTHREAD
