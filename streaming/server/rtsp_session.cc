/*
 * Carries one client's RTSP dialogue from adopting its socket to the final access record. The
 * protocol engine calls back here as requests arrive: DESCRIBE checks the viewer and posts
 * kSession, the cue for OnSession to choose a source and ask a manager or a live publisher for it,
 * while ANNOUNCE registers this session as such a publisher. SETUP opens UDP ports or maps
 * interleaved channels, PLAY and PAUSE steer the source by events, and TEARDOWN or a time-out
 * undoes the bindings. The callbacks share m_mode, m_source, m_playGeneration and m_playPending
 * without a lock, so they depend on running on one thread.
 */
#include "streaming/server/rtsp_session.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <ctime>

#include "common/text.h"
#include "platform/core/clock.h"
#include "platform/core/fatal.h"
#include "streaming/rtsp/rtsp_text.h"
#include "streaming/server/log_text.h"
#include "streaming/server/server_events.h"
#include "streaming/server/source_registry.h"
#include "streaming/server/status_registry.h"
#include "streaming/server/viewer_check.h"
#include "streaming/task/event_data.h"
#include "streaming/task/task_router.h"

namespace {

// The viewers of one relay share its upstream stream, which the relay tags
// with the newest play generation any of them sent: their seeks draw
// generations from one counter, so a later one is a larger one.
std::uint32_t NextRelayGeneration() {
  // Atomic because sessions on different handler threads draw from it. The pre-increment returns
  // the caller's own value, 1 for the first draw, so two callers don't get the same number.
  static std::atomic<std::uint32_t> last{0};
  return ++last;
}

// Uses gmtime_r, which has no shared buffer, since several handler threads may format times at
// once. The result must fit 31 characters; the formats used below give 17.
std::string UtcText(std::time_t t, const char* format) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32] = "";
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

}  // namespace

// The activity clock starts at construction, so a client that connects and stays silent is timed
// out as well.
CRtspSession::CRtspSession() : CRtspBaseSession(taskhandler::kRtspServer), m_lastActivity(GetTickCount()) {
  UseOwnReceiveBuffer();
}

// Drops the packet references still held for a pending PLAY or an unsent UDP batch, then gives a
// per-session log its final name, which needs the channel and mode learned during the session.
CRtspSession::~CRtspSession() {
  m_log.Log(5, "[CRtspSession::~CRtspSession] \r\n");
  ReleasePending();
  ReleaseUdpBatch();
  if (!m_cfg.singlelog && m_log.IsEnabled()) {
    // "<channel>_<tag>_<the file's name less its first two and last four
    // characters>.log"; a channel that is not one file name is left out.
    std::string name = m_log.GetFullPath();
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole name stays. A 12-character
    // "S_000123.log" then yields substr(2, 6) = "000123", and a file viewer of channel "news" ends
    // up with "news_VOD_000123.log". Names of six characters or fewer are used whole, as nothing
    // would be left after the cut.
    name = name.substr(name.rfind('/') + 1);
    std::string middle = name.size() > 6 ? name.substr(2, name.size() - 6) : name;
    const std::string channel = IsSinglePathComponent(m_logChannel) ? m_logChannel : "-";
    m_log.CloseAndRename((channel + "_" + ModeTag() + "_" + middle + ".log").c_str());
  }
}

// Must be called once, with a valid socket, on a session that has none; anything else is a fatal
// error. A status other than 200 does not fail here: it is kept and answered at the client's
// DESCRIBE or ANNOUNCE. False means the socket could not be attached to the handler.
bool CRtspSession::InitSession(SOCKET& s, const sockaddr_in& client, netengine::CIocpSocketCallback* handler,
                               int status) {
  if (s == INVALID_SOCKET || m_conn.GetSocket() != INVALID_SOCKET) {
    platform::fatal_invariant("CRtspSession::InitSession: socket");
  }
  // A copy, so the session keeps the settings it started with even if the server's configuration
  // changes later.
  m_cfg = GetServerConfig().Get().rtsp;
  m_client = client;
  m_acceptStatus = status;
  const tLogSettings& log = m_cfg.sessionlog;
  m_log.SetEnabled(log.enable != 0);
  m_log.Init(log.partition, log.fileName.c_str(), log.path.c_str(), log.level,
             m_cfg.singlelog ? 0 : NextSessionLogNumber(), 0);
  m_log.Log(5, "[CRtspSession::InitSession] Client IP=%s\r\n", Dotted(client).c_str());
  socklen_t n = sizeof m_local;
  // A failure is only logged; the session goes on without its local address.
  if (getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&m_local), &n) != 0) {
    m_log.Log(4, "Failed to get socket name, WSAGetLastError(%d)\r\n", errno);
  }
  m_port = handler;
  m_member.SetPeer(client);
  // Announced in the Session header; the session ends a few checks later.
  if (m_cfg.timeout > 0) m_member.SetSessionTimeout(m_cfg.timeout >= 1000 ? m_cfg.timeout / 1000 : 1);
  if (!m_conn.Attach(handler, s, 0)) {
    m_log.Log(3, "Failed to attach socket, WSAGetLastError(%d)\r\n", errno);
    return false;
  }
  return true;
}

