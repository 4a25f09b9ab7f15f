#include "streaming/server/rtsp_server.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <sys/socket.h>

#include <cstdio>

#include "common/format.h"
#include "platform/core/clock.h"
#include "streaming/base/error_log.h"
#include "streaming/server/deny_ip_list.h"
#include "streaming/server/dst_list.h"
#include "streaming/server/log_text.h"
#include "streaming/server/server_events.h"
#include "streaming/server/status_registry.h"
#include "streaming/task/event_data.h"
#include "streaming/task/task_router.h"

namespace {

// The completion of event 3: a session that no handler took is deleted.
void DeleteUntakenSession(taskhandler::tEvent* ev) {
  delete static_cast<CRtspSession*>(ev->data);
  ev->data = nullptr;
}

}  // namespace

CRtspSessionHandler::CRtspSessionHandler(CRtspServer* server, int index) : m_server(server) {
  m_pName = "rtspserver";
  SetOwnerId(index);
}

CRtspSessionHandler::~CRtspSessionHandler() {
  StopAndRelease();
  CloseAll();
}

void CRtspSessionHandler::FailAccept(SOCKET s, const sockaddr_in* client, int status) {
  const std::string text =
      status == 503 ? zelbase::format("RTSP Session refused, every session slot is taken (%s)",
                                      client ? Dotted(*client).c_str() : "")
                    : zelbase::format("Failed to accept RTSP Session (%s)", client ? Dotted(*client).c_str() : "");
  ErrorLog().Error("EIC0101", text.c_str());
  // The refused connection leaves its access line too.
  tAccessRecord record;
  record.clientIp = client ? Dotted(*client) : "";
  record.status = status;
  record.refused = true;
  AccessLogLine(record, m_server->AccessLog());
  if (s == INVALID_SOCKET) return;
  if (status == 503) SendFullReply(s);
  closesocket(s);
}

void CRtspSessionHandler::SendFullReply(SOCKET s) {
  // No session exists to read the request, so the answer carries no CSeq.
  // What the client sent already (a request head or two) is read first,
  // so that the close does not reset the connection before the client
  // reads the answer; the answer is small enough for a fresh socket's
  // buffer (a failed send only leaves the client with the close).
  char scratch[4096];
  const int fd = static_cast<int>(s);
  for (int i = 0; i < 4 && recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0; ++i) {
  }
  static const char kReply[] = "RTSP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n";
  if (send(fd, kReply, sizeof kReply - 1, MSG_DONTWAIT | MSG_NOSIGNAL) > 0) shutdown(fd, SHUT_WR);
}

void CRtspSessionHandler::OnAccept(taskhandler::tEvent* ev) {
  SOCKET s = static_cast<SOCKET>(static_cast<unsigned>(ev->param));
  const auto* client = static_cast<const sockaddr_in*>(ev->data);
  if (!client || GetDenyIpList().IsDenied(client->sin_addr.s_addr)) return FailAccept(s, client, 403);
  // Every session, answered or refused, holds a slot of a handler's task
  // table until it closes: past all of them none can be made at all, and
  // the client is refused here. The sessions served are so at most
  // min(rtsp.maxsession, slots).
  const LONG slots = static_cast<LONG>(taskhandler::kMaxTasks) * m_server->HandlerCount();
  if (m_server->SessionCount() + 1 > slots) return FailAccept(s, client, 503);
  const int limit = GetServerConfig().Get().rtsp.maxsession;
  const int status = m_server->SessionCount() + 1 > limit ? 503 : 200;
  auto* session = new CRtspSession();
  const LONG count = m_server->AddSession(1);
  const int index = m_server->SelectHandler();
  taskhandler::CTaskHandler* handler = m_server->Handler(index);
  if (!handler || !session->InitSession(s, *client, handler, status)) {
    m_server->AddSession(-1);
    delete session;
    return FailAccept(s, client, 403);  // s is still ours unless adopted
  }
  const DWORD address = taskhandler::MakeAddress(index, taskhandler::kRtspServer);
  // On refusal the completion deletes the session, and its socket with it.
  if (!taskhandler::PostEvent(address, 0, address, 0, taskhandler::evt_Created, 0, session, &DeleteUntakenSession)) {
    m_server->AddSession(-1);
    return FailAccept(INVALID_SOCKET, client, 403);
  }
  GetStatusRegistry().SetSessionCount(static_cast<std::uint16_t>(count));
  std::printf("create rtspmember count=%d\r\n", static_cast<int>(count));
}

void CRtspSessionHandler::OnCloseSession(taskhandler::CTask* task) {
  if (!task) return;
  auto* session = static_cast<CRtspSession*>(task);
  session->OnRtspTeardown();
  const tAccessRecord record = session->GetAccessRecord();
  AccessLogLine(record, m_server->AccessLog());
  session->LogAccessLine(record);
  if (session->GetSlot() != 0) RemoveTask(session);
  delete session;
  const LONG count = m_server->AddSession(-1);
  GetStatusRegistry().SetSessionCount(static_cast<std::uint16_t>(count));
  std::printf("destroy rtspmember count=%d\r\n", static_cast<int>(count));
}

