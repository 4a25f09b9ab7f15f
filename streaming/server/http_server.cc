/*
 * Runs the control server's connections from accept to log line. The acceptor's call posts an
 * event to handler 0, which builds a session and passes it on to a selected handler. The session
 * gathers the request head, dispatches it, and sends one reply when no answers are pending or a
 * deadline has passed. When the last send completes it posts its own destroy event, and the
 * handler then logs and deletes it.
 */
#include "streaming/server/http_server.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/format.h"
#include "platform/core/clock.h"
#include "streaming/net/net_engine_starter.h"
#include "streaming/server/deny_ip_list.h"
#include "streaming/server/log_text.h"
#include "streaming/server/server_events.h"
#include "streaming/task/event_data.h"
#include "streaming/task/task_router.h"

namespace {

std::string HttpDate() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[64] = "";
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

// Completion for an evt_Created event, whose data is a new session. Clearing the pointer leaves
// the event with nothing to delete twice.
void DeleteUntakenSession(taskhandler::tEvent* ev) {
  delete static_cast<CHttpSession*>(ev->data);
  ev->data = nullptr;
}

// Measured from the creation of the session, not from the moment the request was dispatched.
constexpr DWORD kAnswerWaitMs = 2000;

}  // namespace

CHttpSession::CHttpSession() : taskhandler::CTask(taskhandler::kHttpServer), m_created(GetTickCount()) {}

CHttpSession::~CHttpSession() { m_conn.Close(); }

// Fills in the log record's addresses before attaching the socket. A failed getsockname only
// leaves the server fields at their defaults; the result depends on Attach alone.
bool CHttpSession::InitSession(SOCKET& s, const sockaddr_in& client, netengine::CIocpSocketCallback* handler) {
  m_record.clientIp = Dotted(client);
  sockaddr_in local{};
  socklen_t n = sizeof local;
  if (getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&local), &n) == 0) {
    m_record.serverIp = Dotted(local);
    m_record.serverPort = ntohs(local.sin_port);
  }
  return m_conn.Attach(handler, s, 0) != 0;
}

bool CHttpSession::PostReceive() {
  netengine::tagOverlapedCtx* ctx = netengine::MakeSendContext(nullptr, 0, GetAddress(), GetSid());
  // Here a non-zero result is the failure, unlike IocpSend in SendReply. The context was not taken
  // then, so it is released here.
  if (m_conn.IocpRecv(ctx) != 0) {
    netengine::OLMan().Release(ctx);
    return false;
  }
  return true;
}

// Posts the end of the session to itself instead of deleting it, so the object is still there when
// the calling method goes on. m_ending keeps it to one event, however many failures follow.
void CHttpSession::Destroy() {
  if (m_ending) return;
  m_ending = true;
  taskhandler::PostEvent(GetAddress(), GetSid(), GetAddress(), GetSid(), taskhandler::evt_Destroy, 0, nullptr, nullptr);
}

// Takes the completions of both sends and receives. A receive is posted again only while the head
// is incomplete, so at most one is outstanding.
void CHttpSession::OnPacket(netengine::tagOverlapedCtx* ctx) {
  if (ctx->kind == netengine::kCtxSend) {
    m_sent += ctx->bytes;
    // A failed or short send would leave a gap in the reply, so the connection ends without
    // waiting for the other pieces.
    if (ctx->error != 0 || ctx->bytes != ctx->total) return Destroy();
    if (--m_pendingSends <= 0) Destroy();  // one request, one reply: the connection ends
    return;
  }
  // Zero bytes without an error means that the peer has closed its side.
  if (ctx->error != 0 || ctx->bytes == 0 || !ctx->mem[0]) return Destroy();
  m_received += ctx->bytes;
  if (m_requested) return;  // what follows the request head is not read
  m_head.append(reinterpret_cast<const char*>(ctx->mem[0]->data), ctx->bytes);
  if (m_head.size() > kMaxHeadBuffer) return RefuseOversized();
  const std::size_t end = m_head.find("\r\n\r\n", m_scan);
  if (end == std::string::npos) {
    // The blank line's four characters may be split over two reads, so the next search steps back
    // three. With 10 characters held it starts at 7 and still finds an "\r\n\r\n" of which only
    // the last "\n" is new.
    m_scan = m_head.size() > 3 ? m_head.size() - 3 : 0;
    if (!PostReceive()) Destroy();
    return;
  }
  const std::string head = m_head.substr(0, end + 4);
  // The buffer may hold more than a head, as bytes after the blank line count towards its limit;
  // the head itself has this smaller one.
  if (head.size() > kMaxHttpHead) return RefuseOversized();
  OnRequest(head);
}