// The first error is kept, since later ones are often its consequences: a time-out's 601 does not
// replace a code set before it. 0 stands for no error.
void CRtspSession::SetErrorCode(int code) {
  if (m_errorCode == 0) m_errorCode = code;
}

void CRtspSession::SetSysError(int error) {
  if (m_sysError == 0) m_sysError = error;
}

bool CRtspSession::Send(const CString& text) { return CRtspBaseSession::Send(text) != 0; }

// Kind 0 is the SSRC, 1 the last RTP timestamp and 2 the last sequence number. An unknown kind or
// track gives 0, which the caller can't tell from a real value of 0.
unsigned CRtspSession::GetTrackInfo(int kind, int track) {
  if (track < 0 || track > 2) return 0;
  const QWRTSP::tRtpStat& t = m_tracks[track];
  switch (kind) {
    case 0: return t.ssrc;
    case 1: return t.last_timestamp;
    case 2: return t.last_seq;
    default: return 0;
  }
}

// Interleaved data counts as activity, so CheckTimeout spares a client that sends media or reports
// but no requests.
void CRtspSession::OnInterleaved(int channel, const std::uint8_t* data, int length) {
  m_lastActivity = GetTickCount();
  OnReceiveInterleaved(channel, data, length, m_cfg.rtplogOpt != 0, 0);
}

// Posting lets the running callback finish first. That matters for evt_Destroy, which would
// otherwise end the session while its own methods are still on the stack.
int CRtspSession::PostSelf(int code) {
  return taskhandler::PostEvent(GetAddress(), GetSid(), GetAddress(), GetSid(), code, 0, nullptr, nullptr);
}

// Returns 0 without posting while no source is bound. Text is duplicated, and the event carries
// the function that releases the copy, so the caller's string may go out of scope right after the
// call.
int CRtspSession::PostToSource(int code, int param, const char* text) {
  if (srvid::IsNone(m_source)) return 0;
  return taskhandler::PostEvent(GetAddress(), GetSid(), m_source.address, m_source.sid, code, param,
                                text ? taskhandler::DupEventText(text) : nullptr,
                                text ? &taskhandler::ReleaseEventData : nullptr);
}

// Checks the request and leaves the choice of a source to the posted kSession. A session accepted
// with an error status gets that status as its answer and is then destroyed, before a viewer check
// or a source is spent on it.
void CRtspSession::OnRtspDescribe() {
  if (m_acceptStatus != 200) {
    if (!m_member.SendResError(m_acceptStatus)) m_log.Log(4, "[CRtspSession::OnRtspDescribe] Fail to Send Error Msg.\r\n");
    PostSelf(taskhandler::evt_Destroy);
    return;
  }
  const std::string channel = m_member.Channel().GetString();
  // Stored before the empty check because the destructor needs it for the log's file name.
  m_logChannel = channel;
  if (channel.empty()) {
    m_log.Log(4, "[CRtspSession::OnRtspDescribe] Channel ID is empty.\r\n");
    PostSelf(taskhandler::evt_SrcClosed);
    return;
  }
  // The result is kept for OnRtspTeardown, which takes the viewer out of the connected-viewer
  // table when it is 0 or more.
  m_viewerResult = VerifyViewer(channel, m_member.Otp().GetString(),
                                CRTSPMember::QueryValue(m_member.Query(), "UID=").GetString(),
                                ViewerCheckSettingsFrom(m_cfg), std::time(nullptr), &m_log);
  m_log.Log(5, "[CRtspSession::OnRtspDescribe] \r\n");
  m_log.Log(5, "[CRtspSession::OnRtspDescribe] [Channel]=%s\r\n", channel.c_str());
  m_log.Log(5, "[CRtspSession::OnRtspDescribe] [uriPath]=%s\r\n", m_member.UriPath().GetString());
  // The "?" in front makes the text look like a URL's query to the masking, and substr(1) takes it
  // off again. "a=1" is passed as "?a=1" and logged without the mark.
  m_log.Log(5, "[CRtspSession::OnRtspDescribe] [query]  =%s\r\n",
            MaskUrlSecrets("?" + std::string(m_member.Query().GetString())).substr(1).c_str());
  m_log.Log(5, "[CRtspSession::OnRtspDescribe] [UAgent] =%s\r\n", m_member.UserAgent().GetString());
  m_dst.SetRelayTarget(GetAddress(), GetSid());
  PostSelf(srvevt::kSession);
}

