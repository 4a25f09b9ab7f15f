// The base of every object of the layer: a reference count with the
// non-delegating IUnknown of the DirectShow base classes, locks, and the
// CAMThread command thread.
#pragma once

#include <atomic>

#include "platform/core/sync.h"
#include "platform/media/dshow.h"

struct INonDelegatingUnknown {
  virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;

 protected:
  ~INonDelegatingUnknown() = default;
};

class CBaseObject {
 public:
  explicit CBaseObject(LPCSTR name) : m_pName(name) {}
  virtual ~CBaseObject() = default;
  CBaseObject(const CBaseObject&) = delete;
  CBaseObject& operator=(const CBaseObject&) = delete;

 protected:
  LPCSTR m_pName;
};

// Objects start with a count of 0: the creator's first QueryInterface or
// AddRef takes the first reference, and the last Release deletes.
class CUnknown : public INonDelegatingUnknown, public CBaseObject {
 public:
  CUnknown(LPCSTR name, LPUNKNOWN outer, HRESULT* phr = nullptr);
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;
  LPUNKNOWN GetOwner() const { return m_pUnknown; }

 protected:
  std::atomic<long> m_cRef{0};

 private:
  LPUNKNOWN m_pUnknown;  // the outer object, or this object's own IUnknown
};

// Hands out one interface pointer with a reference.
HRESULT GetInterface(LPUNKNOWN unknown, void** ppv);

// Implements the delegating IUnknown of a class derived from CUnknown.
#define DECLARE_IUNKNOWN                                                                         \
  HRESULT QueryInterface(REFIID riid, void** ppv) override {                                     \
    return GetOwner()->QueryInterface(riid, ppv);                                                \
  }                                                                                              \
  ULONG AddRef() override { return GetOwner()->AddRef(); }                                      \
  ULONG Release() override { return GetOwner()->Release(); }

class CCritSec {
 public:
  CCritSec() { InitializeCriticalSection(&m_CritSec); }
  ~CCritSec() { DeleteCriticalSection(&m_CritSec); }
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;
  void Lock() { EnterCriticalSection(&m_CritSec); }
  void Unlock() { LeaveCriticalSection(&m_CritSec); }
  CRITICAL_SECTION* native() { return &m_CritSec; }

 private:
  CRITICAL_SECTION m_CritSec;
};

class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* lock) : m_pLock(lock) { m_pLock->Lock(); }
  ~CAutoLock() { m_pLock->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* m_pLock;
};

// An event handle owned by its object (platform/core events).
class CAMEvent {
 public:
  explicit CAMEvent(BOOL manual_reset = FALSE) : m_hEvent(CreateEventA(nullptr, manual_reset, FALSE, nullptr)) {}
  ~CAMEvent() { CloseHandle(m_hEvent); }
  CAMEvent(const CAMEvent&) = delete;
  CAMEvent& operator=(const CAMEvent&) = delete;
  void Set() { SetEvent(m_hEvent); }
  void Reset() { ResetEvent(m_hEvent); }
  BOOL Wait(DWORD ms = INFINITE) { return WaitForSingleObject(m_hEvent, ms) == WAIT_OBJECT_0; }
  BOOL Check() { return Wait(0); }
  operator HANDLE() const { return m_hEvent; }

 private:
  HANDLE m_hEvent;
};

// A worker thread driven by commands: CallWorker blocks until the worker
// Replies. The owner joins it with Close.
class CAMThread {
 public:
  CAMThread();
  virtual ~CAMThread();
  CAMThread(const CAMThread&) = delete;
  CAMThread& operator=(const CAMThread&) = delete;

  BOOL Create();
  DWORD CallWorker(DWORD param);
  void Close();  // waits for the thread to end
  BOOL ThreadExists() const { return m_hThread != nullptr; }

  DWORD GetRequest();
  BOOL CheckRequest(DWORD* param);
  void Reply(DWORD result);
  HANDLE GetRequestHandle() const { return m_EventSend; }
  DWORD GetRequestParam() const { return m_dwParam; }

  virtual DWORD ThreadProc() = 0;

 protected:
  CCritSec m_AccessLock;  // one caller at a time
  CCritSec m_WorkerLock;

 private:
  static DWORD WINAPI_InitialThreadProc(LPVOID arg);
  CAMEvent m_EventSend;
  CAMEvent m_EventComplete;
  DWORD m_dwParam = 0;
  DWORD m_dwReturnVal = 0;
  HANDLE m_hThread = nullptr;
};
