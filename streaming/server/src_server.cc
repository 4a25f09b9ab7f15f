/*
 * Keeps the host's source sessions in task slots and brings two kinds of traffic to them: calls
 * from the host, which name a session by id, and posted events, which name it by sid. Both end in
 * FindBySid, which checks the slot's current owner. One re-entrant lock covers the sessions, the
 * count and the traffic figures, so a session cannot go away while a call is using it. The first
 * successful StartServer must come before OpenSession; after that, sessions outlive a stop and go
 * only through CloseSrcSession or the destructor.
 */
#include "streaming/server/src_server.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/core/clock.h"
#include "platform/core/fatal.h"
#include "streaming/base/qwthread.h"
#include "streaming/server/server_events.h"
#include "streaming/server/source_registry.h"
#include "streaming/task/event_data.h"
#include "streaming/task/task_router.h"

namespace {

// UTC text of a Unix time: 86400 gives "19700102T000000Z". Zero means no time and gives an empty
// string, which SetClockRange uses for an open end.
std::string ClockText(std::int64_t seconds) {
  if (seconds == 0) return "";
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32] = "";
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
  return text;
}

}  // namespace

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
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  // Slots count from 1. Sessions the host left open are closed first, so that their receivers
  // still hear of it.
  for (int slot = 1; slot <= SlotCount(); ++slot) {
    if (taskhandler::CTask* task = GetTask(slot)) {
      auto* session = static_cast<CSrcSession*>(task);
      session->Close();
      RemoveTask(session);
      delete session;
    }
  }
  DeleteCriticalSection(&m_cs);
}

// Returns 0 when the event thread runs, also when it was running already, and 1 when it does not
// start. A failed first start leaves m_everStarted false, so OpenSession goes on refusing.
int CSrcServer::StartServer() {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  if (m_started) return 0;
  // Open sessions stay in their slots across a stop; a start after one
  // keeps them and only marks the free slots.
  if (m_count == 0) Init();
  m_infoTick = GetTickCount();
  if (!Start(-1)) return 1;
  m_started = true;
  m_everStarted = true;
  return 0;
}

void CSrcServer::StopServer() {
  {
    QWTHREAD::CZRDAutoLock lock(&m_cs);
    m_started = false;
    m_firstCounter = m_secondCounter = 0;
  }
  // Called with the lock released: the event thread takes the same lock in OnProcessEvnet, so
  // waiting for that thread while holding it could deadlock.
  Stop();
}

CSrcSession* CSrcServer::FindBySid(DWORD sid) {
  taskhandler::CTask* task = GetTask(taskhandler::SlotOf(sid));
  // The whole sid is compared, not just its slot, so an old sid does not reach a newer session
  // that reuses the slot.
  return task && task->GetSid() == sid ? static_cast<CSrcSession*>(task) : nullptr;
}

CSrcSession* CSrcServer::FindById(int id) {
  // Unsigned, so that the shift of a negative id brings in no sign bits. Id 0x00030002 splits into
  // slot 3 and generation 2.
  const auto u = static_cast<std::uint32_t>(id);
  const int slot = static_cast<int>(u >> 16);
  if (slot < 1 || slot > taskhandler::kMaxTasks) return nullptr;
  CSrcSession* session = FindBySid(taskhandler::MakeSid(static_cast<int>(u & 0xFFFF), slot));
  return session && !session->Closed() ? session : nullptr;
}

int CSrcServer::OpenSession(const CSrcSession::tOpen& open) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  // Refused only before the first start: the slots stay across a stop, so
  // a host may open again while stopped or after starting again.
  if (!m_everStarted || GetFreeCount() == 0) return 0;
  auto* session = new CSrcSession(open);
  if (!AddTask(session)) {
    delete session;
    return 0;
  }
  ++m_count;
  // Slot 3 with generation 2 gives 0x30002, or 196610. Slots start at 1, so a valid id is never 0
  // and 0 can stand for failure. The slot is known only after AddTask.
  return static_cast<int>((static_cast<std::uint32_t>(session->GetSlot()) << 16) |
                          static_cast<std::uint32_t>(session->GetGeneration()));
}

void CSrcServer::CloseSrcSession(int id) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  m_firstCounter = m_secondCounter = 0;
  CSrcSession* session = FindById(id);
  if (!session) return;
  // Out of its slot, the session is no longer found by id, so a second close with the same id
  // changes no count and deletes nothing twice.
  RemoveTask(session);
  session->Close();
  --m_count;
  std::printf("destroy SrcServer count=%d\r\n", m_count);
  // A session closed from inside its own callback is deleted when that
  // callback has returned (OnProcessEvnet).
  if (session->InCallback()) session->MarkClosed();
  else delete session;
}

