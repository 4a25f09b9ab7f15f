#include "streaming/server/rtsp_member.h"

#include <arpa/inet.h>
#include <strings.h>

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstring>

#include "common/encoding.h"
#include "platform/core/clock.h"
#include "streaming/rtsp/rtsp_auth.h"
#include "streaming/rtsp/rtsp_text.h"
#include "streaming/server/log_text.h"

namespace {

// Session numbers come from a counter: unique among live connections and
// telling nothing about the process.
std::atomic<std::uint32_t> g_next_session{0x3A5C0001u};

bool Is(const CString& method, const char* name) { return method.CompareNoCase(name) == 0; }

// A host name or dotted address: letters, digits, '.' and '-' only.
bool IsHostText(const CString& text) {
  if (text.IsEmpty()) return false;
  for (int i = 0; i < text.GetLength(); ++i) {
    const char c = text.GetAt(i);
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  }
  return true;
}

bool IsDigits(const CString& text) {
  if (text.IsEmpty() || text.GetLength() > 5) return false;
  for (int i = 0; i < text.GetLength(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text.GetAt(i)))) return false;
  }
  return true;
}

// The head for the log: the request line's URL with its secrets masked,
// and no Authorization value.
std::string HeadForLog(const CString& raw) {
  const std::string text = QWRTSP::MaskCredentials(raw).GetString();
  const std::size_t line_end = text.find("\r\n");
  const std::string line = text.substr(0, line_end);
  const std::size_t a = line.find(' ');
  const std::size_t b = a == std::string::npos ? std::string::npos : line.find(' ', a + 1);
  if (a == std::string::npos) return text;
  const std::string url = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  std::string out = line.substr(0, a + 1) + MaskUrlSecrets(url);
  if (b != std::string::npos) out += line.substr(b);
  if (line_end != std::string::npos) out += text.substr(line_end);
  return out;
}

}  // namespace

CString CRTSPMember::QueryValue(const CString& query, const char* key) {
  const std::size_t key_len = std::strlen(key);
  const std::string q = query.GetString();
  std::size_t at = 0;
  while (at <= q.size()) {
    std::size_t end = q.find('&', at);
    if (end == std::string::npos) end = q.size();
    if (end - at >= key_len && strncasecmp(q.c_str() + at, key, key_len) == 0) {
      return CString(zelbase::get_url_param(std::string_view(q).substr(at, end - at), key).c_str());
    }
    at = end + 1;
  }
  return CString();
}

CRTSPMember::CRTSPMember(CRTSPMemberCallback* callback) : m_callback(callback) {}

void CRTSPMember::Trace(int level, const char* format, ...) {
  CQWLog* log = m_callback->GetLog();
  if (!log) return;
  va_list args;
  va_start(args, format);
  log->LogV(level, format, args);
  va_end(args);
}

bool CRTSPMember::OnReceive(const std::uint8_t* data, int length) {
  if (length <= 0) {
    m_callback->SetErrorCode(kMemberErrPeerClosed);
    return false;
  }
  m_tcpReceived += static_cast<std::uint64_t>(length);
  if (CRTSPAssember::OnReceive(data, length, true)) return true;
  switch (LastError()) {
    case QWRTSP::kAsmRefused: break;  // the callback already reported why
    case QWRTSP::kAsmGarbage: m_callback->SetErrorCode(kMemberErrNotRtsp); break;
    case QWRTSP::kAsmHeadTooLarge:
    case QWRTSP::kAsmBodyTooLarge:
      m_callback->SetErrorCode(kMemberErrBadHead);
      SendResError(503);
      break;
    default: m_callback->SetErrorCode(kMemberErrAssembler);
  }
  return false;
}

bool CRTSPMember::OnReceiveError(int sys_error) {
  m_callback->SetSysError(sys_error);
  m_callback->SetErrorCode(kMemberErrReceiveFailed);
  return false;
}

bool CRTSPMember::OnSendComplete(bool ok, int sent, int expected, int sys_error, bool was_reply) {
  if (sent > 0) m_tcpSent += static_cast<std::uint64_t>(sent);
  if (!ok || sent != expected) {
    m_callback->SetSysError(sys_error);
    m_callback->SetErrorCode(kMemberErrSendFailed);
    return false;
  }
  if (!was_reply) return true;
  if (m_pendingSends > 0) --m_pendingSends;
  if (m_closeAfterSend && m_pendingSends == 0) {
    Trace(5, "[CRTSPMember::OnSnd] IO=%d, Send Complete and Destroy Session\r\n", sent);
    return false;
  }
  return true;
}