// Setting both flags keeps later bytes, events and timer ticks from acting on a request that was
// never parsed.
void CHttpSession::RefuseOversized() {
  m_requested = true;
  m_finished = true;
  m_reply = HttpTooLargeBody();
  if (!SendReply()) Destroy();
}

// The log fields are copied before the dispatch. HttpDispatch's result is not needed, because
// SendReply reads the status back from the reply body. With answers pending nothing is sent here;
// OnEvent or OnTimer does it.
void CHttpSession::OnRequest(const std::string& head) {
  m_requested = true;
  ParseHttpHead(head, &m_request);
  m_record.method = m_request.method;
  m_record.uriStem = m_request.path;
  m_record.uriQuery = m_request.query;
  m_record.version = m_request.version;
  m_record.userAgent = m_request.userAgent;
  m_record.host = m_request.host;
  HttpDispatch(*this);
  if (m_pendingAnswers <= 0 && !SendReply()) Destroy();
}

void CHttpSession::OnEvent(taskhandler::tEvent* ev) {
  switch (ev->code) {
    case taskhandler::evt_Created:
      if (!PostReceive()) Destroy();
      return;
    case taskhandler::evt_InvalidSession:
    case taskhandler::evt_SrcOpened:
    case taskhandler::evt_SrcClosed:
    case srvevt::kStatus:
      // Answers that come in after the reply or the time-out are dropped.
      if (m_finished || m_replied) return;
      if (!HttpAnswer(*this, ev)) return Destroy();
      if (m_pendingAnswers <= 0 && !SendReply()) Destroy();
      return;
    default:
      return;
  }
}

void CHttpSession::OnTimer() {
  // A connection that never completes its request would hold its socket
  // for good: it is answered 408 and closed after the idle time-out.
  const int idle = GetServerConfig().Get().http.timeout;
  // Unsigned subtraction stays right when the tick counter wraps: created at 0xFFFFFFF0 and read
  // at 0x10 gives 32 ms. An idle value of 0 turns this time-out off.
  if (!m_requested && idle > 0 && GetTickCount() - m_created >= static_cast<DWORD>(idle)) {
    m_requested = true;
    m_finished = true;
    m_reply = HttpTimeoutBody(m_request);
    if (!SendReply()) Destroy();
    return;
  }
  if (!m_requested || m_finished || GetTickCount() - m_created < kAnswerWaitMs) return;
  // Set even when the reply has already gone, so later ticks return at once.
  m_finished = true;
  if (m_pendingAnswers > 0 && !m_replied) {
    m_reply = HttpTimeoutBody(m_request);
    if (!SendReply()) Destroy();
  }
}