bool CRtspSession::FilePath(const std::string& folder, std::string* path) const {
  // The URI path names a file below the folder: no "..", no backslashes,
  // not absolute.
  const std::string uri = m_member.UriPath().GetString();
  // An empty path is refused too, as it would name the folder itself.
  if (uri.empty() || uri[0] == '/' || uri.find('\\') != std::string::npos) return false;
  // Whole components are compared, so "a/../b.mp4" is refused while "a..b/c.mp4" passes. The
  // folders "/media" and "/media/" both turn "a/b.mp4" into "/media/a/b.mp4". On refusal *path is
  // left untouched.
  for (const std::string& part : zelbase::split(uri, "/")) {
    if (part == "..") return false;
  }
  *path = folder.empty() || folder.back() == '/' ? folder + uri : folder + "/" + uri;
  return true;
}

// Settles m_mode and then requests the source. A mode named by the request wins, then a configured
// channel, then a publish point, and last the list of live channels. True means the event was
// dealt with, which includes failures already reported through evt_SrcClosed; false is returned
// for an empty channel or an unknown publish point type.
bool CRtspSession::OnSession() {
  m_log.Log(5, "[CRtspSession::OnSession] \r\n");
  const std::string channel = m_member.Channel().GetString();
  if (channel.empty()) return false;
  m_mode = m_member.SourceMode();
  std::string create;
  std::string spec = m_member.SourceSpec().GetString();
  if (m_mode == kModeRelay) create = "uri:" + spec;
  if (m_mode == kModeRecList) create = spec;
  // The request named no source, so the channel is looked up. If neither lookup knows it, m_mode
  // stays kModeNone and the live list is tried at the end.
  if (m_mode == kModeNone) {
    tChannelEntry entry;
    if (GetChannelConfig().Find(channel, &entry)) {
      m_channelRecord = entry;
      m_mode = entry.kind;
      if (entry.kind == kModeFile) {
        spec = channel + "/" + m_member.UriPath().GetString();
        if (!FilePath(entry.sourceUri, &create)) return PostSelf(taskhandler::evt_SrcClosed), true;
      } else if (entry.kind == kModeRelay) {
        // An entry without a source URI relays the URL the client itself asked for.
        spec = entry.sourceUri.empty() ? std::string(m_member.Url().GetString()) : entry.sourceUri;
        // Fields are joined by "====", each with its own prefix, and "sdp:" is left empty. The
        // text contains the entry's auth keys, so keep it out of the log.
        create = "uri:" + spec + "====sdp:====sip:" + entry.sourceAddress + "====spt:" +
                 std::to_string(entry.sourcePort) + "====aid:" + entry.sourceAuthKey1 + "====apw:" +
                 entry.sourceAuthKey2;
      }
    } else {
      int type = 0;
      std::string point;
      if (GetServerConfig().FindPublishPoint(channel, &type, &point)) {
        // For type 1 the point is the recording itself, for type 2 a folder in which the URI path
        // names the file, and for type 3 an upstream URI to relay. Other types are answered with
        // 551.
        if (type == 1) {
          m_mode = kModeFile;
          create = spec = point;
        } else if (type == 2) {
          m_mode = kModeFile;
          spec = channel + "/" + m_member.UriPath().GetString();
          if (!FilePath(point, &create)) return PostSelf(taskhandler::evt_SrcClosed), true;
        } else if (type == 3) {
          m_mode = kModeRelay;
          spec = point;
          create = "uri:" + point;
        } else {
          m_member.SendResError(551);
          return false;
        }
      }
    }
  }
  // Options of 0 are replaced by 3. The value goes with file and recording-list requests; a relay
  // gets 16 or 0 from the log switch instead.
  const int param = m_member.Options() != 0 ? m_member.Options() : 3;
  // Addresses the manager of the given kind rather than an existing session. m_source is not set
  // here, so until a source is bound PostToSource does nothing.
  auto post_create = [&](int kind, int code, int parameter) {
    if (!taskhandler::PostEvent(GetAddress(), GetSid(), taskhandler::MakeAddress(0, kind), 0, code, parameter,
                                taskhandler::DupEventText(create.c_str()), &taskhandler::ReleaseEventData)) {
      PostSelf(taskhandler::evt_SrcClosed);  // that server does not run
    }
  };
  if (m_mode == kModeRelay) {
    post_create(taskhandler::kRtspRelayClientManager, taskhandler::evt_Create, m_member.LogSwitch() ? 16 : 0);
  } else if (m_mode == kModeFile) {
    post_create(taskhandler::kVodManager, taskhandler::evt_Create, param);
  } else if (m_mode == kModeRecList) {
    post_create(taskhandler::kVodManager, srvevt::kCreateRecList, param);
  } else {
    srvid::tAddress live{};
    // A live channel already has a running publisher, so the viewer joins that session directly
    // and no manager is involved. Storing m_source here lets a later teardown send the publisher
    // evt_SrcClose.
    if (GetLiveMan().FindLive(channel, &live)) {
      m_mode = kModeLive;
      m_source = live;
      taskhandler::PostEvent(GetAddress(), GetSid(), live.address, live.sid, taskhandler::evt_SrcJoin, 0, nullptr,
                             nullptr);
    } else {
      m_log.Log(4, "[CRtspSession::OnSession] LiveID is not find.\r\n");
      PostSelf(taskhandler::evt_SrcClosed);
    }
  }
  return true;
}

