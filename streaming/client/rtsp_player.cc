/*
 * Runs one RTSP session by joining the protocol engine, the socket, the frame queues and the
 * message loop. Callers' threads mostly post messages; OnMsg carries them out on the loop,
 * OnPacket feeds finished socket operations to the engine, and the engine reports back through the
 * OnRtsp methods. state_ records how far the session has come, and session_ marks messages so that
 * stale ones can be dropped. lock_ guards data shared with callers, socket_lock_ the socket, and
 * stop_lock_ admits one Stop at a time. Start comes first, and Stop must finish before the object
 * goes away.
 */
#include "streaming/client/rtsp_player.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/core/clock.h"
#include "streaming/client/handed_over_socket.h"
#include "streaming/client/log_mask.h"
#include "streaming/net/tcp_socket.h"
#include "streaming/rtsp/rtsp_parser.h"
#include "streaming/rtsp/rtsp_text.h"

namespace {

// A null parameter counts as an empty string, so optional texts need no test of their own.
CString TextOf(const char* text) { return CString(text ? text : ""); }

// "%s (%s; Windows %u.%u.%u %u)": the system's version where Windows would
// give its own, platform id 2 as on every NT system.
CString MakeUserAgent(const char* product, const char* version) {
  unsigned major = 0, minor = 0, build = 0;
  utsname name{};
  // A release such as 5.15.0-91-generic yields 5, 15 and 0. Parts that cannot be read stay 0.
  if (uname(&name) == 0) std::sscanf(name.release, "%u.%u.%u", &major, &minor, &build);
  CString agent;
  agent.Format("%s (%s; Windows %u.%u.%u %u)", product ? product : "", version ? version : "", major, minor, build,
               2u);
  return agent;
}

void LogSinkOf(void* context, int level, const char* text) {
  // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
  // stands.
  static_cast<CQWLog*>(context)->Log(level, "%s", text);
}

}  // namespace

CRtspPlayer::CRtspPlayer() : client_(this), depacketizer_(*this) {
  InitializeCriticalSection(&lock_);
  InitializeCriticalSection(&socket_lock_);
  InitializeCriticalSection(&stop_lock_);
  m_pName = "RTSPPlayer";
  ShareLoop();
}

CRtspPlayer::~CRtspPlayer() {
  // Stop takes the locks deleted below, so it has to finish first.
  Stop();
  DeleteCriticalSection(&stop_lock_);
  DeleteCriticalSection(&socket_lock_);
  DeleteCriticalSection(&lock_);
}

// Returns 1 when the session is under way or, for mode 0, when the connect is queued. It refuses a
// player that has left kCreated or is stopping.
int CRtspPlayer::Start(const tRtspClientParam& p) {
  QWTHREAD::CZRDAutoLock lock(&lock_);
  if (state_ != kCreated || stopping_) return 0;
  key_text_ = TextOf(p.key);
  // A 16-character key is spoken twice over by the peer.
  if (key_text_.GetLength() == 16) key_text_ = key_text_ + key_text_;
  state_callback_ = p.state_callback;
  message_callback_ = p.message_callback;
  user_data_ = p.user_data;
  user_value_ = p.user_value;
  auto_play_ = p.auto_play;
  receive_media_ = p.receive_media;
  user_ = TextOf(p.user);
  password_ = TextOf(p.password);
  track_mask_ = p.track_mask;
  receive_timeout_ms_ = p.receive_timeout_ms;
  // Whole seconds, rounded down: 2500 ms gives 2, and 900 ms gives 0.
  receive_timeout_s_ = p.receive_timeout_ms / 1000;
  remote_ip_ = TextOf(p.remote_ip);
  remote_port_ = p.remote_port;
  clock_start_ = TextOf(p.clock_start);

  client_.Builder().user_agent_ = MakeUserAgent(p.product, p.version);
  idle_seconds_ = 0;
  // GetStepWait counts from window_tick_, so starting at the present time puts the first
  // statistics duty one full window ahead.
  start_tick_ = window_tick_ = platform::now_ms();
  const CString dump = TextOf(p.dump_folder);
  // The dump folder switches on both the session log and the per-track dumps; without it the log
  // is disabled.
  if (!dump.IsEmpty()) {
    log_.Init(2, "rtsp_session", dump.GetString(), 6, 0, 60);
    queues_.SetLog(&LogSinkOf, &log_);
    static const char* const kNames[3] = {"audio", "video", "meta"};
    for (int kind = 0; kind < 3; ++kind) dump_[kind].Enable(dump.GetString(), kNames[kind], 1, p.dump_seconds);
  } else {
    log_.SetEnabled(false);
  }

  if (p.mode == 0) {
    url_ = TextOf(p.url);
    // The loop has to be running before the connect message is queued for it.
    if (!CNetManager::Start()) return 0;
    return QueueMsg(kMsgConnect, p.auto_play, session_);
  }
  if (p.mode == 1) return TakeOverSocket(p.protocol_info);
  return 0;
}