// Sends at most once. A repeated call returns true, so a caller does not end the connection while
// pieces are still on their way.
bool CHttpSession::SendReply() {
  if (m_replied) return true;
  m_replied = true;
  const std::string date = HttpDate();
  m_status = HttpStatusOfReply(m_reply);
  const char* reason = m_status == 400   ? "Bad Request"
                       : m_status == 404 ? "Not Found"
                       : m_status == 408 ? "Request Timeout"
                       : m_status == 413 ? "Payload Too Large"
                                         : "OK";
  const std::string text =
      "HTTP/1.1 " + std::to_string(m_status) + " " + reason + "\r\nDate: " + date + "\r\nServer: " + netengine::NetEngine().HostName() +
      "\r\nPragma: no-cache\r\ncache-control: no-store\r\nCache-control: private\r\nContent-Language: ko\r\n"
      "Content-Type: text/XML; charset=ks_c_5601-1987\r\nExpires: " + date + "\r\nContent-Length: " +
      std::to_string(m_reply.size()) + "\r\n\r\n" + m_reply;
  // The text goes out in pieces of one memory object each, the last one maybe shorter. Every
  // queued piece raises m_pendingSends, and OnPacket ends the session when the count is back at
  // zero.
  for (std::size_t at = 0; at < text.size(); at += netengine::kMemObjSize) {
    const std::size_t n = std::min<std::size_t>(netengine::kMemObjSize, text.size() - at);
    netengine::tMemObj* mem = netengine::MemPool().Alloc();
    std::memcpy(mem->data, text.data() + at, n);
    mem->len = static_cast<std::uint32_t>(n);
    netengine::tagOverlapedCtx* ctx = netengine::MakeSendContext(mem, 0, GetAddress(), GetSid());
    netengine::MemPool().Release(mem);
    if (!m_conn.IocpSend(ctx)) return false;
    ++m_pendingSends;
  }
  return true;
}

// Called at close, when the counters are final. The time taken covers the whole life of the
// connection, and the status stays 200 if no reply was ever built.
tW3CRecord CHttpSession::FinishRecord() {
  m_record.status = m_status;
  m_record.bytesSent = static_cast<unsigned>(m_sent);
  m_record.bytesReceived = static_cast<unsigned>(m_received);
  m_record.timeTaken = GetTickCount() - m_created;
  return m_record;
}

CHttpSessionHandler::CHttpSessionHandler(CHttpServer* server, int index) : m_server(server) {
  m_pName = "httpServer";
  SetOwnerId(index);
}

// Closing the sessions here, not in a base destructor, matters because this class's OnCloseSession
// override no longer applies once its own destructor is done.
CHttpSessionHandler::~CHttpSessionHandler() {
  StopAndRelease();
  CloseAll();
}

void CHttpSessionHandler::OnAccept(taskhandler::tEvent* ev) {
  SOCKET s = static_cast<SOCKET>(static_cast<unsigned>(ev->param));
  const auto* client = static_cast<const sockaddr_in*>(ev->data);
  const int index = m_server->SelectHandler();
  taskhandler::CTaskHandler* handler = m_server->Handler(index);
  auto* session = new CHttpSession();
  // InitSession takes s by reference. After a failure the socket is closed here only if s still
  // holds a valid one.
  if (!client || !handler || !session->InitSession(s, *client, handler)) {
    delete session;
    if (s != INVALID_SOCKET) closesocket(s);
    return;
  }
  // Counted before the post, so a session that closes at once on another handler cannot lower the
  // count first. A failed post takes it back.
  const LONG count = m_server->AddSession(1);
  const DWORD address = taskhandler::MakeAddress(index, taskhandler::kHttpServer);
  if (!taskhandler::PostEvent(address, 0, address, 0, taskhandler::evt_Created, 0, session, &DeleteUntakenSession)) {
    m_server->AddSession(-1);
    return;
  }
  std::printf("create Http member count=%d\r\n", static_cast<int>(count));
}

void CHttpSessionHandler::OnCloseSession(taskhandler::CTask* task) {
  if (!task) return;
  auto* session = static_cast<CHttpSession*>(task);
  // A session without a slot was never entered in the handler's table, so there is nothing to
  // remove.
  if (session->GetSlot() != 0) RemoveTask(session);
  WebLogLine(session->FinishRecord());
  delete session;
  std::printf("destroy Http member count=%d\r\n", static_cast<int>(m_server->AddSession(-1)));
}