// Makes this session the source of a live channel. The refusals come before m_announce is set, so
// a refused publisher leaves nothing to undo in the live list.
void CRtspSession::OnRtspAnnounce() {
  const std::string channel = m_member.Channel().GetString();
  m_logChannel = channel;
  // Over the session limit a publisher is refused as a viewer is.
  if (m_acceptStatus != 200) {
    if (!m_member.SendResError(m_acceptStatus)) m_log.Log(4, "[CRtspSession::OnRtspAnnounce] Fail to Send Error Msg.\r\n");
    PostSelf(taskhandler::evt_Destroy);
    return;
  }
  if (channel.empty()) {
    m_log.Log(4, "[CRtspSession::OnRtspAnnounce] LiveID is empty.\r\n");
    PostSelf(taskhandler::evt_SrcClosed);
    return;
  }
  m_viewerResult = VerifyViewer(channel, m_member.Otp().GetString(),
                                CRTSPMember::QueryValue(m_member.Query(), "UID=").GetString(),
                                ViewerCheckSettingsFrom(m_cfg), std::time(nullptr), &m_log);
  // Fails if the channel already has a publisher. m_announce is then still false, which keeps this
  // session's teardown from removing the first publisher's entry.
  if (!GetLiveMan().AddLive(channel, Self())) {
    m_log.Log(4, "[CRtspSession::OnRtspAnnounce] Already LiveID is registered.\r\n");
    PostSelf(taskhandler::evt_SrcClosed);
    return;
  }
  m_log.Log(5, "[CRtspSession::OnRtspAnnounce] \r\n");
  m_log.Log(5, "[CRtspSession::OnRtspAnnounce] [Channel]=%s\r\n", channel.c_str());
  m_log.Log(5, "[CRtspSession::OnRtspAnnounce] [uriPath]=%s\r\n", m_member.UriPath().GetString());
  m_log.Log(5, "[CRtspSession::OnRtspAnnounce] [query]  =%s\r\n",
            MaskUrlSecrets("?" + std::string(m_member.Query().GetString())).substr(1).c_str());
  m_log.Log(5, "[CRtspSession::OnRtspAnnounce] [UAgent] =%s\r\n", m_member.UserAgent().GetString());
  m_mode = kModeLive;
  m_announce = true;
  m_publisher = true;
  m_dst.SetOwner(GetAddress(), GetSid());
  m_log.Log(5, "[CRtspSession::OnRtspAnnounce] registered Channel=%s.\r\n", channel.c_str());
  // A publisher has no other session as its source, so it posts itself the event that reports an
  // opened one.
  PostSelf(taskhandler::evt_SrcOpened);
}

