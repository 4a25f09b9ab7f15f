/*
 * Creates relay sessions on request, gives each to a handler thread and ends it with a log line.
 * The handler that receives a request checks it and builds the session, then posts it as
 * evt_Created to the handler chosen to run it. The manager's atomic count includes a session from
 * before that post until its close, and serves both the limit and the status text.
 */
#include "streaming/server/relay_man.h"

#include <cstdio>

#include "common/format.h"
#include "streaming/server/connect_man.h"
#include "streaming/server/server_events.h"
#include "streaming/server/source_registry.h"
#include "streaming/task/task_router.h"

namespace {

// Frees the session carried by an evt_Created that no handler took; the pointer is cleared so that
// it cannot be freed again.
void DeleteUntakenRelay(taskhandler::tEvent* ev) {
  delete static_cast<CRtspClientSession*>(ev->data);
  ev->data = nullptr;
}

}  // namespace

CRtspClientHandler::CRtspClientHandler(CRtspClientMan* manager, int index) : m_manager(manager) {
  m_pName = "rtspclient";
  SetOwnerId(index);
}

// Done here and not left to the base class, whose destructor could no longer reach this class's
// overrides.
CRtspClientHandler::~CRtspClientHandler() {
  StopAndRelease();
  CloseAll();
}

void CRtspClientHandler::OnAccept(taskhandler::tEvent* ev) {
  const srvid::tAddress sender{ev->src_addr, ev->src_sid};
  // An event without data parses as an empty text, which leaves the URI empty and is refused
  // below.
  const tRelayCreate create = ParseRelayCreate(ev->data ? static_cast<const char*>(ev->data) : "");
  // Without an RTSP URL there is no relay to make: the asker hears so.
  if (create.uri.size() <= 7 || create.uri.compare(0, 7, "rtsp://") != 0) {
    taskhandler::PostEvent(ev->dst_addr, 0, sender.address, sender.sid, taskhandler::evt_SrcClosed, 0, nullptr,
                           nullptr);
    return;
  }
  if (GetUrlMan().JoinUrl(sender, create.uri)) return;  // one relay per URL
  const int index = m_manager->SelectHandler();
  taskhandler::CTaskHandler* handler = m_manager->Handler(index);
  // A new relay over the configured limit, or with no handler to run it,
  // is refused and the asker hears so.
  const LONG count = m_manager->AddSession(1);
  // Counting comes before the comparison, so two handlers cannot both take the last place: with a
  // limit of 10 and 9 running they get 10 and 11, and the second gives its place back.
  if (!handler || count > GetServerConfig().Get().relay.maxsession) {
    m_manager->AddSession(-1);
    taskhandler::PostEvent(ev->dst_addr, 0, sender.address, sender.sid, taskhandler::evt_SrcClosed, 0, nullptr,
                           nullptr);
    return;
  }
  auto* session = new CRtspClientSession();
  session->Init(create.uri, create.sip, create.spt, create.aid, create.apw, create.sdp, ev->param, handler,
                sender.address, sender.sid);
  // Registered before the post: afterwards another thread runs the session and may already have
  // deleted it, and its destructor is what removes the URL.
  GetUrlMan().AddUrl(create.uri, sender);
  const DWORD address = taskhandler::MakeAddress(index, taskhandler::kRtspRelayClientManager);
  // The session now belongs to the event and is not touched here again; a failed post only gives
  // the count back.
  if (!taskhandler::PostEvent(address, 0, address, 0, taskhandler::evt_Created, 0, session, &DeleteUntakenRelay)) {
    m_manager->AddSession(-1);
    return;
  }
  std::printf("create rtspclient count=%d\r\n", static_cast<int>(count));
}

void CRtspClientHandler::OnCloseSession(taskhandler::CTask* task) {
  if (!task) return;
  auto* session = static_cast<CRtspClientSession*>(task);
  const LONG count = m_manager->AddSession(-1);
  // The record is read from the session, so this must come before the delete. The count written is
  // that of the relays left.
  ClientLogLine(session->GetCloseRecord(static_cast<unsigned>(count)), m_manager->ConnectLog());
  if (session->GetSlot() != 0) RemoveTask(session);
  delete session;
  std::printf("destroy rtspclient count=%d\r\n", static_cast<int>(count));
}

void CRtspClientHandler::OnProcessEvnet(taskhandler::tEvent* ev) {
  if (TakeLifeEvent(ev)) return;
  CRtspClientSession* session = Find(ev->dst_sid);
  // A status request to session 0 is meant for the manager; any data with it asks for the full
  // form.
  if (ev->code == srvevt::kStatus && !session && ev->dst_sid == 0) {
    AnswerStatus(ev, m_manager->GetInfoXml(ev->data != nullptr));
    return;
  }
  // A source opening for a relay that is gone needs no answer.
  ToSession(session, ev, taskhandler::kRtspRelayClientManager, taskhandler::evt_SrcOpened);
}

void CRtspClientHandler::OnTick() {
  ForEachSession([](CRtspClientSession* session) { session->OnTimer(); });
}

CRtspClientMan::CRtspClientMan()
    : CTaskServer(taskhandler::kRtspRelayClientManager, "rtspclient", ServerPart::kRelay) {}

// Handlers must end while m_connectLog still exists, since closing a session writes to it; the
// base class would destroy them too late.
CRtspClientMan::~CRtspClientMan() { CRtspClientMan::StopServer(); }

std::unique_ptr<taskhandler::CTaskHandler> CRtspClientMan::MakeHandler(int index) {
  return std::make_unique<CRtspClientHandler>(this, index);
}

int CRtspClientMan::StartServer() {
  // Handlers come first, so when they fail neither the pacer nor the log has been started.
  if (CTaskServer::StartServer() != 0) return 1;
  GetClientConnectMan().StartPacing(1000);
  const tLogSettings log = GetServerConfig().Get().relay.connectlog;
  m_connectLog.SetEnabled(log.enable != 0);
  m_connectLog.Init(log.partition, "client", log.path.c_str(), log.level, 0, 0);
  ClientLogHeader(m_connectLog);
  return 0;
}

void CRtspClientMan::StopServer() {
  GetClientConnectMan().StopPacing();
  DestroyHandlers();
}

// Null for an index outside the list, which OnAccept answers with a refusal.
taskhandler::CTaskHandler* CRtspClientMan::Handler(int index) {
  QWTHREAD::CZRDAutoLock lock(&m_csManager);
  return index >= 0 && index < static_cast<int>(m_handlers.size()) ? m_handlers[static_cast<std::size_t>(index)].get()
                                                                    : nullptr;
}

std::string CRtspClientMan::GetInfoXml(bool full) {
  std::string inner;
  int handlers = 0;
  ForEachHandler([&](taskhandler::CTaskHandler& h) {
    inner += h.GetStatus(full).GetString();
    ++handlers;
  });
  return zelbase::format("<rtspclient max='%d' cur='%d'><taskMan task='%d'>%s</taskMan></rtspclient>",
                         GetServerConfig().Get().relay.maxsession,
                         static_cast<int>(__atomic_load_n(&m_nCount, __ATOMIC_SEQ_CST)), handlers, inner.c_str());
}
