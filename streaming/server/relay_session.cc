/*
 * Runs one relay over a single RTSP connection: it either pulls a stream from an upstream server
 * for many viewers or, as a push, announces the requester's stream there and sends its packets on.
 * Events on the session's handler drive it: evt_Created posts evt_Connect, the connection comes
 * back as evt_Connected, and OnEventConnected attaches the socket and starts the dialogue.
 * OnPacket feeds what arrives to the RTSP client, which calls back into the OnRtsp methods. Close
 * tells viewers and requester once and posts evt_Destroy; the handler deletes the session.
 */
#include "streaming/server/relay_session.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>

#include "common/encoding.h"
#include "common/text.h"
#include "platform/core/clock.h"
#include "streaming/rtsp/rtsp_builder.h"
#include "streaming/rtsp/rtsp_parser.h"
#include "streaming/rtsp/rtsp_text.h"
#include "streaming/server/log_text.h"
#include "streaming/server/connect_man.h"
#include "streaming/server/server_events.h"
#include "streaming/server/source_registry.h"
#include "streaming/server/status_registry.h"
#include "streaming/task/event_data.h"
#include "streaming/task/task_router.h"

namespace {

// Restores '%' and '=', which are escaped so that a value cannot contain the "====" separator. It
// is a single pass, so "%253D" gives "%3D" and not "=". Other sequences, "%20" or a lower-case
// "%3d", stay as they are.
std::string Unescape(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value.compare(i, 3, "%25") == 0) {
      out += '%';
      i += 2;
    } else if (value.compare(i, 3, "%3D") == 0) {
      out += '=';
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

}  // namespace

tRelayCreate ParseRelayCreate(const std::string& text) {
  tRelayCreate c;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find("====", at);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(at, end - at);
    const std::size_t colon = part.find(':');
    if (colon != std::string::npos) {
      const std::string key = zelbase::to_lower(part.substr(0, colon));
      const std::string value = Unescape(part.substr(colon + 1));
      if (key == "uri") c.uri = value;
      else if (key == "sdp") c.sdp = value;
      else if (key == "sip") c.sip = value;
      else if (key == "spt") c.spt = value;
      else if (key == "aid") c.aid = value;
      else if (key == "apw") c.apw = value;
    }
    at = end + 4;
  }
  return c;
}

CRtspClientSession::CRtspClientSession() : CRtspBaseSession(taskhandler::kRtspRelayClientManager) {}

CRtspClientSession::~CRtspClientSession() {
  m_log.Log(5, "[CRtspClientSession::~CRtspClientSession] \r\n");
  if (!GetServerConfig().Get().rtsp.singlelog && m_log.IsEnabled()) {
    std::string name = m_log.GetFullPath();
    // A path without '/' gives npos, and npos + 1 is 0, so the whole name is kept.
    name = name.substr(name.rfind('/') + 1);
    m_log.CloseAndRename(("Client" + name).c_str());
  }
  // The handler registered the URL before the session ran, so it is removed even when no
  // connection was ever made. Left behind, it would let later requests join a relay that is gone.
  if (m_urlOwned || !m_uri.empty()) GetUrlMan().RemoveUrl(m_uri);
}

