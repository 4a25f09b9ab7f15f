/*
 * Owns the component servers, starts the chosen ones in a fixed order and stops them together. A
 * start either brings up every chosen part or stops those it had started and records the error.
 * GetStreamingServer builds the one instance after the shared objects it depends on.
 */
#include "streaming/server/streaming_server.h"

#include "common/format.h"
#include "streaming/base/error_log.h"
#include "streaming/net/overlapped_ctx.h"
#include "streaming/server/channel_config.h"
#include "streaming/server/connect_man.h"
#include "streaming/server/deny_ip_list.h"
#include "streaming/server/record_logs.h"
#include "streaming/server/relay_man.h"
#include "streaming/server/source_registry.h"
#include "streaming/server/status_registry.h"

namespace {

// The error log goes where the errlog settings say, when they enable it.
void OpenErrorLog() {
  const tLogSettings log = GetServerConfig().Get().errlog;
  ErrorLog().SetEnabled(log.enable != 0);
  ErrorLog().Init(log.partition, log.fileName.c_str(), log.path.c_str(), log.level, 0, 0);
}

}  // namespace

CStreamingServer::CStreamingServer()
    : m_service(std::make_unique<BrivonService>()),
      m_rtsp(std::make_unique<CRtspServer>()),
      m_relay(std::make_unique<CRtspClientMan>()),
      m_vod(MakeVodManager()),
      m_http(std::make_unique<CHttpServer>()),
      m_src(std::make_unique<CSrcServer>()) {}

CStreamingServer::~CStreamingServer() {
  // The parts are stopped while all of them still exist. The explicit resets then fix the order of
  // destruction, independent of how the members are declared.
  StopServer();
  m_src.reset();
  m_http.reset();
  m_vod.reset();
  m_relay.reset();
  m_rtsp.reset();
  m_service.reset();
}

void CStreamingServer::Fail(int code, const std::string& text) {
  m_lastErrorCode = code;
  m_lastError = text;
}

// Returns 1 when running, also if it was already, and 0 on failure with the error recorded. A zero
// mask selects all five parts; 0x9 selects RTSP (0x1) and HTTP (0x8).
int CStreamingServer::StartServer(const tServerStartParam& param) {
  if (m_started) return 1;
  const std::uint32_t mask = param.serverMask ? param.serverMask : 0x1F;
  CServerConfig& config = GetServerConfig();
  // Set before any part starts, because the parts' StartServer takes no arguments and so is not
  // handed the ports.
  config.SetPorts(param.rtspPort, param.rtpPort, param.httpPort);
  OpenErrorLog();

  struct Step {
    std::uint32_t bit;
    ServerPart part;
    IServerComponent* server;
    int error;
  };
  const Step steps[] = {{0x1, ServerPart::kRtsp, m_rtsp.get(), kErrRtspServer},
                        {0x2, ServerPart::kRelay, m_relay.get(), kErrRelayClient},
                        {0x4, ServerPart::kVod, m_vod.get(), kErrVodMan},
                        {0x8, ServerPart::kHttp, m_http.get(), kErrHttpServer},
                        {0x10, ServerPart::kSource, m_src.get(), kErrSrcServer}};
  const tServerSettings s = config.Get();
  // Must keep the order of steps: the same index i picks the step, its thread count, its bit in
  // started and its text in kTexts.
  const int threads[] = {s.rtsp.taskthread, s.relay.taskthread, s.vod.taskthread, s.http.taskthread,
                         s.src.taskthread};
  int started = 0;
  for (const Step& step : steps) {
    const int i = static_cast<int>(&step - steps);
    // A part left out by the mask or given zero threads is marked disabled in the configuration
    // and does not count as a failure.
    if (!(mask & step.bit) || threads[i] == 0) {
      config.DisableServer(step.part);
      continue;
    }
    const int result = step.server->StartServer();
    if (result == 0) {
      started |= 1 << i;
      continue;
    }
    if (step.error == kErrRtspServer || step.error == kErrHttpServer) {
      Fail(step.error, zelbase::format("[CStreamingServer::StartServer] err=%d, Errcode=%d, modmsg=%s", result,
                                       m_lastErrorCode, step.server->ModuleStatus().c_str()));
    } else {
      // Entries 0 and 3 are empty because RTSP and HTTP take the branch above.
      static const char* const kTexts[] = {"", "ERROR_FAIL_RTSPCLIENT", "ERROR_FAIL_VODMAN", "",
                                           "ERROR_FAIL_SRCSERVER"};
      Fail(step.error, kTexts[i]);
    }
    // What this start made is undone, so that a retry finds its ports free.
    for (int j = i - 1; j >= 0; --j) {
      // If HTTP fails at i = 3 after RTSP and VOD started, started is 0x5, so VOD is stopped first
      // and then RTSP. The failed part itself is not stopped here.
      if (started & (1 << j)) steps[j].server->StopServer();
    }
    return 0;
  }
  m_started = true;
  // Reported as running only once every chosen part has started.
  config.SetRunning(true);
  ReloadChannelFiles();
  return 1;
}

void CStreamingServer::StopServer() {
  // Makes a repeated stop, or one after a failed start, do nothing.
  if (!m_started) return;
  // Stops all five parts, including those the mask or a zero thread count left out, so each part's
  // StopServer must accept a call when it is not running.
  m_vod->StopServer();
  m_src->StopServer();
  m_rtsp->StopServer();
  m_relay->StopServer();
  m_http->StopServer();
  m_service->Stop();
  GetServerConfig().SetRunning(false);
  m_started = false;
}

CStreamingServer& GetStreamingServer() {
  // Process-wide objects go in the reverse order of their first use: what
  // the server's threads and its stop use is built before it, so it is
  // still there when the server is destroyed at unload.
  static bool dependencies = [] {
    // Calling an accessor is enough to build its object. A new process-wide object used by the
    // server's threads or by StopServer belongs in this list, ahead of the static server below.
    netengine::MemPool();
    netengine::OLMan();
    taskhandler::EventPool();
    GetServerConfig();
    GetDenyIpList();
    GetChannelConfig();
    GetStatusRegistry();
    GetUrlMan();
    GetLiveMan();
    ErrorLog();
    WebLog();
    GetClientConnectMan();
    return true;
  }();
  (void)dependencies;
  static CStreamingServer server;
  return server;
}
