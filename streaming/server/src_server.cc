#include "streaming/server/src_server.h"

#include "platform/core/fatal.h"
#include "streaming/base/qwthread.h"

CSrcServer::CSrcServer() : taskhandler::CEventHandler("srcserver") {
  InitializeCriticalSection(&m_cs);
  if (!taskhandler::RegisterServer(taskhandler::kSourceServer, this)) {
    platform::fatal_invariant("CSrcServer: a second source server");
  }
}

CSrcServer::~CSrcServer() {
  CSrcServer::StopServer();
  taskhandler::UnregisterServer(taskhandler::kSourceServer, this);
  StopAndRelease();
  DeleteCriticalSection(&m_cs);
}

int CSrcServer::StartServer() {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  if (m_started) return 0;
  Init();
  if (!Start(-1)) return 1;
  m_started = true;
  return 0;
}

void CSrcServer::StopServer() {
  {
    QWTHREAD::CZRDAutoLock lock(&m_cs);
    m_started = false;
  }
  Stop();
}

void CSrcServer::OnProcessEvnet(taskhandler::tEvent* ev) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  if (taskhandler::CTask* task = GetTask(taskhandler::SlotOf(ev->dst_sid))) task->OnEvent(ev);
}

taskhandler::CTask* CSrcServer::FindSession(int id) {
  const auto sid = static_cast<DWORD>(id);
  taskhandler::CTask* task = GetTask(taskhandler::SlotOf(sid));
  return task && task->GetSid() == sid ? task : nullptr;
}

// Source sessions are not part of this server yet: until they are, every
// open finds no session type to make and every id names no session.
int CSrcServer::OpenPullSession(const char*, const char*, const char*, const char*, SrcDataCallback,
                                SrcEventCallback, SrcUserValue) {
  return 0;
}

int CSrcServer::OpenPushSession(const char*, const char*, int, const char*, const char*, const char*,
                                SrcDataCallback, SrcEventCallback, SrcUserValue) {
  return 0;
}

void CSrcServer::CloseSrcSession(int) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  m_firstCounter = 0;
  m_secondCounter = 0;
}

int CSrcServer::SetSDP(int id, const char*) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  return FindSession(id) ? 1 : 0;
}

int CSrcServer::PushSample(int id, int, int, unsigned, unsigned, const void*, int) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  return FindSession(id) ? 1 : 0;
}

int CSrcServer::SendMessage(int id, int, const void*) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  return FindSession(id) ? 1 : 0;
}

int CSrcServer::SetNPTRange(int id, double) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  return FindSession(id) ? 1 : 0;
}

int CSrcServer::SetClockRange(int id, std::int64_t, std::int64_t) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  return FindSession(id) ? 1 : 0;
}

int CSrcServer::SetRate(int id, double) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  return FindSession(id) ? 1 : 0;
}

int CSrcServer::GetDataTransmission(std::int64_t* first, std::int64_t* second) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  if (first) *first = m_firstCounter;
  if (second) *second = m_secondCounter;
  return 1;
}

int CSrcServer::GetRtspStatus(int id, int* status) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  if (!FindSession(id) || !status) return 0;
  *status = 0;
  return 1;
}