void CRtspClientSession::Init(const std::string& uri, const std::string& address, const std::string& port,
                              const std::string& user, const std::string& password, const std::string& sdp, int flags,
                              netengine::CIocpSocketCallback* handler, DWORD requester_address,
                              DWORD requester_sid) {
  // A copy, so the limits and log settings used from m_cfg stay the same for the session's life.
  m_cfg = GetServerConfig().Get().relay;
  m_uri = uri;
  m_address = address;
  m_port = std::atoi(port.c_str());
  m_user = user;
  m_password = password;
  m_sdp = sdp;
  m_flags = flags;
  m_handler = handler;
  m_requester = srvid::tAddress{requester_address, requester_sid};
  if (m_uri.size() > 7) {
    const std::size_t end = m_uri.find_first_of(":/", 7);
    m_host = m_uri.substr(7, end == std::string::npos ? std::string::npos : end - 7);
    std::size_t rest = end;
    if (rest != std::string::npos && m_uri[rest] == ':') rest = m_uri.find('/', rest);
    if (rest != std::string::npos) m_path = m_uri.substr(rest + 1, m_uri.find('?', rest) - rest - 1);
  }
  // A given address replaces the URL's host and port together for the connection only; the
  // requests still carry the URL. Otherwise the port starts at 554, the RTSP default.
  if (!m_address.empty()) {
    m_connectHost = m_address;
    m_connectPort = m_port;
  } else {
    int p = 554;
    QWRTSP::GetUrlPort(m_uri.c_str(), p);
    m_connectHost = QWRTSP::GetUrlHost(m_uri.c_str()).GetString();
    m_connectPort = p;
  }
  const tLogSettings& log = m_cfg.sessionlog;
  // The session flag switches the log on even where the configuration has it off. Without
  // singlelog the session takes a log number of its own.
  m_log.SetEnabled(log.enable != 0 || (flags & kSessionLog));
  m_log.Init(log.partition, log.fileName.c_str(), log.path.c_str(), log.level,
             GetServerConfig().Get().rtsp.singlelog ? 0 : NextSessionLogNumber(), 0);
  m_client.Builder().user_agent_ = GetServerConfig().Identity().c_str();
}

// Goes through the event queue, so the work runs later from OnEvent and not inside the caller.
int CRtspClientSession::PostSelf(int code, int param) {
  return taskhandler::PostEvent(GetAddress(), GetSid(), GetAddress(), GetSid(), code, param, nullptr, nullptr);
}

void CRtspClientSession::Close() {
  m_log.Log(5, "[CRtspClientSession::OnEvent] I will close session.\r\n");
  OnRtspTeardown();
}

// The first nonzero code stays, and SetSysError does the same: after 106 a later 120 changes
// nothing, so the close record shows what went wrong first.
void CRtspClientSession::SetErrorCode(int code) {
  if (m_errorCode == 0) m_errorCode = code;
}

void CRtspClientSession::SetSysError(int error) {
  if (m_sysError == 0) m_sysError = error;
}

// Sent to this session and to the requester. The copy to itself comes back through OnEvent, which
// passes it to ReportToLink for a push and drops it otherwise.
void CRtspClientSession::SetRtspStatus(int status) {
  m_rtspStatus = status;
  PostSelf(srvevt::kLinkRtspStatus, status);
  taskhandler::PostEvent(m_requester.address, m_requester.sid, m_requester.address, m_requester.sid,
                         srvevt::kLinkRtspStatus, status, nullptr, nullptr);
}

// Cuts the request into pool blocks and adds one to pending for each block posted. On a failure it
// returns 0 while the blocks already posted stay counted. An empty request posts nothing and
// succeeds.
int CRtspClientSession::Send(const CString& request, int, int& pending) {
  const int total = request.GetLength();
  for (int at = 0; at < total; at += netengine::kMemObjSize) {
    const int n = std::min(netengine::kMemObjSize, total - at);
    netengine::tMemObj* mem = netengine::MemPool().Alloc();
    std::memcpy(mem->data, request.GetString() + at, static_cast<std::size_t>(n));
    mem->len = static_cast<std::uint32_t>(n);
    netengine::tagOverlapedCtx* ctx =
        netengine::MakeSendContext(mem, CRTSPClient::kRequestSendTag, GetAddress(), GetSid());
    // Gives up the reference from Alloc; from here the send context carries the block.
    netengine::MemPool().Release(mem);
    if (!m_conn.IocpSend(ctx)) return 0;
    ++pending;
  }
  return 1;
}

void CRtspClientSession::OnInterleaved(int channel, const std::uint8_t* data, int length) {
  // The frames carry the newest play generation, which kPlay raises in OnEvent.
  OnReceiveInterleaved(channel, data, length, m_cfg.rtplogOpt != 0, m_playGeneration);
}

int CRtspClientSession::OnRtspDescribe() {
  m_log.Log(5, "[CRtspClientSession::OnRtspDescribe] \r\n");
  // The SDP is known from here on, so the tracks get their clocks before the setup goes on.
  SetTrackClocks(m_tracks, m_client.Sdp());
  return 7;
}