// Mode 1: goes on with a socket that is already connected. Until Attach succeeds this method owns
// the socket and closes it on failure; afterwards io_socket_ owns it, and the later error returns
// leave the closing to Stop.
int CRtspPlayer::TakeOverSocket(const WSAPROTOCOL_INFOA* info) {
  rtsp_client::tHandedOverSocket handed;
  if (!rtsp_client::TakeHandedOverSocket(info, &handed)) {
    log_.Log(5, "[CRtspPlayer::Start] not a connected stream socket\r\n");
    return 0;
  }
  if (!CNetManager::Start()) {
    closesocket(handed.socket);
    return 0;
  }
  std::printf("remote address: %s:%d\n", handed.peer_address.GetString(), handed.peer_port);
  SOCKET s = handed.socket;
  {
    QWTHREAD::CZRDAutoLock lock(&socket_lock_);
    if (!io_socket_.Attach(this, s, 0)) {
      closesocket(s);
      return 0;
    }
  }
  // The request URL names the server the socket is connected to.
  url_.Format("rtsp://%s/axis-media/media.amp", handed.peer_address.GetString());
  state_ = kConnected;
  if (!client_.StartSession(url_, QWRTSP::RTPonRTSP)) {
    log_.Log(5, "[CRtspPlayer::Start] Fail to run StartSession\r\n");
    return 0;
  }
  if (!PostReceive()) {
    log_.Log(5, "[CRtspPlayer::Start] Fail to rcv\r\n");
    return 0;
  }
  return 1;
}

int CRtspPlayer::QueueMsg(int id, int argument, int session) {
  // Widening through intptr_t keeps the sign, so -1 comes out as -1 when OnMsg narrows it again.
  return PostMsg(id, static_cast<DWORD>(session), static_cast<ULONG_PTR>(static_cast<intptr_t>(argument))) ? 1 : 0;
}

int CRtspPlayer::Stop() {
  QWTHREAD::CZRDAutoLock stop(&stop_lock_);
  // Raised before anything is taken down: from here on OnMsg, OnPacket and OnStepDone do no more
  // session work while the steps below run.
  stopping_ = true;
  QueueMsg(kMsgClose, 0, session_);
  // Messages still queued under the old number no longer match and are dropped by OnMsg.
  ++session_;
  // The player leaves the loop without the player lock: a call of it in
  // progress, which takes that lock to queue frames, ends first. The hold
  // on the loop's port goes only after the socket is closed, so the loop
  // releases the contexts of the operations the close aborts.
  CNetManager::Stop();
  CloseSocketInOrder();
  StopAndDrain();
  // Flushed only after the drain, so frames queued by a call that was still running are removed
  // too.
  FlushQueues();
  if (state_ != kClosed) state_ = kClosed;
  return 1;
}