// Binds one track to its transport. Unicast means UDP and RTPonRTSP means interleaving on the RTSP
// connection; other cast modes and tracks outside 0 to 2 return true with nothing bound. False is
// returned when the UDP ports can't be opened.
bool CRtspSession::OnRtspSetup(tSetupTarget& target, int track, const CString&) {
  m_log.Log(5, "[CRtspSession::OnRtspSetup] \r\n");
  if (track < 0 || track > 2) {
    m_log.Log(4, "[CRtspSession::OnRtspSetup] Do not register rtp remote address\r\n");
    return true;
  }
  if (target.castMode == QWRTSP::Unicast) {
    m_log.Log(5, "[CRtspSession::OnRtspSetup] Register rtp remote address\r\n");
    m_udp.SetOwner(m_port, GetAddress(), GetSid());
    // The destination address is the connected peer's; only the two ports come from the request,
    // converted to host order.
    if (!m_udp.OpenTrack(track, m_cfg.rtpBindIp, m_client, ntohs(target.rtp.sin_port), ntohs(target.rtcp.sin_port))) {
      m_log.Log(3, "[CRtspSession::OnRtspSetup] Fail to open UDP ports, errno(%d)\r\n", errno);
      return false;
    }
    target.serverPort = m_udp.ServerPort(track);
    // -1 marks a track that has no interleaved channel.
    m_channels[track] = -1;
    return true;
  }
  if (target.castMode != QWRTSP::RTPonRTSP) return true;
  // Media goes out on the first channel of the pair, but both are mapped to the track so that
  // incoming data on either finds it. With channels 2 and 3 for track 1, both lead to track 1.
  m_channels[track] = target.channels[0];
  SetChannelTrack(target.channels[0], track);
  SetChannelTrack(target.channels[1], track);
  return true;
}

bool CRtspSession::OnRtspRecord() {
  m_log.Log(5, "[CRtspSession::OnRtspRecord] \r\n");
  // A publisher's media flows from its SETUP on; RECORD only confirms it.
  return m_announce;
}