void CRtspClientSession::OnRtspAuthBasic(const CString& realm) {
  m_log.Log(5, "[CRtspClientSession::OnRtspAuthBasic] : %s\r\n", realm.GetString());
  // The credentials are the aid and apw of the creation text. If either is empty, or the request
  // cannot be sent again, the relay ends, as it does for digest.
  if (m_user.empty() || m_password.empty() || !m_client.ResendWithBasic(m_user.c_str(), m_password.c_str())) Close();
}

void CRtspClientSession::OnRtspAuthDigest(const CString& realm, const CString& nonce) {
  m_log.Log(5, "[CRtspClientSession::OnRtspAuthDigest] : realm:%s, nonce:%s\r\n", realm.GetString(), nonce.GetString());
  if (m_user.empty() || m_password.empty() ||
      !m_client.ResendWithDigest(m_uri.c_str(), m_user.c_str(), m_password.c_str(), realm, nonce)) {
    Close();
  }
}

void CRtspClientSession::OnRtspSetup() { m_log.Log(5, "[CRtspClientSession::OnRtspSetup] \r\n"); }

void CRtspClientSession::OnRtspSetupComplete() {
  m_log.Log(5, "[CRtspClientSession::OnRtspSetupComplete] \r\n");
  // The upstream numbers the channels; each pair belongs to its track.
  QWRTSP::CSDP& sdp = m_client.Sdp();
  const std::pair<CString, int> tracks[] = {{sdp.GetAudioControl(), sdp.GetAudioChannel()},
                                            {sdp.GetVideoControl(), sdp.GetVideoChannel()},
                                            {sdp.GetMetadataControl(), sdp.GetMetadataChannel()}};
  // A track takes its channel and the next one, RTP and RTCP: video on channel 2 maps channels 2
  // and 3 to track 1. Tracks missing from the SDP or without a channel are left out.
  for (int t = 0; t < 3; ++t) {
    if (tracks[t].first.IsEmpty() || tracks[t].second < 0) continue;
    SetChannelTrack(tracks[t].second, t);
    SetChannelTrack(tracks[t].second + 1, t);
  }
  // A push starts at once. A pull only publishes its SDP here and starts playing when a kPlay
  // event arrives.
  if (Push()) {
    m_client.Play(0, 0, 0);
  } else {
    m_dst.SetSdp(sdp.MakeSdp().GetString());
  }
}

void CRtspClientSession::OnRtspPlay(const CString& clock_start, const CString& clock_end, double scale) {
  m_log.Log(5, "[CRtspClientSession::OnRtspPlay] %s-%s, %f\r\n", clock_start.GetString(), clock_end.GetString(), scale);
  // The upstream is ready for a push, so this session joins the requester as a viewer would. The
  // sender of the evt_SrcOpened that follows becomes the owner in OnEvent.
  if (Push()) {
    taskhandler::PostEvent(GetAddress(), GetSid(), m_requester.address, m_requester.sid, taskhandler::evt_SrcJoin, 0,
                           nullptr, nullptr);
    return;
  }
  // A clock range does not fit an event's int, so it travels as text, "start-end".
  const std::string range = std::string(clock_start.GetString()) + "-" + clock_end.GetString();
  m_dst.PostToAll(srvevt::kCtrlPosClock, 0, range.c_str());
  m_dst.PostToAll(srvevt::kCtrlScale, QWRTSP::RealToInt(scale * 100), nullptr);
}

// Numbers travel as scaled integers: a start of 12.5 s goes out as 12500 and a scale of 0.5 as 50.
// The end is logged but not sent.
void CRtspClientSession::OnRtspPlay(double npt_start, double npt_end, double scale) {
  m_log.Log(5, "[CRtspClientSession::OnRtspPlay] %f-%f, %f\r\n", npt_start, npt_end, scale);
  if (Push()) {
    taskhandler::PostEvent(GetAddress(), GetSid(), m_requester.address, m_requester.sid, taskhandler::evt_SrcJoin, 0,
                           nullptr, nullptr);
    return;
  }
  // The source server's numbers, held at what an event's int holds.
  m_dst.PostToAll(srvevt::kCtrlPos, QWRTSP::RealToInt(npt_start * 1000), nullptr);
  m_dst.PostToAll(srvevt::kCtrlScale, QWRTSP::RealToInt(scale * 100), nullptr);
}

