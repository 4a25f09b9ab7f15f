#include "streaming/server/server_component.h"

#include "platform/core/fatal.h"
#include "streaming/server/server_events.h"
#include "streaming/task/event_data.h"
#include "streaming/task/task_router.h"

void CServerTaskHandler::OnProcessEvnet(taskhandler::tEvent* ev) {
  if (taskhandler::CTask* task = GetTask(taskhandler::SlotOf(ev->dst_sid))) {
    task->OnEvent(ev);
  } else if ((ev->code == taskhandler::evt_Create || ev->code == srvevt::kCreateRecList) && ev->dst_sid == 0) {
    // A request for a relay or a playback this server cannot make yet: the
    // asker hears at once that no source opened.
    taskhandler::PostEvent(ev->dst_addr, 0, ev->src_addr, ev->src_sid, taskhandler::evt_SrcClosed, 0, nullptr, nullptr);
  } else if (ev->code == srvevt::kStatus && ev->dst_sid == 0) {
    // A status request to a server whose sessions are not built yet: an
    // empty answer, so the asker does not wait for one in vain.
    taskhandler::PostEvent(ev->dst_addr, 0, ev->src_addr, ev->src_sid, srvevt::kStatus, ev->param,
                           taskhandler::DupEventText(""), &taskhandler::ReleaseEventData);
  }
}

CTaskServer::CTaskServer(int kind, const char* thread_name, ServerPart part)
    : m_kind(kind), m_threadName(thread_name), m_part(part) {
  if (!taskhandler::RegisterServer(kind, this)) platform::fatal_invariant("CTaskServer: a second server of a kind");
}

CTaskServer::~CTaskServer() {
  DestroyHandlers();
  taskhandler::UnregisterServer(m_kind, this);
}

int CTaskServer::HandlerThreads() const {
  const tServerSettings s = GetServerConfig().Get();
  switch (m_part) {
    case ServerPart::kRtsp: return s.rtsp.taskthread;
    case ServerPart::kRelay: return s.relay.taskthread;
    case ServerPart::kVod: return s.vod.taskthread;
    case ServerPart::kHttp: return s.http.taskthread;
    case ServerPart::kSource: return s.src.taskthread;
  }
  return 0;
}

int CTaskServer::StartServer() {
  const int count = HandlerThreads();
  if (!CreateHandlers(count, [this](int index) { return MakeHandler(index); })) {
    DestroyHandlers();
    m_status = "Fail Session Handler count=" + std::to_string(count);
    return 1;
  }
  return 0;
}

std::unique_ptr<taskhandler::CTaskHandler> CTaskServer::MakeHandler(int) {
  return std::make_unique<CServerTaskHandler>(m_threadName);
}

namespace {
VodManagerFactory g_vodFactory = nullptr;
}  // namespace

void SetVodManagerFactory(VodManagerFactory factory) { g_vodFactory = factory; }

std::unique_ptr<CTaskServer> MakeVodManager() {
  if (g_vodFactory) return g_vodFactory();
  return std::make_unique<CTaskServer>(taskhandler::kVodManager, "vodman", ServerPart::kVod);
}