void CHttpSessionHandler::OnProcessEvnet(taskhandler::tEvent* ev) {
  if (TakeLifeEvent(ev)) return;
  CHttpSession* session = Find(ev->dst_sid);
  // kStatus has two uses. With session id 0 it asks this server for its status; with a session's
  // id it is another server's answer to that session's "/info" and goes on to ToSession.
  if (ev->code == srvevt::kStatus && !session && ev->dst_sid == 0) {
    AnswerStatus(ev, m_server->GetInfoXml(ev->data != nullptr));
    return;
  }
  ToSession(session, ev, taskhandler::kHttpServer);
}

void CHttpSessionHandler::OnTick() {
  ForEachSession([](CHttpSession* session) { session->OnTimer(); });
}

CHttpServer::CHttpServer() : CListeningServer(taskhandler::kHttpServer, "httpServer", ServerPart::kHttp) {}

// Stops while the members of this class still exist; the handlers hold a pointer to the server and
// use its session count.
CHttpServer::~CHttpServer() { StopServer(); }

std::unique_ptr<taskhandler::CTaskHandler> CHttpServer::MakeHandler(int index) {
  return std::make_unique<CHttpSessionHandler>(this, index);
}

taskhandler::CTaskHandler* CHttpServer::Handler(int index) {
  QWTHREAD::CZRDAutoLock lock(&m_csManager);
  return index >= 0 && index < static_cast<int>(m_handlers.size()) ? m_handlers[static_cast<std::size_t>(index)].get()
                                                                    : nullptr;
}

// Called for each new connection; 0 refuses it. The peer address is copied into the event because
// the reference need not outlive this call.
int CHttpServer::OnAccept(SOCKET s, const sockaddr_in& peer) {
  std::printf("On accept remote=%s\r\n", Dotted(peer).c_str());
  if (GetDenyIpList().IsDenied(peer.sin_addr.s_addr)) return 0;  // the acceptor closes it
  const DWORD handler0 = taskhandler::MakeAddress(0, taskhandler::kHttpServer);
  return taskhandler::PostEvent(handler0, 0, handler0, 0, taskhandler::evt_Create, static_cast<int>(s),
                                taskhandler::CopyEventData(&peer, sizeof peer), &taskhandler::ReleaseEventData);
}

std::string CHttpServer::GetInfoXml(bool full) {
  std::string inner;
  int handlers = 0;
  ForEachHandler([&](taskhandler::CTaskHandler& h) {
    inner += h.GetStatus(full).GetString();
    ++handlers;
  });
  return zelbase::format("<httpserver  port='%d' max='%d' cur='%d'><taskMan task='%d'>%s</taskMan></httpserver>",
                         GetServerConfig().Get().http.port, 0, static_cast<int>(SessionCount()), handlers,
                         inner.c_str());
}

void CHttpServer::ListenAddress(int* port, std::string* address) const {
  const tServerSettings s = GetServerConfig().Get();
  *port = s.http.port;
  // The API can end sessions and reload the configuration and has no
  // authentication: unless an address is configured it serves this host only.
  *address = s.http.bindip.empty() ? "127.0.0.1" : s.http.bindip;
}

std::string CHttpServer::HandlerFailText(int count) const {
  return zelbase::format("[CHttpServer::StartServer] Fail! Session Handler count=%d", count);
}

std::string CHttpServer::AcceptorFailText(int port, const std::string& address, const std::string& why) const {
  return zelbase::format("[CHttpServer::StartServer] Fail acceptor (%d:%s)-%s", port, address.c_str(), why.c_str());
}

void CHttpServer::OnStarted(int port, const std::string& address) {
  WebLogOpen(GetServerConfig().Get().http);
  std::printf("Start http server (%s:%d)\r\n", address.c_str(), port);
}