void CRtspClientSession::OnRtspPause() { m_log.Log(5, "[CRtspClientSession::OnRtspPause] \r\n"); }

void CRtspClientSession::OnRtspTeardown() {
  // Close may be called from several places for the same failure; the flag lets viewers and
  // requester hear of the end once.
  if (m_closing) return;
  m_closing = true;
  m_log.Log(5, "[CRtspClientSession::OnRtspTeardown] outsids count=%d\r\n", m_dst.DstCount());
  m_dst.CloseAll();
  taskhandler::PostEvent(m_requester.address, m_requester.sid, m_requester.address, m_requester.sid,
                         taskhandler::evt_SrcClosed, 0, nullptr, nullptr);
  // Destruction is posted, not done here, because callers further up, such as OnPacket, still use
  // the session after this returns.
  PostSelf(taskhandler::evt_Destroy);
}

void CRtspClientSession::OnGetRtpInfo() {
  m_log.Log(5, "[CRtspClientSession::OnGetRtpInfo] -send msg(evt_SrcOpened) to rtsp_sessions \r\n");
}

// The first attempt counts too: with maxReconnect 3, the fourth call gives up with error 106 and
// the last system error passed in.
bool CRtspClientSession::OnEventConnect(int error) {
  if (++m_reconnects > m_cfg.maxReconnect) {
    m_log.Log(3, "[CRtspClientSession::OnEventConnect] Evnet(evt_Connect) out of Max-Retry count(%d)\r\n",
              m_cfg.maxReconnect);
    SetSysError(error);
    SetErrorCode(106);
    return false;
  }
  if (!GetClientConnectMan().PushConnect(m_connectHost, m_connectPort, m_cfg.bindip, GetAddress(), GetSid())) {
    m_log.Log(3, "[CRtspClientSession::OnEventConnect] Evnet(evt_Connect) Fail pushoConnectEvent and Retry\r\n");
    // The failed push comes back as another evt_Connect and is counted like any other attempt, so
    // the retries end.
    PostSelf(taskhandler::evt_Connect, errno);
  }
  return true;
}

bool CRtspClientSession::OnEventConnected(taskhandler::tEvent* ev) {
  // No data means the connection failed, with the error in param. True is returned because the
  // retry, not this call, decides when to give up.
  if (!ev->data) {
    m_log.Log(5, "[CRtspClientSession::OnEventConnected] Fail to connect and Retry to connect url=%s\r\n",
              MaskUrlSecrets(m_uri).c_str());
    PostSelf(taskhandler::evt_Connect, ev->param);
    return true;
  }
  // The socket travels as its number plus one, so that null can stand for failure even though 0 is
  // a valid descriptor: data 6 is socket 5.
  SOCKET s = static_cast<SOCKET>(reinterpret_cast<std::intptr_t>(ev->data) - 1);
  ev->data = nullptr;  // ours now
  const int one = 1;
  // Small requests and packets should leave without waiting for more data. Failing to set this is
  // logged and the connection is used anyway.
  if (setsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
    m_log.Log(5, "[CRtspClientSession::OnEventConnected] Fail Set No_delay SocketError(%d)\r\n", errno);
  }
  // Until Attach succeeds the socket is ours to close; afterwards m_conn has it, so the later
  // failures just return false.
  if (!m_conn.Attach(m_handler, s, 0)) {
    closesocket(s);
    m_log.Log(5, "[CRtspClientSession::OnEventConnected] Fail to attach socket\r\n");
    return false;
  }
  // A URL has one owning session. If the registry refuses this one, it closes and does not run a
  // second stream for the same URL.
  if (!GetUrlMan().SetUrlOwner(m_uri, Self())) {
    m_log.Log(5, "[CRtspClientSession::OnEventConnected] Already src_sid is registered!\r\n");
    return false;
  }
  m_urlOwned = true;
  // A push announces the requester's SDP, a pull asks for the stream; both carry media inside the
  // RTSP connection.
  const bool started = Push() ? m_client.StartAnnounceSession(m_uri.c_str(), m_sdp.c_str(), QWRTSP::RTPonRTSP) != 0
                              : m_client.StartSession(m_uri.c_str(), QWRTSP::RTPonRTSP) != 0;
  if (!started) {
    m_log.Log(5, "[CRtspClientSession::OnEventConnected] Fail to run %s\r\n",
              Push() ? "StartAnnounceSession" : "StartSession");
    return false;
  }
  // Posts the first read. OnPacket posts the next after each one that finishes, so without this no
  // answer would be heard.
  if (!PostReceive()) {
    m_log.Log(5, "[CRtspClientSession::OnEventConnected] Fail to rcv\r\n");
    return false;
  }
  return true;
}