// The immediate close, used after a failure, when there are no last messages worth waiting for.
void CRtspPlayer::CloseSocket() {
  QWTHREAD::CZRDAutoLock lock(&socket_lock_);
  io_socket_.Close();
}

void CRtspPlayer::CloseSocketInOrder() {
  // The last messages (a relay channel's leave, sent right before the
  // stop) must reach the server: a client gone at once answers the
  // server's next packets with a reset, and a server may learn of the
  // reset before it reads what came ahead of it.
  QWTHREAD::CZRDAutoLock lock(&socket_lock_);
  io_socket_.CloseInOrder(kCloseWaitMs);
}

// A result of 1 means the command was queued or had nothing to do, not that the server agreed to
// it; the server's answer comes later on the loop. Stop is the exception and does its work before
// returning.
int CRtspPlayer::Command(int command, int argument) {
  switch (command) {
    case 0: {
      next_report_tick_ = platform::now_ms() + kReportIntervalMs;
      const int state = state_;
      if (state == kPlaying) return 1;
      // Play is accepted only in kReady; in states such as kConnected or kNeedAuth the result is
      // 0.
      if (state == kReady) return QueueMsg(kMsgPlay, argument, session_);
      return 0;
    }
    case 1: {
      const int state = state_;
      if (state == kCreated) return 0;
      if (state == kPlaying) return QueueMsg(kMsgPause, 0, session_);
      return 1;
    }
    case 2:
      return Stop();
    case 3:
      // Frames already queued belong to the old position and must not be handed out after the
      // seek.
      FlushQueues();
      return QueueMsg(kMsgSeek, argument, session_);
    case 4:
      FlushQueues();
      return 1;
    default:
      return 0;
  }
}

// The message carries no text: the credentials wait in the late_ fields, and if two calls come
// before the loop gets to them, the later pair wins.
void CRtspPlayer::SetAuthInfo(const char* user, const char* password) {
  {
    QWTHREAD::CZRDAutoLock lock(&lock_);
    late_user_ = TextOf(user);
    late_password_ = TextOf(password);
  }
  // The protocol engine belongs to the loop's thread: the resend runs there.
  QueueMsg(kMsgAuthInfo, 0, session_);
}

int CRtspPlayer::OnMsg(DWORD session, ULONG_PTR argument, int id) {
  const int arg = static_cast<int>(static_cast<intptr_t>(argument));
  // Handled ahead of the session test, since Stop has set stopping_ and may already have raised
  // session_ by the time this message is read.
  if (id == kMsgClose) {
    CloseSocketInOrder();
    return 1;
  }
  // A message queued under session 3 is ignored once Stop has moved the number to 4.
  if (static_cast<int>(session) != session_ || stopping_) return 1;
  int ok = 1;
  switch (id) {
    // Connect and PlayAt report their own failures and return directly; the other cases leave
    // theirs in ok for the shared check at the end.
    case kMsgConnect: Connect(); return 1;
    case kMsgPause:
      ok = client_.PauseOrResume(false);
      if (ok) state_ = kReady;
      break;
    case kMsgPlay:
      if (state_ == kClosed) return 1;
      PlayAt(arg);
      return 1;
    case kMsgTeardown:
      ok = client_.Teardown();
      if (ok) state_ = kCreated;
      break;
    case kMsgSeek:
      ok = client_.Play(static_cast<double>(arg), 0, 0);
      // Stays until the server's answer arrives and OnPlayAnswered sets kPlaying.
      if (ok) state_ = kSeeking;
      break;
    case kMsgAuthInfo: {
      CString user, password;
      {
        // The pair is copied and wiped under the lock, which is released before anything is sent.
        // Credentials that arrive in a state other than kNeedAuth are thereby discarded.
        QWTHREAD::CZRDAutoLock lock(&lock_);
        user = late_user_;
        password = late_password_;
        late_user_.Empty();
        late_password_.Empty();
      }
      if (state_ == kNeedAuth) {
        state_ = kConnected;
        ok = client_.ResendWithBasic(user, password);
      }
      break;
    }
    default: return 1;
  }
  if (!ok) {
    log_.Log(5, "[CRtspPlayer::OnMsg] Fail to Play\r\n");
    NotifyClosed();
  }
  return 1;
}