void CRTSPMember::CountUdp(std::uint64_t sent, std::uint64_t received) {
  m_udpSent += sent;
  m_udpReceived += received;
}

bool CRTSPMember::OnRcvRtspHeader(const CString& head, int& content_length) {
  Trace(5, "%s\r\n", HeadForLog(head).c_str());
  // The parser keeps the URL parts of an earlier request unless told.
  m_parser.name_part_.Empty();
  m_parser.base_part_.Empty();
  m_parser.query_.Empty();
  m_body.Empty();
  const QWRTSP::tParseResult r = m_parser.ParseHead(head);
  // A negative or oversized Content-Length is refused by the assembler
  // (answered 503 in OnReceive).
  if (r != QWRTSP::kHeadWithBody && r != QWRTSP::kHeadNoBody) {
    m_callback->SetErrorCode(kMemberErrBadHead);
    SendResError(503);
    return false;
  }
  if (r == QWRTSP::kHeadWithBody) {
    content_length = m_parser.content_length_;
    return true;
  }
  content_length = 0;
  return OnProcessRTSP();
}

bool CRTSPMember::OnRcvRtspcontent(const std::uint8_t* body, int length) {
  m_body = CString(reinterpret_cast<const char*>(body), length);
  return OnProcessRTSP();
}

bool CRTSPMember::OnRcvInterleaved(int channel, const std::uint8_t* payload, int length) {
  // Only the channels that a SETUP gave to a track carry frames.
  if (channel < 0 || channel >= 64 || !(m_channels & (std::uint64_t{1} << channel))) {
    Trace(3, "[CRTSPMember::OnRcvInterleaved] channel %d has no track\r\n", channel);
    m_callback->SetErrorCode(kMemberErrAssembler);
    return false;
  }
  m_callback->OnInterleaved(channel, payload, length);
  return true;
}

bool CRTSPMember::OnProcessRTSP() {
  int status = 0;
  const int error = m_parser.ParseRequest(status);
  ++m_waitingRequests;
  m_inRequest = true;
  int result = status;
  int code = error;
  if (error != 0) {
    Trace(3, "[CRTSPMember::OnProcessRTSP] Bad Request: Method=%s, SEC=%u\r\n", m_lastMethod.GetString(),
          static_cast<unsigned>(error));
    // The reply still answers the request's own CSeq when it has one.
    CString cseq;
    if (m_parser.GetHeader("\nCSeq:", cseq)) m_cseq = QWRTSP::TextToInt(cseq);
  } else {
    m_cseq = m_parser.cseq_;
    m_dispatchError = 0;
    result = Dispatch();
    code = m_dispatchError;
    const CString& method = m_parser.method_;
    // Keep-alives (OPTIONS, GET_PARAMETER, SET_PARAMETER) leave the state
    // as it was: a paused client that kept its session alive can PLAY.
    const bool keep_alive = Is(method, "OPTIONS") || Is(method, "GET_PARAMETER") || Is(method, "SET_PARAMETER");
    if (Is(method, "TEARDOWN") || (result == 200 && !keep_alive)) m_lastMethod = method;
  }
  m_callback->SetErrorCode(code);
  bool keep = result != 0;
  // A refused SETUP leaves the connection open: the client may ask again
  // for another transport on it (UDP first, then TCP, say).
  if (keep && result != 200) keep = Is(m_parser.method_, "SETUP") ? SendResErrorKeep(result) : SendResError(result);
  m_inRequest = false;
  m_parser.Reset();
  Trace(5, "[CRTSPMember::OnProcessRTSP] End Func Method(%s), Rtn(%s)\r\n", m_lastMethod.GetString(),
        keep ? "KEEP" : "DISCONNECT");
  if (keep) m_lastRequestTick = GetTickCount();
  return keep;
}

int CRTSPMember::Fail(int code, int status) {
  m_dispatchError = code;
  return status;
}

