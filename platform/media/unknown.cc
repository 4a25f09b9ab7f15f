#include "platform/media/unknown.h"

#include "platform/core/thread.h"

CUnknown::CUnknown(LPCSTR name, LPUNKNOWN outer, HRESULT*)
    : CBaseObject(name),
      m_pUnknown(outer ? outer : reinterpret_cast<LPUNKNOWN>(static_cast<INonDelegatingUnknown*>(this))) {}

// The non-delegating interface is laid out like IUnknown (three slots in
// the same order), which is what lets it stand for the object's identity.
static_assert(sizeof(INonDelegatingUnknown) == sizeof(void*));

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown) {
    return GetInterface(reinterpret_cast<LPUNKNOWN>(static_cast<INonDelegatingUnknown*>(this)), ppv);
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CUnknown::NonDelegatingRelease() {
  long left = --m_cRef;
  if (left == 0) {
    // Guards against a re-entrant release during destruction.
    m_cRef = 1;
    delete this;
    return 0;
  }
  return static_cast<ULONG>(left > 0 ? left : 1);
}

HRESULT GetInterface(LPUNKNOWN unknown, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = unknown;
  unknown->AddRef();
  return S_OK;
}

// The request event is manual-reset so CheckRequest can look without taking
// the request: the command stays pending until the worker Replies.
CAMThread::CAMThread() : m_EventSend(TRUE), m_EventComplete(FALSE) {}

CAMThread::~CAMThread() { Close(); }

DWORD CAMThread::WINAPI_InitialThreadProc(LPVOID arg) { return static_cast<CAMThread*>(arg)->ThreadProc(); }

BOOL CAMThread::Create() {
  CAutoLock lock(&m_AccessLock);
  if (ThreadExists()) return FALSE;
  m_hThread = CreateThread(nullptr, 0, &CAMThread::WINAPI_InitialThreadProc, this, 0, nullptr);
  return m_hThread != nullptr;
}

DWORD CAMThread::CallWorker(DWORD param) {
  CAutoLock lock(&m_AccessLock);
  if (!ThreadExists()) return static_cast<DWORD>(E_FAIL);
  m_dwParam = param;
  m_EventSend.Set();
  // The worker either replies or ends; a worker that ended can never reply.
  HANDLE waits[2] = {m_EventComplete, m_hThread};
  DWORD r = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  if (r != WAIT_OBJECT_0) return static_cast<DWORD>(E_FAIL);
  return m_dwReturnVal;
}

void CAMThread::Close() {
  HANDLE thread = nullptr;
  {
    CAutoLock lock(&m_AccessLock);
    thread = m_hThread;
    m_hThread = nullptr;
  }
  if (thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

DWORD CAMThread::GetRequest() {
  m_EventSend.Wait(INFINITE);
  return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* param) {
  if (!m_EventSend.Check()) return FALSE;
  if (param) *param = m_dwParam;
  return TRUE;
}

void CAMThread::Reply(DWORD result) {
  m_dwReturnVal = result;
  m_EventSend.Reset();
  m_EventComplete.Set();
}