void CRtspPlayer::PlayAt(int argument) {
  // The argument is in milliseconds and is cut to whole seconds: 2500 gives 2.0. The value -1 is a
  // marker and must be tested before the unsigned cast, which would turn it into 4294967.
  const double start = argument == -1 ? -1.0 : static_cast<double>(static_cast<unsigned>(argument) / 1000u);
  const QWRTSP::CSDP& sdp = client_.Sdp();
  int ok;
  if (sdp.clock_range_) {
    CString range;
    // With clock times the start comes from clock_start_, not from the argument; if that is empty,
    // an empty range is passed on.
    if (!clock_start_.IsEmpty()) range.Format("%s-%s", clock_start_.GetString(), clock_end_.GetString());
    ok = client_.PlayClock(range, scale_);
  } else {
    ok = client_.Play(start, sdp.npt_end_, scale_);
  }
  if (!ok) {
    log_.Log(5, "[CRtspPlayer::OnMsg] Fail to Play\r\n");
    NotifyClosed();
  }
}

void CRtspPlayer::Connect() {
  log_.Log(5, "[CRtspPlayer::OnMsg] RtspURL %s, remoteIP %s, remotePort %d\r\n",
           MaskUrlCredentials(url_).GetString(), remote_ip_.GetString(), remote_port_);
  CString host = remote_ip_;
  int port = remote_port_;
  // The separate address is used only when both host and port are given; otherwise the URL
  // supplies the host.
  if (host.IsEmpty() || port == 0) {
    host = QWRTSP::GetUrlHost(url_);
    // Drops the credentials before the host. Searching from the right copes with an @ inside a
    // password: u:p@q@cam gives cam.
    const int at = host.ReverseFind('@');
    if (at >= 0) host = host.Mid(at + 1);
    QWRTSP::GetUrlPort(url_, port);
  }
  if (io_socket_.GetSocket() != INVALID_SOCKET) return NotifyClosed();
  netengine::CTCPSocket tcp;
  if (!tcp.Create() || !tcp.SetOptions(kSendTimeoutMs, receive_timeout_ms_.load()) ||
      tcp.Connect(port, host.GetString()) != 0) {
    // Read before NotifyClosed, because closing a socket can overwrite the error that the callback
    // is to receive.
    last_sys_error_ = WSAGetLastError();
    return NotifyClosed();
  }
  // The socket leaves tcp here, so it must be closed by hand if Attach fails.
  SOCKET s = tcp.Detach();
  {
    QWTHREAD::CZRDAutoLock lock(&socket_lock_);
    if (!io_socket_.Attach(this, s, 0)) {
      closesocket(s);
      return NotifyClosed();
    }
  }
  state_ = kConnected;
  if (!client_.StartSession(url_, QWRTSP::RTPonRTSP)) {
    log_.Log(5, "[CRtspPlayer::OnMsg] Fail to run StartSession\r\n");
    return NotifyClosed();
  }
  if (!PostReceive()) {
    log_.Log(5, "[CRtspPlayer::OnMsg] Fail to rcv\r\n");
    return NotifyClosed();
  }
}

// The common end for failures on the loop. The state changes before the socket closes, so
// operations aborted by the close find kClosed in OnPacket and are just released. The callback
// runs at most once, however many failures follow.
void CRtspPlayer::NotifyClosed() {
  state_ = kClosed;
  CloseSocket();
  if (close_notified_) return;
  close_notified_ = true;
  if (state_callback_) state_callback_(user_data_, user_value_, 1, last_error_, last_sys_error_);
}