int CRTSPMember::Dispatch() {
  const CString& m = m_parser.method_;
  const CString& last = m_lastMethod;
  // A Session header must name this connection's session.
  CString session;
  if (m_parser.GetHeader("\nSession:", session) &&
      (m_sessionNumber == 0 || QWRTSP::TextToInt64(session) != static_cast<std::int64_t>(m_sessionNumber))) {
    return Fail(kMemberErrWrongSession, 454);
  }
  if (Is(m, "DESCRIBE") || Is(m, "ANNOUNCE")) {
    if (!last.IsEmpty()) return Fail(kMemberErrBadState, 455);
    if (!ParseRequestUrl()) return Fail(QWRTSP::kRequestBadUrl, 400);
    if (Is(m, "ANNOUNCE")) {
      m_record = true;
      m_callback->OnRtspAnnounce();
      return 200;
    }
    if (m_logSwitch != 0) {
      if (CQWLog* log = m_callback->GetLog()) log->SetEnabled(true);
    }
    m_callback->OnRtspDescribe();
    return 200;
  }
  if (Is(m, "SETUP")) {
    if (!Is(last, "SETUP") && !Is(last, "ANNOUNCE") && !Is(last, "DESCRIBE")) return Fail(kMemberErrBadState, 455);
    return OnSetup();
  }
  if (Is(m, "RECORD")) {
    if (!m_record || (!Is(last, "SETUP") && !Is(last, "RECORD"))) return Fail(kMemberErrBadState, 455);
    if (!m_callback->OnRtspRecord()) return Fail(kMemberErrBadState, 455);
    BeginReply(200);
    AppendSessionIfSet();
    return EndReply() ? 200 : 0;
  }
  if (Is(m, "PLAY")) {
    if (!Is(last, "SETUP") && !Is(last, "PLAY") && !Is(last, "PAUSE")) return Fail(kMemberErrBadState, 455);
    m_callback->OnRtspPlay();
    return 200;
  }
  if (Is(m, "PAUSE")) {
    if (!Is(last, "PLAY") && !Is(last, "PAUSE")) return Fail(kMemberErrBadState, 455);
    m_callback->OnRtspPause();
    BeginReply(200);
    AppendSessionIfSet();
    return EndReply() ? 200 : 0;
  }
  if (Is(m, "TEARDOWN")) {
    m_callback->OnRtspTeardown();
    BeginReply(200);
    AppendSessionIfSet();
    m_res.response_ += "Connection: Close\r\n";
    m_closeAfterSend = true;
    return EndReply() ? 200 : 0;
  }
  if (Is(m, "OPTIONS")) {
    BeginReply(200);
    AppendSessionIfSet();
    m_res.response_ +=
        "Public: DESCRIBE,SETUP,PLAY,PAUSE,TEARDOWN,OPTIONS,ANNOUNCE,RECORD,GET_PARAMETER,SET_PARAMETER\r\n";
    return EndReply() ? 200 : 0;
  }
  if (Is(m, "GET_PARAMETER") || Is(m, "SET_PARAMETER")) {
    BeginReply(200);
    AppendSessionIfSet();
    return EndReply() ? 200 : 0;
  }
  return Fail(QWRTSP::kRequestBadMethod, 405);
}

int CRTSPMember::OnSetup() {
  CString track;
  int first = -1, second = -1;
  QWRTSP::tCastType mode = QWRTSP::UnknownCast;
  if (!m_parser.GetTransport(track, first, second, mode)) return Fail(kMemberErrBadTransport, 461);
  if (mode == QWRTSP::Multicast) return Fail(kMemberErrMulticast, 461);
  const QWRTSP::tMediaDesc* media = m_sdp.FindTrackByControl(track);
  if (!media || (media->kind != 1 && media->kind != 2 && media->kind != 16)) return Fail(kMemberErrUnknownTrack, 461);

  tSetupTarget target;
  target.castMode = mode;
  if (mode == QWRTSP::Unicast) {
    // Two client ports; the second defaults to the port after the first
    // when there is one (a first past the port range is refused below).
    if (second < 0 && first < 65535) second = first + 1;
    if (first <= 0 || first > 65535 || second <= 0 || second > 65535) return Fail(kMemberErrBadTransport, 461);
    target.rtp = m_peerAddr;
    target.rtp.sin_port = htons(static_cast<std::uint16_t>(first));
    target.rtcp = m_peerAddr;
    target.rtcp.sin_port = htons(static_cast<std::uint16_t>(second));
  } else {
    // Channels 0 to 5: one pair for each of the three tracks a stream can have.
    const int limit = 2 * QWRTSP::CSDP::kMaxMedia;
    if (first < 0 || second < 0 || first >= limit || second >= limit) return Fail(kMemberErrBadChannel, 461);
    target.channels[0] = first;
    target.channels[1] = second;
  }
  if (!m_callback->OnRtspSetup(target, QWRTSP::PlayInfoSlotOfKind(media->kind), track)) {
    return Fail(mode == QWRTSP::Unicast ? kMemberErrNoUdpPorts : kMemberErrBadChannel, 461);
  }
  m_castMode = mode;
  m_trackName = track;
  if (mode == QWRTSP::RTPonRTSP) m_channels |= (std::uint64_t{1} << first) | (std::uint64_t{1} << second);
  AssignSessionNumber();
  BeginReply(200);
  AppendSessionIfSet();
  if (mode == QWRTSP::Unicast) {
    m_res.response_.AppendFormat("Transport: RTP/AVP;unicast;client_port=%d-%d;", first, second);
    if (!m_local.IsEmpty()) m_res.response_.AppendFormat("source=%s;", m_local.GetString());
    m_res.response_.AppendFormat("server_port=%d-%d\r\n", target.serverPort, target.serverPort + 1);
  } else {
    m_res.response_.AppendFormat("Transport: RTP/AVP/TCP;interleaved=%d-%d\r\n", first, second);
  }
  return EndReply() ? 200 : 0;
}