// Turns the requested range and scale into events for the source and decides when to reply.
// m_playPending of 0 replies at the end of this method; 1 or 2 leaves the reply until the source
// or the first packet has supplied what it needs. A pos of -1 means no npt position was given.
void CRtspSession::OnRtspPlay() {
  m_log.Log(5, "[CRtspSession::OnRtspPlay] \r\n");
  m_playPending = 0;
  // The position (ms) travels to the source as an event's int: the
  // viewer's numbers are held at what it holds.
  std::int64_t pos = -1;
  double npt_start = 0, npt_end = 0;
  if (m_member.RequestNpt(&npt_start, &npt_end)) {
    m_log.Log(5, "[CRtspSession::OnRtspPlay] npt start=%f, end=%f\r\n", npt_start, npt_end);
    // Seconds become milliseconds: an npt start of 12.5 gives 12500.
    pos = QWRTSP::RealToInt(npt_start * 1000);
  }
  std::string clock;
  CString clock_start, clock_end;
  if (m_member.RequestClock(&clock_start, &clock_end)) {
    m_log.Log(5, "[CRtspSession::OnRtspPlay] clock start=%s, end=%s\r\n", clock_start.GetString(),
              clock_end.GetString());
    // Both ends travel as one text; with an empty end the dash stays, as in "start-".
    clock = std::string(clock_start.GetString()) + "-" + clock_end.GetString();
  }
  // A publisher has no source to steer, so its PLAY is just answered.
  if (m_announce) {
    if (!m_member.SendResPlay(false, 0)) PostSelf(taskhandler::evt_Destroy);
    return;
  }
  // Set again by later PLAYs, so the play time in the access record counts from the latest one.
  m_playTick = GetTickCount();
  m_played = true;
  double scale = 0;
  const bool has_scale = m_member.RequestScale(&scale);
  // The scale travels as an integer in hundredths: 1.5 is posted as 150 and -2 as -200.
  auto apply_scale = [&] {
    m_scale = has_scale ? scale : 1.0;
    if (has_scale) PostToSource(srvevt::kCtrlScale, QWRTSP::RealToInt(scale * 100), nullptr);
  };
  if (m_mode == kModeFile || m_mode == kModeRecList) {
    m_log.Log(5, "[CRtspSession::OnRtspPlay] VOD Mode\r\n");
    // The request's start position, in seconds, overrides the range on the first PLAY only, so
    // later seeks are obeyed. The product is taken in 64 bits before clamping: 3,000,000 s would
    // be 3,000,000,000 ms and is held at INT_MAX.
    if (m_vodPlays == 0 && m_member.Position() != 0) {
      pos = std::clamp<std::int64_t>(std::int64_t{m_member.Position()} * 1000, INT_MIN, INT_MAX);
      m_log.Log(5, "[CRtspSession::OnRtspPlay] VOD Startpos Pos=%d ms\r\n", static_cast<int>(pos));
    } else if (m_vodPlays == 0 && pos == -1 && clock.empty()) {
      // The first PLAY starts at the beginning: the source's answer gives
      // the RTP-Info its real sequence number, SSRC and RTP time.
      pos = 0;
    }
    ++m_vodPlays;
    apply_scale();
    // A later PLAY without a range matches neither branch: it continues where the source stands
    // and is answered at once.
    if (pos == -1 && !clock.empty()) {
      m_log.Log(5, "[CRtspSession::OnRtspPlay] Send Event Vod Set Pos Pos=%s ms\r\n", clock.c_str());
      // Forwarding stops before the seek is posted and resumes in OnRtspPlayAfterSend. The raised
      // generation goes out with kPlay there, which sets the new position's media apart from the
      // old.
      m_sending = false;
      PostToSource(srvevt::kCtrlPosClock, 0, clock.c_str());
      ++m_playGeneration;
      m_playPending = 2;
    } else if (pos != -1) {
      m_log.Log(5, "[CRtspSession::OnRtspPlay] Send Event Vod Set Pos Pos=%d ms\r\n", static_cast<int>(pos));
      m_sending = false;
      PostToSource(srvevt::kCtrlPos, static_cast<int>(pos), nullptr);
      ++m_playGeneration;
      m_playPending = 2;
    }
  } else if (m_mode == kModeRelay || m_ranged) {
    apply_scale();
    m_log.Log(5, "[CRtspSession::OnRtspPlay] Relay Mode[%s]\r\n", m_ranged ? "VOD" : "Live");
    bool seek = false;
    // The source's SDP decides which kind of range counts. With a clock range an npt position is
    // passed over, and without one a clock range is.
    if (m_member.Sdp().clock_range_ != 0) {
      if (!clock.empty()) {
        m_sending = false;
        m_log.Log(5, "[CRtspSession::OnRtspPlay] Send Event Vod Set Pos Pos=%s ms\r\n", clock.c_str());
        PostToSource(srvevt::kCtrlPosClock, 0, clock.c_str());
        seek = true;
      }
    } else if (pos != -1) {
      m_sending = false;
      m_log.Log(5, "[CRtspSession::OnRtspPlay] Send Event RTSPClient Set Pos Pos=%d ms\r\n", static_cast<int>(pos));
      PostToSource(srvevt::kCtrlPos, static_cast<int>(pos), nullptr);
      seek = true;
    }
    // Relay viewers share an upstream, so their number comes from the common counter; other ranged
    // sources count within the session. Without a seek the generation stays as it is.
    if (seek && m_ranged) m_playGeneration = m_mode == kModeRelay ? NextRelayGeneration() : m_playGeneration + 1;
    m_log.Log(5, "[CRtspSession::OnRtspPlay] Send Event RTSPClient ud=%d\r\n", static_cast<int>(m_playGeneration));
    m_playPending = 1;
    // Posted after the seek so the source has the position before it is told to play. File modes
    // instead post kPlay once the reply has been sent.
    PostToSource(srvevt::kPlay, static_cast<int>(m_playGeneration), nullptr);
  } else {
    std::int64_t first = 0;
    // A live viewer is answered at once if a first packet is already there. Sending stays off
    // until the reply is out.
    m_playPending = HasFirstPacket(&first) ? 0 : 1;
    m_sending = false;
  }
  // m_paused still holds its value from before this PLAY, because it is cleared only after the
  // reply has been sent.
  if (m_playPending == 0 && !m_member.SendResPlay(m_paused, 0)) PostSelf(taskhandler::evt_Destroy);
}