// Takes over the finished context, if one is given, and reuses it when it can be recycled.
// Whatever fails, the context is released here, so the caller must not touch it after the call.
// Returns 1 when a receive is pending.
int CRtspPlayer::PostReceive(netengine::tagOverlapedCtx* done) {
  netengine::tagOverlapedCtx* ctx = done;
  if (ctx && !netengine::RecycleReceiveContext(ctx)) {
    netengine::OLMan().Release(ctx);
    ctx = nullptr;
  }
  if (!ctx) ctx = netengine::MakeSendContext(nullptr, 0, 0, 0);
  int r;
  {
    QWTHREAD::CZRDAutoLock lock(&socket_lock_);
    // A closed socket is given the same nonzero result as a failed receive, so one path releases
    // the context for both.
    r = io_socket_.GetSocket() == INVALID_SOCKET ? -1 : io_socket_.IocpRecv(ctx);
  }
  if (r != 0) {
    netengine::OLMan().Release(ctx);
    return 0;
  }
  return 1;
}

// Owns ctx: each path either releases it or passes it to PostReceive. Only a finished receive
// posts another one; a finished send does not, which keeps the receives from piling up.
void CRtspPlayer::OnPacket(netengine::tagOverlapedCtx* ctx) {
  if (stopping_ || state_ == kClosed) {
    netengine::OLMan().Release(ctx);
    return;
  }
  const bool was_receive = ctx->kind == netengine::kCtxRecv;
  const int ok = client_.OnIOEvent(ctx);
  bytes_completed_ = client_.BytesSent();
  if (!ok) {
    netengine::OLMan().Release(ctx);
    log_.Log(5, "[CRtspPlayer::OnPacket] Fail to rcv process\r\n");
    return NotifyClosed();
  }
  if (!was_receive || state_ == kClosed) {
    netengine::OLMan().Release(ctx);
    return;
  }
  // The received bytes are consumed: the buffer takes the next receive.
  if (!PostReceive(ctx)) {
    log_.Log(5, "[CRtspPlayer::OnPacket] Fail to rcv\r\n");
    NotifyClosed();
  }
}

// The bytes are copied into one pool block, so length must not exceed kMemObjSize. Send cuts its
// text to that size, and SendAppMessage builds its frame in a buffer of that size.
int CRtspPlayer::SendBytes(const uint8_t* bytes, int length, DWORD tag) {
  netengine::tMemObj* mem = netengine::MemPool().Alloc();
  std::memcpy(mem->data, bytes, static_cast<std::size_t>(length));
  mem->len = static_cast<uint32_t>(length);
  netengine::tagOverlapedCtx* ctx = netengine::MakeSendContext(mem, tag, 0, 0);
  // Gives up this method's hold on the block; the context carries it through the send.
  netengine::MemPool().Release(mem);
  QWTHREAD::CZRDAutoLock lock(&socket_lock_);
  // Nonzero is success here, the reverse of IocpRecv in PostReceive, where 0 is.
  return io_socket_.IocpSend(ctx);
}

int CRtspPlayer::Send(const CString& request, int /*context_value*/, int& pending) {
  log_.Log(5, "[CRtspPlayer::Send] \r\n");
  const auto* text = reinterpret_cast<const uint8_t*>(request.GetString());
  const int total = request.GetLength();
  // A request of two and a half blocks goes out as three pieces, and pending grows by one for each
  // piece queued.
  for (int offset = 0; offset < total; offset += netengine::kMemObjSize) {
    const int piece = std::min(netengine::kMemObjSize, total - offset);
    if (!SendBytes(text + offset, piece, CRTSPClient::kRequestSendTag)) {
      log_.Log(5, "[CRtspPlayer::Send] Fail! IocpSend \r\n");
      return 0;
    }
    ++pending;
  }
  log_.Log(5, "[CRtspPlayer::Send] Success IocpSend \r\n");
  return 1;
}