int CSrcServer::SetSDP(int id, const char* sdp) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  CSrcSession* s = FindById(id);
  return s ? s->SetSDP(sdp) : 0;
}

int CSrcServer::PushSample(int id, int track, int payload_type, unsigned timestamp, unsigned reserved,
                           const void* data, int length) {
  // Held while the sample is packetised and handed out, so a close on another thread waits until
  // the session is no longer in use.
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  CSrcSession* s = FindById(id);
  return s ? s->PushSample(track, payload_type, timestamp, reserved, data, length) : 0;
}

int CSrcServer::SendMessage(int id, int length, const void* data) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  CSrcSession* s = FindById(id);
  return s ? s->SendMessage(length, data) : 0;
}

int CSrcServer::SetNPTRange(int id, double seconds) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  CSrcSession* s = FindById(id);
  if (!s) return 0;
  // Whole milliseconds, cut toward zero: 2.5 seconds is posted as 2500.
  s->PostToReceivers(srvevt::kCtrlPos, static_cast<int>(std::trunc(seconds * 1000)), nullptr);
  return 1;
}

int CSrcServer::SetClockRange(int id, std::int64_t start, std::int64_t end) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  CSrcSession* s = FindById(id);
  if (!s) return 0;
  // A zero start posts nothing and still returns 1. A start of 86400 with a zero end posts
  // "19700102T000000Z-".
  if (start != 0) s->PostToReceivers(srvevt::kCtrlPosClock, 0, (ClockText(start) + "-" + ClockText(end)).c_str());
  return 1;
}

int CSrcServer::SetRate(int id, double rate) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  CSrcSession* s = FindById(id);
  if (!s) return 0;
  // The rate travels as an integer in hundredths: 1.5 is posted as 150. CSrcSession::OnEvent
  // divides by 100 for rates that come the other way.
  s->PostToReceivers(srvevt::kCtrlScale, static_cast<int>(std::trunc(rate * 100)), nullptr);
  return 1;
}

// Both figures belong to the whole server, not to one session. OnProcessEvnet replaces the first
// and adds to the second; a stop or a close call sets both to zero.
int CSrcServer::GetDataTransmission(std::int64_t* first, std::int64_t* second) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  if (first) *first = m_firstCounter;
  if (second) *second = m_secondCounter;
  return 1;
}

int CSrcServer::GetRtspStatus(int id, int* status) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  CSrcSession* s = FindById(id);
  if (!s || !status) return 0;
  *status = s->RtspStatus();
  return 1;
}

// The caller holds the lock. Only the session list is cached; the count and the live list are read
// afresh on each call, so they can be newer than the list beside them.
std::string CSrcServer::InfoXml() {
  // Unsigned subtraction keeps the age right when the tick counter wraps.
  if (GetTickCount() - m_infoTick > 1000) {
    CString cache;
    for (int slot = 1; slot <= SlotCount(); ++slot) {
      if (taskhandler::CTask* task = GetTask(slot)) task->GetInfoXml(cache);
    }
    m_infoCache = cache.GetString();
    m_infoTick = GetTickCount();
  }
  CString live;
  GetLiveMan().LiveInfoXml(live);
  char head[64];
  std::snprintf(head, sizeof head, "<SrcServer  cur='%d' ><Session>", m_count);
  return head + m_infoCache + "</Session>" + live.GetString() + "</SrcServer>";
}

void CSrcServer::OnProcessEvnet(taskhandler::tEvent* ev) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  CSrcSession* session = FindBySid(ev->dst_sid);
  switch (ev->code) {
    case srvevt::kStatus:
      if (!session) {
        // A status query that matches no session is answered for the whole server: source and
        // destination are swapped, and the reply carries its own copy of the text, released by
        // ReleaseEventData.
        taskhandler::PostEvent(ev->dst_addr, ev->dst_sid, ev->src_addr, ev->src_sid, srvevt::kStatus, ev->param,
                               taskhandler::DupEventText(InfoXml().c_str()), &taskhandler::ReleaseEventData);
        return;
      }
      break;
    case srvevt::kLinkCounter:
      // The unsigned cast comes before the widening, so a figure with its top bit set is not
      // stored as a negative number.
      m_firstCounter = static_cast<std::uint32_t>(ev->param);
      return;
    case srvevt::kLinkBytes:
      m_secondCounter += static_cast<std::uint32_t>(ev->param);
      return;
    default:
      break;
  }
  if (!session) return;
  // The pointer stays valid throughout: a close from inside a callback frees the slot but only
  // marks the object, which the next line then deletes.
  session->OnEvent(ev);
  if (session->Closed() && !session->InCallback()) delete session;  // closed by its own callback
}