bool CRTSPMember::ParseRequestUrl() {
  m_url = m_parser.url_;
  m_userAgent = m_parser.user_agent_;
  m_host = m_parser.host_;
  m_channel = m_parser.name_part_;
  m_uriPath = m_parser.base_part_;
  m_query = m_parser.query_;
  m_sourceMode = 0;
  m_sourceSpec.Empty();
  const CString srcip = QueryValue(m_query, "srcip=");
  if (!srcip.IsEmpty()) {
    CString port = QueryValue(m_query, "srcport=");
    if (port.IsEmpty()) port = "554";
    // The relay URL is made of these values: they must be a host and a port.
    if (!IsHostText(srcip) || !IsDigits(port)) return false;
    m_sourceMode = 2;
    m_sourceSpec.Format("rtsp://%s:%s/%s", srcip.GetString(), port.GetString(), m_channel.GetString());
    const CString srcotp = QueryValue(m_query, "srcotp=");
    if (!srcotp.IsEmpty()) m_sourceSpec += CString("?otp=") + zelbase::url_encode(srcotp.str()).c_str();
  }
  const CString npt = QueryValue(m_query, "npt=");
  if (!npt.IsEmpty()) {
    m_sourceMode = 4;
    m_sourceSpec.Format("host:%s;channel:%s;npt:%s;startdate:%s", m_host.GetString(), m_channel.GetString(),
                        npt.GetString(), QueryValue(m_query, "vodStartDate=").GetString());
  }
  m_otp = QueryValue(m_query, "OTP=");
  m_position = QWRTSP::TextToInt(QueryValue(m_query, "pos="));
  m_options = QWRTSP::TextToInt(QueryValue(m_query, "opt="));
  m_logSwitch = QWRTSP::TextToInt(QueryValue(m_query, "log="));

  // "Name/1.0 (KVR2; ...)": the word between '(' and ';'.
  m_relayModel = 0;
  const int slash = m_userAgent.Find('/');
  const int open = slash < 0 ? -1 : m_userAgent.Find('(', slash);
  const int semi = open < 0 ? -1 : m_userAgent.Find(';', open);
  if (semi > open) {
    const CString model = m_userAgent.Mid(open + 1, semi - open - 1);
    if (model.CompareNoCase("KVR1") == 0) m_relayModel = 1;
    else if (model.CompareNoCase("KVR2") == 0) m_relayModel = 2;
    else if (model.CompareNoCase("KVR2-1") == 0) m_relayModel = 3;
  }
  return true;
}

bool CRTSPMember::StartSession(const CString& sdp, const CString& peer, const CString& local, int server_rtp_port) {
  if (!m_peer.IsEmpty()) {
    Trace(3, "[CRTSPMember::StartSession] Already session is running so return FALSE.\r\n");
    return false;
  }
  const bool describe = Is(m_lastMethod, "DESCRIBE");
  if (!describe && !Is(m_lastMethod, "ANNOUNCE")) return false;
  if (!m_sdp.Parse(describe ? sdp : m_body)) {
    Trace(3, "[CRTSPMember::StartSession] Invalid SDP\r\n");
    return false;
  }
  m_peer = peer.IsEmpty() ? CString("-") : peer;
  m_local = local;
  m_serverRtpPort = server_rtp_port;
  // The description's origin names this server's address.
  m_sdp.origin_address_ = local;
  BeginReply(200);
  if (describe) {
    const CString body = m_sdp.MakeSdp();
    m_res.response_.AppendFormat("Content-Length: %d\r\n", body.GetLength());
    m_res.response_.AppendFormat("Content-Type: %s\r\n", "application/sdp");
    m_res.response_.AppendFormat("Content-Base: %s\r\n", m_url.GetString());
    return EndReply(body);
  }
  AssignSessionNumber();
  AppendSessionIfSet();
  return EndReply();
}