// Returns false when the session should close: no viewer is left and kKeepWithoutViewers is not
// set. The count is tested even when the viewer was not in the list.
bool CRtspClientSession::RemoveDstSid(const srvid::tAddress& viewer) {
  m_log.Log(5, "[CRtspClientSession::RemoveDstSid] Ref count=%d\r\n", m_dst.DstCount());
  if (m_dst.RemoveDst(viewer)) m_log.Log(5, "[CRtspClientSession::RemoveDstSid] Remove dst sid count=%d\r\n", m_dst.DstCount());
  if (!(m_flags & kKeepWithoutViewers) && m_dst.DstCount() == 0) {
    m_log.Log(5, "[CRtspClientSession::RemoveDstSid] Reference == 0, disconnect client session\r\n");
    return false;
  }
  return true;
}

bool CRtspClientSession::SendUpstream(netengine::tMemObj* packet, int channel, bool rtcp) {
  const int ok = SendInterleaved(packet, channel, !rtcp);
  if (!ok) {
    // errno is taken before the log call, which could change it.
    SetSysError(errno);
    SetErrorCode(105);
    m_log.Log(5, rtcp ? "[CRtspClientSession::SendRtcp] Fail! SendRtcpOnRTSP\r\n"
                      : "[CRtspClientSession::SendRtp] Fail! SendRtpOnRTSP\r\n");
  }
  return ok != 0;
}