// Runs once the PLAY reply is out. Opening m_sending and starting a file source only now keeps
// media from overtaking that reply on an interleaved connection.
void CRtspSession::OnRtspPlayAfterSend() {
  m_log.Log(5, "[CRtspSession::OnRtspPlayAfterSend] \r\n");
  m_sending = true;
  m_paused = false;
  if (m_mode == kModeFile || m_mode == kModeRecList) {
    m_log.Log(5, "[CRtspSession::OnRtspPlayAfterSend] Send Event VODPlay ud=%d\r\n",
              static_cast<int>(m_playGeneration));
    PostToSource(srvevt::kPlay, static_cast<int>(m_playGeneration), nullptr);
  }
}

// A source with a position of its own is told to stop, so playback can resume from there. A plain
// live or relay source goes on running, and this viewer merely stops forwarding.
void CRtspSession::OnRtspPause() {
  m_log.Log(5, "[CRtspSession::OnRtspPause] \r\n");
  if (m_mode == kModeFile || m_mode == kModeRecList || m_ranged) {
    m_log.Log(5, "[CRtspSession::OnRtspPause] VODPause\r\n");
    PostToSource(srvevt::kPause, 0, nullptr);
    m_paused = true;
  } else {
    m_sending = false;
  }
}

// May run more than once, for instance by request and then by time-out: the viewer result,
// m_announce and m_source are cleared as they are handled, so a second call finds nothing left to
// release.
void CRtspSession::OnRtspTeardown() {
  m_log.Log(5, "[CRtspSession::OnRtspTeardown] \r\n");
  if (m_viewerResult >= 0) {
    GetConnectedViewerTable().Remove(m_member.Channel().GetString(), m_viewerResult);
    m_viewerResult = -1;
  }
  m_udp.Close();
  if (m_announce) {
    // The channel leaves the live list before its viewers are closed, so no new viewer can find
    // and join it meanwhile.
    GetLiveMan().RemoveLive(m_member.Channel().GetString());
    m_dst.CloseAll();
    m_announce = false;
  }
  if (!srvid::IsNone(m_source)) {
    m_log.Log(5, "[CRtspSession::OnRtspTeardown] Send Close Event to Src Session(%s)\r\n",
              srvid::SessionIdText(m_source).c_str());
    // Must come before m_source is cleared, as PostToSource needs the address.
    PostToSource(taskhandler::evt_SrcClose, 0, nullptr);
    m_source = srvid::tAddress{0, 0};
  }
}

// Ends the session after three checks in a row over the limit; one check within it resets the
// count. A timeout of 0 turns this off.
void CRtspSession::CheckTimeout() {
  if (m_cfg.timeout == 0 || m_ending) return;
  // Ticks wrap at 32 bits, so they are compared by unsigned difference. A request at tick 5 and
  // activity at 0xFFFFFFF0 differ by 21, below 0x80000000, so the request counts as the newer.
  const DWORD now = GetTickCount();
  // Requests count as activity too: a client that only keeps the session
  // alive with GET_PARAMETER or OPTIONS stays.
  const DWORD last = m_member.LastRequestTick() != 0 && m_member.LastRequestTick() - m_lastActivity < 0x80000000u
                         ? m_member.LastRequestTick()
                         : m_lastActivity;
  if (now - last > static_cast<DWORD>(m_cfg.timeout)) ++m_strikes;
  else m_strikes = 0;
  if (m_strikes < 3) return;
  // A client still waiting for a reply gets 408 before its connection goes.
  if (m_member.WaitingRequests() > 0) m_member.SendResError(408);
  SetErrorCode(601);
  m_log.Log(5, "[CRtspSession::CheckTimeout] Timeout Session\r\n");
  OnRtspTeardown();
  // Keeps further checks from posting a second evt_Destroy while the first is still queued.
  m_ending = true;
  PostSelf(taskhandler::evt_Destroy);
}

// Reports running totals of TCP and UDP bytes, not the change since the last report. The last
// report marks the session's entry as removed.
void CRtspSession::TrafficReport(bool last) {
  const std::string host = m_member.Host().GetString();
  const std::string channel = m_member.Channel().GetString();
  const std::uint64_t received = m_member.TcpReceived() + m_udp.BytesReceived();
  const std::uint64_t sent = m_member.TcpSent() + m_udp.BytesSent();
  const std::uint64_t key = CStatusRegistry::Key(GetAddress(), GetSid());
  if (last) GetStatusRegistry().MarkRemoved(host, channel, key, received, sent);
  else GetStatusRegistry().Update(host, channel, key, received, sent);
}