bool CRTSPMember::SendResPlay(bool paused, double scale) {
  BeginReply(200);
  AppendSessionIfSet();
  if (!paused) {
    QWRTSP::tPlayInfo info;
    m_sdp.FillRtpInfo(info);
    for (int slot = 0; slot < QWRTSP::tPlayInfo::kSlots; ++slot) {
      QWRTSP::tRtpInfoEntry& e = info.entries[slot];
      if (!(e.flags & QWRTSP::kRtpInfoUrl)) continue;
      e.seq = m_callback->GetTrackInfo(2, slot);
      e.ssrc = m_callback->GetTrackInfo(0, slot);
      e.rtptime = m_callback->GetTrackInfo(1, slot);
      e.flags |= QWRTSP::kRtpInfoSeq | QWRTSP::kRtpInfoSsrc | QWRTSP::kRtpInfoRtpTime;
    }
    m_res.response_.AppendFormat("Range: %s\r\n", QWRTSP::FormatRange(info).GetString());
    if (scale != 0) m_res.response_.AppendFormat("Scale: %0.1f\r\n", scale);
    CString rtp_info = QWRTSP::FormatRtpInfo(info);
    // Only "WUX 1.0" clients take the value over several lines.
    if (!m_inRequest || QWRTSP::FindNoCase(m_parser.user_agent_, "WUX 1.0") < 0) rtp_info.Replace("\r\n", "");
    m_res.response_.AppendFormat("RTP-Info: %s\r\n", rtp_info.GetString());
  }
  if (!EndReply()) return false;
  m_callback->OnRtspPlayAfterSend();
  return true;
}

bool CRTSPMember::SendResError(int status) {
  BeginReply(status);
  AppendSessionIfSet();
  m_res.response_ += "Connection: Close\r\n";
  m_closeAfterSend = true;
  return EndReply();
}

bool CRTSPMember::SendResErrorKeep(int status) {
  BeginReply(status);
  AppendSessionIfSet();
  return EndReply();
}

void CRTSPMember::BeginReply(int status) {
  m_status = status;
  m_res.SetStatusLine(status, QWRTSP::GetStatusString(status));
  m_res.response_.AppendFormat("Server: %s\r\n", m_serverName.GetString());
  m_res.response_.AppendFormat("CSeq: %d\r\n", m_cseq);
}

bool CRTSPMember::EndReply(const CString& body) {
  m_res.AddDate();
  m_res.response_ += "\r\n";
  m_res.response_ += body;
  return SendResponse(m_res.TakeString());
}

void CRTSPMember::AppendSessionIfSet() {
  if (m_sessionNumber == 0) return;
  m_res.response_.AppendFormat("Session: %u", m_sessionNumber);
  // Clients send their keep-alives within this time.
  if (m_sessionTimeout > 0) m_res.response_.AppendFormat(";timeout=%d", m_sessionTimeout);
  m_res.response_ += "\r\n";
}

void CRTSPMember::AssignSessionNumber() {
  while (m_sessionNumber == 0) m_sessionNumber = g_next_session.fetch_add(1);
}

bool CRTSPMember::SendResponse(const CString& text) {
  if (m_waitingRequests > 0) --m_waitingRequests;
  Trace(5, "[CRTSPMember::SendResponse] waitReq=%d, len=%d\r\n%s\r\n", m_waitingRequests, text.GetLength(),
        text.GetString());
  const bool ok = m_callback->Send(text);
  if (ok) ++m_pendingSends;
  return ok;
}

bool CRTSPMember::RequestNpt(double* start, double* end) const {
  return m_inRequest && !m_parser.range_.IsEmpty() && m_parser.GetNptRange(*start, *end);
}

bool CRTSPMember::RequestClock(CString* start, CString* end) const {
  return m_inRequest && !m_parser.range_.IsEmpty() && m_parser.GetClockRange(*start, *end);
}

bool CRTSPMember::RequestScale(double* scale) const {
  if (!m_inRequest || m_parser.scale_.IsEmpty()) return false;
  *scale = QWRTSP::TextToReal(m_parser.scale_);
  return true;
}