void CRtspClientSession::OnEvent(taskhandler::tEvent* ev) {
  const srvid::tAddress from{ev->src_addr, ev->src_sid};
  switch (ev->code) {
    case taskhandler::evt_InvalidSession:
      // Handled like evt_SrcClose: the sender no longer counts as a viewer, and losing the last
      // one may end the relay.
      if (!RemoveDstSid(from)) Close();
      break;
    case taskhandler::evt_Created:
      m_log.Log(5, "[CRtspClientSession::OnEvent] Evnet(evt_Created)\r\n");
      // A pull is itself the source its viewers talk to. A push is only the target, and its owner
      // is set later by evt_SrcOpened.
      if (Push()) m_dst.SetRelayTarget(GetAddress(), GetSid());
      else m_dst.SetOwner(GetAddress(), GetSid());
      PostSelf(taskhandler::evt_Connect);
      break;
    case taskhandler::evt_Connect:
      m_log.Log(5, "[CRtspClientSession::OnEvent] Evnet(evt_Connect) reconnect count=%d\r\n", m_reconnects);
      if (!OnEventConnect(ev->param)) Close();
      break;
    case taskhandler::evt_Connected:
      m_log.Log(5, "[CRtspClientSession::OnEvent] Evnet(evt_Connected)\r\n");
      if (!OnEventConnected(ev)) {
        SetErrorCode(120);
        Close();
      }
      break;
    case taskhandler::evt_SrcJoin:
      m_log.Log(5, "[CRtspClientSession::OnEvent] Evnet(evt_SrcJoin) dest=%d\r\n", m_dst.DstCount());
      m_dst.AddDst(from);
      break;
    case taskhandler::evt_SrcOpened:
      if (Push()) m_dst.SetOwner(ev->src_addr, ev->src_sid);
      break;
    case taskhandler::evt_SrcClose:
      m_log.Log(5, "[CRtspClientSession::OnEvent] Evnet(evt_SrcClose) dest=%d\r\n", m_dst.DstCount());
      if (!RemoveDstSid(from)) Close();
      break;
    case taskhandler::evt_SrcClosed:
      m_log.Log(5, "[CRtspClientSession::OnEvent] Evnet(evt_SrcClosed)\r\n");
      // The upstream is asked to end the session first; Close is called here only when that
      // request could not be made.
      if (!m_client.Teardown()) Close();
      break;
    case taskhandler::evt_Rtp:
      // param is the track, and its RTP uses the even channel: track 1 goes out on channel 2.
      if (ev->data && !SendUpstream(static_cast<netengine::tMemObj*>(ev->data), 2 * ev->param, false)) Close();
      break;
    case srvevt::kRtpBatch: {
      auto* wake = static_cast<tRtpWake*>(ev->data);
      if (!wake || !wake->queue) break;
      // Taken in any case, so that the source wakes this session again.
      wake->queue->Take(&m_taken);
      for (const tQueuedPacket& q : m_taken) {
        // A pull has no use for these packets; they are still taken and then released below.
        if (!Push()) break;
        if (!SendUpstream(q.packet, 2 * q.track, false)) {
          Close();
          break;
        }
      }
      // Reached after a failed send as well, so the packets that were not sent are released too.
      ReleaseTaken(&m_taken);
      break;
    }
    case srvevt::kRtcpBatch: {
      auto* batch = static_cast<tPacketBatch*>(ev->data);
      if (!Push() || !batch) break;
      // At most three packets are read, whatever count says. RTCP uses the odd channel of the
      // pair: track 1 goes out on channel 3.
      for (int i = 0; i < batch->count && i < 3; ++i) {
        if (!SendUpstream(batch->packet[i], 2 * batch->track[i] + 1, true)) {
          Close();
          break;
        }
      }
      break;
    }
    // Position, clock range and scale are only stored here and take effect at the next kPlay, so a
    // viewer has to send them before it. 12500 becomes 12.5 s.
    case srvevt::kCtrlPos: m_position = ev->param / 1000.0; break;
    case srvevt::kCtrlPosClock:
      if (ev->data) m_clockRange = static_cast<const char*>(ev->data);
      break;
    case srvevt::kCtrlScale: m_scale = ev->param / 100.0; break;
    case srvevt::kPlay:
      // Viewers share this stream: it carries the newest generation any of
      // them asked for (an older one may arrive late from another thread).
      m_playGeneration = std::max(m_playGeneration, static_cast<std::uint32_t>(ev->param));
      // A clock range goes before a position. The one used is reset afterwards, so that a later
      // kPlay without a new one does not jump back to the old place; the scale stays.
      if (!m_clockRange.empty()) {
        m_client.PlayClock(m_clockRange.c_str(), m_scale);
        m_clockRange.clear();
      } else {
        m_client.Play(m_position, 0, m_scale);
        m_position = -1.0;
      }
      break;
    case srvevt::kPause: m_client.PauseOrResume(false); break;
    case srvevt::kLinkCounter:
    case srvevt::kLinkBytes:
    case srvevt::kLinkRtspStatus:
      // Counters, bytes and status are reported for a push only; a pull drops them.
      if (Push()) m_dst.ReportToLink(ev->code, ev->param, srvid::tAddress{ev->dst_addr, ev->dst_sid});
      break;
    default: break;
  }
}