void CRtspSessionHandler::OnProcessEvnet(taskhandler::tEvent* ev) {
  if (TakeLifeEvent(ev)) return;
  if (ev->code == srvevt::kRtpWakes) {
    TakeWakes(ev);
    return;
  }
  CRtspSession* session = Find(ev->dst_sid);
  if (ev->code == srvevt::kRtpBatch) {
    if (auto* wake = static_cast<tRtpWake*>(ev->data); session && wake && wake->queue) {
      m_liveSends.Add(ev->dst_sid, wake->queue, GetTickCount());
      return;
    }
  } else if (ev->code == srvevt::kStatus && !session) {
    AnswerStatus(ev, m_server->GetInfoXml(ev->data != nullptr));
    return;
  }
  // A source that tells a gone viewer it closed needs no answer.
  ToSession(session, ev, taskhandler::kRtspServer, taskhandler::evt_SrcClosed);
}

void CRtspSessionHandler::TakeWakes(taskhandler::tEvent* ev) {
  auto* wakes = static_cast<tRtpWakes*>(ev->data);
  if (!wakes) return;
  const DWORD now = GetTickCount();
  for (tRtpWakes::tEntry& e : wakes->entries) {
    if (!e.queue) continue;
    if (Find(e.sid)) m_liveSends.Add(e.sid, std::move(e.queue), now);
    else AnswerGone(ev, taskhandler::kRtspServer, e.sid, srvevt::kRtpBatch);
  }
}

void CRtspSessionHandler::OnIdle() {
  const bool ring = m_ring.Ready();
  const DWORD now = GetTickCount();
  m_liveSends.RunDue(now, [this, ring, now](DWORD sid, CViewerQueue& queue) {
    // A viewer that left meanwhile is skipped; its source drops the queue.
    CRtspSession* session = Find(sid);
    if (!session) return;
    if (!ring) {
      session->SendQueued(queue, now);
    } else if (session->QueueQueued(queue, m_ring, now)) {
      m_ringSessions.push_back(sid);
    }
  });
  if (m_ringSessions.empty()) return;
  m_ring.Submit();
  for (DWORD sid : m_ringSessions)
    if (CRtspSession* session = Find(sid)) session->FinishQueued(m_ring);
  m_ringSessions.clear();
  m_ring.Clear();
}

DWORD CRtspSessionHandler::GetIdleWait() { return m_liveSends.Wait(GetTickCount()); }

void CRtspSessionHandler::OnTick() {
  ForEachSession([](CRtspSession* session) { session->CheckTimeout(); });
}

CRtspServer::CRtspServer() : CListeningServer(taskhandler::kRtspServer, "rtspserver", ServerPart::kRtsp) {}

CRtspServer::~CRtspServer() { CRtspServer::StopServer(); }

void CRtspServer::StopServer() { CListeningServer::StopServer(); }

std::unique_ptr<taskhandler::CTaskHandler> CRtspServer::MakeHandler(int index) {
  return std::make_unique<CRtspSessionHandler>(this, index);
}

taskhandler::CTaskHandler* CRtspServer::Handler(int index) {
  QWTHREAD::CZRDAutoLock lock(&m_csManager);
  return index >= 0 && index < static_cast<int>(m_handlers.size()) ? m_handlers[static_cast<std::size_t>(index)].get()
                                                                    : nullptr;
}

int CRtspServer::OnAccept(SOCKET s, const sockaddr_in& peer) {
  std::printf("On accept remote=%s\r\n", Dotted(peer).c_str());
  const DWORD handler0 = taskhandler::MakeAddress(0, taskhandler::kRtspServer);
  // Handler 0 takes the socket from here on; a refused post leaves it to
  // the listener, which closes it.
  return taskhandler::PostEvent(handler0, 0, handler0, 0, taskhandler::evt_Create, static_cast<int>(s),
                                taskhandler::CopyEventData(&peer, sizeof peer), &taskhandler::ReleaseEventData);
}

std::string CRtspServer::GetInfoXml(bool full) {
  std::string inner;
  int handlers = 0;
  ForEachHandler([&](taskhandler::CTaskHandler& h) {
    inner += h.GetStatus(full).GetString();
    ++handlers;
  });
  const tServerSettings s = GetServerConfig().Get();
  return zelbase::format(
      "<rtspserver  port='%d' max='%d' cur='%d'>\r\n<taskMan task='%d'>\r\n%s</taskMan>\r\n</rtspserver>\r\n",
      s.rtsp.port, s.rtsp.maxsession, static_cast<int>(SessionCount()), handlers, inner.c_str());
}

void CRtspServer::ListenAddress(int* port, std::string* address) const {
  *port = GetServerConfig().Get().rtsp.port;
  address->clear();  // all interfaces
}

std::string CRtspServer::HandlerFailText(int count) const {
  return zelbase::format("[CRtspServer::StartServer] Fail Session Handler count=%d", count);
}

std::string CRtspServer::AcceptorFailText(int port, const std::string& address, const std::string& why) const {
  return zelbase::format("[CRtspServer::StartServer] Fail! acceptor (%d:%s)-%s", port, address.c_str(), why.c_str());
}

void CRtspServer::OnStarted(int port, const std::string& address) {
  const tServerSettings s = GetServerConfig().Get();
  RaiseOpenFileLimit(s.rtsp.maxsession);
  m_accessLog.Open(s.rtsp.svclog);
  if (s.rtsp.svclog.header) AccessLogHeader(m_accessLog);
  std::printf("Start rtspserver %d(%s)\r\n", port, address.c_str());
}