// Tests m_publisher first because a publisher and its viewers share kModeLive.
std::string CRtspSession::ModeTag() const {
  if (m_publisher) return "ANN";
  switch (m_mode) {
    case kModeFile:
    case kModeRecList: return "VOD";
    case kModeRelay: return "REL";
    case kModeLive: return "LIV";
    default: return "UNK";
  }
}

// Also refreshes the status registry as a side effect, through the traffic report at its end. The
// source text is escaped because its channel part comes from the client.
void CRtspSession::GetInfoXml(CString& text) {
  const char* srctype = "Unknown";
  std::string src;
  if (m_mode == kModeFile || m_mode == kModeRecList || m_mode == kModeRelay) {
    srctype = m_mode == kModeRelay ? "Relay" : "VOD";
    src = std::string(m_member.Channel().GetString()) + "/" + m_member.SourceSpec().GetString();
  } else if (m_mode == kModeLive) {
    srctype = m_publisher ? "Announce Live" : "Live";
    src = m_member.Channel().GetString();
  }
  CString rtp;
  RtpInfoXml(m_member.CastMode(), rtp, m_tracks, m_outstandingRtp + m_udp.Outstanding());
  text.AppendFormat(
      "<rtspSession sid='%s' srcsid='%s' startTime='%s' playTime='%d'>\r\n<rtsp c_ip='%s' c_port='%d' srctype='%s' "
      "src='%s'/>\r\n<rtspPacket sndbyte='%llu' rcvbyte='%llu'/>\r\n<rtpPacket sndbyte='%llu' rcvbyte='%llu'/>\r\n"
      "%s</rtspSession>\r\n",
      srvid::SessionIdText(Self()).c_str(), srvid::SessionIdText(m_source).c_str(),
      UtcText(m_startTime, "%y-%m-%d %H:%M:%S").c_str(), static_cast<int>((GetTickCount() - m_playTick) / 1000),
      Dotted(m_client).c_str(), ntohs(m_client.sin_port), srctype, XmlEscape(src).c_str(),
      static_cast<unsigned long long>(m_member.TcpSent()), static_cast<unsigned long long>(m_member.TcpReceived()),
      static_cast<unsigned long long>(m_udp.BytesSent()), static_cast<unsigned long long>(m_udp.BytesReceived()),
      rtp.GetString());
  TrafficReport(false);
}

void CRtspSession::LogAccessLine(const tAccessRecord& r) {
  // A session that moved no bytes in one direction, or played for less than a full second, gets no
  // line. A refused one is written regardless, since it would fail these tests.
  if (!r.refused && (r.bytesSent <= 0 || r.bytesReceived <= 0 || r.playTime == 0)) return;
  m_log.Log(5, "%s %s %s %s %ld %s %ld %ld %lld %lld\r\n", LogField(MaskUrlSecrets(r.url), true).c_str(),
            LogField(r.clientIp, true).c_str(), LogField(r.userAgent, true).c_str(), LogField(r.lastMethod, true).c_str(),
            r.status, LogField(r.startTime, true).c_str(), r.timeTaken, r.playTime, static_cast<long long>(r.bytesSent),
            static_cast<long long>(r.bytesReceived));
}

// Meant for the end of the session, as it marks the registry entry removed. Times are whole
// seconds, rounded down: 61,999 ms gives 61.
tAccessRecord CRtspSession::GetAccessRecord() {
  TrafficReport(true);
  tAccessRecord r;
  r.url = m_member.Url().GetString();
  r.clientIp = Dotted(m_client);
  r.userAgent = m_member.UserAgent().GetString();
  r.lastMethod = m_member.LastMethod().GetString();
  r.status = m_member.Status();
  // The "+" in place of a space keeps the time a single field in the space-separated access line.
  r.startTime = UtcText(m_startTime, "%y-%m-%d+%H:%M:%S");
  const DWORD now = GetTickCount();
  r.timeTaken = static_cast<long>((now - m_startTick) / 1000);
  // Without a PLAY there is no start tick to count from, so the play time is 0.
  r.playTime = m_played ? static_cast<long>((now - m_playTick) / 1000) : 0;
  r.bytesSent = static_cast<std::int64_t>(m_member.TcpSent() + m_udp.BytesSent());
  r.bytesReceived = static_cast<std::int64_t>(m_member.TcpReceived() + m_udp.BytesReceived());
  r.refused = m_acceptStatus != 200;
  return r;
}