void CRtspClientSession::OnPacket(netengine::tagOverlapedCtx* ctx) {
  // Declared outside the block so that the batch ends, and the viewers are woken, before a failure
  // below closes the session.
  bool handled;
  {
    // The frames of one read reach each viewer with one wake-up.
    tWakeBatch batch(m_dst);
    handled = m_client.OnIOEvent(ctx);
  }
  if (!handled) {
    m_log.Log(5, "[CRtspClientSession::OnPacket] Fail to rcv process\r\n");
    return Close();
  }
  if (ctx->kind == netengine::kCtxRecv) {
    // OnIOEvent may have closed the session through a callback, and then no further read is
    // posted. Otherwise the finished read is replaced by exactly one new one.
    if (!m_closing && !PostReceive()) {
      m_log.Log(5, "[CRtspClientSession::OnPacket] Fail to rcv\r\n");
      Close();
    }
  } else if (ctx->user_tag == kTagRtp && m_outstandingRtp > 0) {
    // An RTP send finished. The test above keeps the count from going below zero; a push also
    // reports what is still outstanding and the bytes sent, as events to itself.
    --m_outstandingRtp;
    if (Push()) {
      PostSelf(srvevt::kLinkCounter, m_outstandingRtp);
      PostSelf(srvevt::kLinkBytes, static_cast<int>(ctx->bytes));
    }
  }
}

void CRtspClientSession::OnTimer() { m_client.OnTimer(platform::now_ms()); }

void CRtspClientSession::GetInfoXml(CString& text) {
  CString rtp, dsts;
  RtpInfoXml(QWRTSP::RTPonRTSP, rtp, m_tracks, m_outstandingRtp);
  m_dst.DstListXml(dsts);
  // UTC here, while the close record gives the same start in local time.
  std::tm tm{};
  gmtime_r(&m_startTime, &tm);
  char start[32];
  std::strftime(start, sizeof start, "%y-%m-%d %H:%M:%S", &tm);
  // The URL is masked before it is escaped for XML. The other way round '&' would become an
  // entity, a key would read "amp;token", and its value would not be masked.
  text.AppendFormat(
      "<rtspclient sid='F%s' startTime='%s' playTime='%d'><rtsp clientType='%s' url='%s' iobyte='%lld'/>%s"
      "<OutSids count='%d'>%s</OutSids></rtspclient>",
      srvid::SessionIdText(Self()).c_str(), start, static_cast<int>((GetTickCount() - m_startTick) / 1000),
      Push() ? "Annonce" : "Decribe", XmlEscape(MaskUrlSecrets(m_uri)).c_str(),
      static_cast<long long>(m_client.BytesSent() + m_client.BytesReceived()), rtp.GetString(), m_dst.DstCount(),
      dsts.GetString());
  // Building the status text also brings the registry's byte counts up to date.
  GetStatusRegistry().Update(m_host, m_path, CStatusRegistry::Key(GetAddress(), GetSid()),
                             static_cast<std::uint64_t>(m_client.BytesReceived()),
                             static_cast<std::uint64_t>(m_client.BytesSent()));
}

// Also marks the relay as removed in the status registry with its final byte counts, so it is
// meant for the end of the session and not for a status query.
tClientRecord CRtspClientSession::GetCloseRecord(unsigned current) {
  GetStatusRegistry().MarkRemoved(m_host, m_path, CStatusRegistry::Key(GetAddress(), GetSid()),
                                  static_cast<std::uint64_t>(m_client.BytesReceived()),
                                  static_cast<std::uint64_t>(m_client.BytesSent()));
  tClientRecord r;
  r.current = current;
  // Stored unmasked; ClientLogLine masks it when it writes the line.
  r.url = m_uri;
  r.lastMethod = m_client.Builder().method_.GetString();
  r.transportMode = CastModeName(QWRTSP::RTPonRTSP);
  std::tm tm{};
  localtime_r(&m_startTime, &tm);
  char start[32];
  std::strftime(start, sizeof start, "%y-%m-%d %H:%M:%S", &tm);
  r.startTime = start;
  // Unsigned ticks give the right difference across a wrap: from 5000 to 65000 is 60 s.
  r.duration = (GetTickCount() - m_startTick) / 1000;
  // The host the connection was made to, which is the given address if there was one and may be a
  // name.
  r.sourceIp = m_connectHost;
  r.sourcePort = static_cast<unsigned>(m_connectPort);
  r.sent = m_client.BytesSent();
  r.received = m_client.BytesReceived();
  r.error = static_cast<unsigned>(m_errorCode);
  r.sysError = static_cast<unsigned>(m_sysError);
  return r;
}