int CRtspPlayer::SendAppMessage(int length, const void* data) {
  if (length < 0 || length > kMaxAppMessage || (length > 0 && data == nullptr)) return 0;
  uint8_t frame[netengine::kMemObjSize];
  const int n = QWRTSP::BuildInterleavedApp(frame, sizeof frame, 1, static_cast<const uint8_t*>(data), length);
  if (n <= 0 || stopping_ || state_ == kClosed) return 0;
  // Tag 0 instead of kRequestSendTag keeps this send distinguishable from a piece of a request.
  return SendBytes(frame, n, 0);
}

void CRtspPlayer::OnStepDone() {
  if (!stopping_) ProcessPerSec();
}

DWORD CRtspPlayer::GetStepWait() {
  // The loop sleeps until the next duty of ProcessPerSec: the statistics
  // window (every second, which also counts the idle seconds of a silent
  // stream), and while playing the timed receiver reports and keep-alive.
  if (stopping_) return INFINITE;  // Stop takes the player out of the loop
  // The earliest duty wins. With a window due at 11000, a report due at 10400 and the clock at
  // 10100, the loop waits 300 ms. A report or keep-alive time of 0 means none is scheduled.
  uint64_t due = window_tick_ + kStatsWindowMs;
  if (state_ == kPlaying) {
    const uint64_t report = next_report_tick_;
    if (report != 0) due = std::min(due, report);
    const uint64_t keep_alive = client_.NextKeepAlive();
    if (keep_alive != 0) due = std::min(due, keep_alive);
  }
  const uint64_t now = platform::now_ms();
  // The comparison comes first because the unsigned difference would wrap to a huge wait for a
  // duty already overdue.
  return due <= now ? 0 : static_cast<DWORD>(due - now);
}

void CRtspPlayer::OnRtspAuthBasic(const CString& /*realm*/) {
  // With neither name nor password the session stays open in kNeedAuth until SetAuthInfo supplies
  // them; either one alone is enough to try.
  if (user_.IsEmpty() && password_.IsEmpty()) {
    state_ = kNeedAuth;
    return;
  }
  client_.ResendWithBasic(user_, password_);
}

void CRtspPlayer::OnRtspAuthDigest(const CString& realm, const CString& nonce) {
  if (user_.IsEmpty() && password_.IsEmpty()) {
    state_ = kNeedAuth;
    return;
  }
  client_.ResendWithDigest(url_, user_, password_, realm, nonce);
}

void CRtspPlayer::OnRtspPlay(const CString& /*clock_start*/, const CString& /*clock_end*/, double /*scale*/) {
  OnPlayAnswered();
}

void CRtspPlayer::OnRtspPlay(double /*npt_start*/, double /*npt_end*/, double /*scale*/) { OnPlayAnswered(); }

// Both forms of the PLAY answer end here. The range and scale handed over are not used; the timing
// comes from the engine's parser, which still holds this answer.
void CRtspPlayer::OnPlayAnswered() {
  const QWRTSP::CRtspResHeadParser& parser = client_.Parser();
  const QWRTSP::CSDP& sdp = client_.Sdp();
  const QWRTSP::tPlayInfo& info = parser.play_info_;
  {
    QWTHREAD::CZRDAutoLock lock(&lock_);
    // The flag is true for a stream with clock times or a known npt end, and false for an
    // open-ended one.
    queues_.SetPlayReference(info, sdp.clock_range_ != 0 || sdp.npt_end_ > 0);
    std::snprintf(date_, sizeof date_, "%s", parser.date_.GetString());
  }
  // Seconds to milliseconds: 12.5 becomes 12500.
  play_npt_start_ms_ = QWRTSP::RealToInt(info.npt_start * 1000);
  play_rtptime_audio_ = info.entries[0].rtptime;
  play_rtptime_video_ = info.entries[1].rtptime;
  idle_seconds_ = 0;
  // Set last, so a thread that sees kPlaying finds the play reference already in the queues.
  state_ = kPlaying;
}
