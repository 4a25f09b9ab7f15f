#include "streaming/client/rtsp_client.h"

#include <cstdarg>
#include <cstdio>

#include "platform/core/clock.h"
#include "platform/core/fatal.h"
#include "streaming/client/log_mask.h"
#include "streaming/rtsp/rtsp_text.h"

CRTSPClient::CRTSPClient(CRTSPClientCallback* owner) : owner_(owner) {
  if (owner_ == nullptr) platform::fatal_invariant("CRTSPClient: no owner");
}

void CRTSPClient::Log(int level, const char* format, ...) {
  CQWLog* log = owner_->GetLog();
  if (log == nullptr) return;
  va_list args;
  va_start(args, format);
  log->LogV(level, format, args);
  va_end(args);
}

int CRTSPClient::SendRequest(const CString& text) {
  // Authorization values never reach the log.
  Log(5, "[CRTSPClient::SendRequest] Send Len=%d\r\n%s", text.GetLength(),
      MaskUrlCredentials(QWRTSP::MaskCredentials(text)).GetString());
  owner_->SetRtspStatus(1);
  return owner_->Send(text, 0, pending_sends_);
}

int CRTSPClient::Send(const CString& text, const tPending& request) {
  tPending sent = request;
  sent.method = req_.method_;
  sent.sent_ms = platform::now_ms();
  const int32_t cseq = req_.cseq_;
  outstanding_[cseq] = sent;
  current_sent_ = sent;
  const int ok = SendRequest(text);
  if (!ok) outstanding_.erase(cseq);
  return ok;
}

int CRTSPClient::StartSession(const CString& url, QWRTSP::tCastType cast) {
  Log(5, "[CRTSPClient::StartSession] url=%s, type=%d\r\n", MaskUrlCredentials(url).GetString(), cast);
  if (!req_.url_.IsEmpty()) {
    Log(3, "[CRTSPClient::StartSession] Already session is running so return FALSE.\r\n");
    return 0;
  }
  req_.url_ = url;
  cast_ = cast;
  interleaved_allowed_ = 0;
  return Send(req_.MakeOptions(), tPending{});
}

int CRTSPClient::StartAnnounceSession(const CString& url, const CString& sdp, QWRTSP::tCastType cast) {
  Log(5, "[CRTSPClient::StartAnnounceSession] url=%s, type=%d\r\n", MaskUrlCredentials(url).GetString(), cast);
  if (!req_.url_.IsEmpty()) {
    Log(3, "[CRTSPClient::StartAnnounceSession] Already session is running so return FALSE.\r\n");
    return 0;
  }
  if (!sdp_.Parse(sdp)) {
    Log(5, "[CRTSPClient::StartAnnounceSession] Invalid SDP\r\n%s", MaskSdpSecrets(sdp).GetString());
    return 0;
  }
  req_.url_ = url;
  cast_ = cast;
  announce_ = 1;
  interleaved_allowed_ = 0;
  return Send(req_.MakeAnnounce(sdp), tPending{});
}

int CRTSPClient::Play(double npt_start, double npt_end, double scale) {
  tPending request;
  request.scale = scale;
  if (live_ && !sdp_.clock_range_) {
    // A live stream is played once, from its beginning.
    if (live_played_) return 1;
    live_played_ = 1;
    npt_start = 0;
    npt_end = 0;
  }
  npt_start_ = request.npt_start = npt_start;
  npt_end_ = request.npt_end = npt_end;
  scale_ = scale;
  return Send(req_.MakePlay(npt_start, npt_end, scale), request);
}

int CRTSPClient::PlayClock(const CString& clock_range, double scale) {
  if (live_) {
    if (live_played_) return 1;
    live_played_ = 1;
  }
  tPending request;
  request.clock = true;
  request.clock_range = clock_range_ = clock_range;
  request.scale = scale_ = scale;
  return Send(req_.MakePlayClock(clock_range, scale), request);
}

int CRTSPClient::PauseOrResume(bool resume) {
  if (live_ && !sdp_.clock_range_) return 1;
  if (resume) {
    tPending request;
    request.npt_start = -1;
    return Send(req_.MakePlay(-1, 0, 0), request);
  }
  return Send(req_.MakePause(), tPending{});
}

int CRTSPClient::Teardown() {
  if (live_) return 1;
  const CString text = req_.MakeTeardown();
  interleaved_allowed_ = 0;
  return Send(text, tPending{});
}

int CRTSPClient::ResendWithBasic(const CString& user, const CString& password) {
  req_.SetBasicAuth(user, password);
  return ResendPending();
}

int CRTSPClient::ResendWithDigest(const CString& uri, const CString& user, const CString& password,
                                  const CString& realm, const CString& nonce) {
  // The full challenge carries opaque and qop, which the answer must echo.
  QWRTSP::tDigestChallenge challenge = digest_challenge_;
  if (challenge.realm != realm || challenge.nonce != nonce) {
    challenge = QWRTSP::tDigestChallenge{};
    challenge.realm = realm;
    challenge.nonce = nonce;
  }
  const tPending& pending = in_response_ ? current_ : current_sent_;
  req_.SetDigestAuth(user, password, challenge, pending.method, uri);
  return ResendPending();
}

int CRTSPClient::ResendPending() {
  // Inside the answer handling the refused request is the one answered;
  // from outside (credentials given later) it is the last one sent.
  const tPending request = in_response_ ? current_ : current_sent_;
  return SendAgain(request);
}

int CRTSPClient::SendAgain(const tPending& r) {
  const CString& m = r.method;
  if (m.CompareNoCase("OPTIONS") == 0) return Send(req_.MakeOptions(), r);
  if (m.CompareNoCase("DESCRIBE") == 0) return Send(req_.MakeDescribe(), r);
  if (m.CompareNoCase("ANNOUNCE") == 0 && announce_) return Send(req_.MakeAnnounce(sdp_.sdp_text_), r);
  if (m.CompareNoCase("SETUP") == 0) return Send(req_.MakeSetup(r.control, r.first, r.second, cast_), r);
  if (m.CompareNoCase("PLAY") == 0) {
    if (r.clock) return Send(req_.MakePlayClock(r.clock_range, r.scale), r);
    return Send(req_.MakePlay(r.npt_start, r.npt_end, r.scale), r);
  }
  if (m.CompareNoCase("PAUSE") == 0) return Send(req_.MakePause(), r);
  if (m.CompareNoCase("TEARDOWN") == 0) return Send(req_.MakeTeardown(), r);
  if (m.CompareNoCase("GET_PARAMETER") == 0) return Send(req_.MakeGetParameter(), r);
  return 0;
}

bool CRTSPClient::AnswerOverdue(uint64_t now_ms, uint64_t limit_ms) const {
  // A server may ignore the keep-alive and still stream: only the requests
  // that move the session on must be answered.
  for (const auto& [cseq, request] : outstanding_) {
    if (request.method.CompareNoCase("GET_PARAMETER") == 0) continue;
    if (now_ms >= request.sent_ms && now_ms - request.sent_ms >= limit_ms) return true;
  }
  return false;
}

void CRTSPClient::OnTimer(uint64_t now_ms) {
  // Only a session whose PLAY was accepted is kept alive.
  if (!keep_alive_ || !interleaved_allowed_ || next_keep_alive_ == 0 || now_ms < next_keep_alive_) return;
  next_keep_alive_ = now_ms + kKeepAliveMs;
  Send(req_.MakeGetParameter(), tPending{});
}

int CRTSPClient::OnIOEvent(const netengine::tagOverlapedCtx* ctx) {
  if (ctx->protocol == netengine::kProtoUdp) return 1;
  bytes_transferred_ += ctx->bytes;
  if (ctx->kind == netengine::kCtxSend) {
    if (ctx->error == 0 && ctx->bytes == ctx->total) {
      bytes_sent_ += ctx->bytes;
      if (ctx->user_tag == kRequestSendTag) --pending_sends_;
      return 1;
    }
    owner_->SetSysError(static_cast<int>(ctx->error));
    owner_->SetErrorCode(kErrSendIncomplete);
    Log(5, "[CRTSPClient::OnIOEvent] SEC_Network_Sending_is_not_completed_RTSP\r\n");
    Log(5, "[CRTSPClient::OnIOEvent] Return disconnect\r\n");
    return 0;
  }
  if (ctx->kind != netengine::kCtxRecv) {
    owner_->SetErrorCode(kErrUnknownCompletion);
    platform::fatal_invariant("CRTSPClient::OnIOEvent: unknown completion");
  }
  if (ctx->error != 0 || ctx->bytes == 0) {
    if (ctx->error != 0) {
      owner_->SetSysError(static_cast<int>(ctx->error));
      owner_->SetErrorCode(ctx->bytes ? kErrReceiveWithBytes : kErrReceiveNoBytes);
    }
    Log(5, "[CRTSPClient::OnIOEvent] OT_Read error\r\n");
    Log(5, "[CRTSPClient::OnIOEvent] Return disconnect\r\n");
    return 0;
  }
  if (ctx->mem[0] == nullptr || ctx->bytes > netengine::kMemObjSize) {
    platform::fatal_invariant("CRTSPClient::OnIOEvent: receive without its buffer");
  }
  return OnReceived(ctx->mem[0]->data, static_cast<int>(ctx->bytes));
}

int CRTSPClient::OnReceived(const uint8_t* data, int length) {
  bytes_received_ += length;
  error_set_ = false;
  // Frames are always cut out of the stream, also before the PLAY answer
  // (they are then skipped), so bytes right after a message head in the
  // same read are never lost.
  if (OnReceive(data, length, true)) return 1;
  if (!error_set_) owner_->SetErrorCode(IsGarbage() ? kErrNotRtsp : kErrAssembler);
  Log(3, "[CRTSPClient::OnIOEvent] %s\r\n", QWRTSP::AssemblerErrorText(LastError()));
  return 0;
}

bool CRTSPClient::OnRcvRtspHeader(const CString& head, int& content_length) {
  Log(5, "[CRTSPClient::OnRcvRtspHeader] Rcv len=%d\r\n%s", head.GetLength(), head.GetString());
  body_.Empty();
  content_length = 0;
  switch (parser_.ParseHead(head)) {
    case QWRTSP::kHeadNoBody:
      return OnProcessRTSP();
    case QWRTSP::kHeadWithBody:
      // A length above the assembler's buffer is refused there.
      content_length = parser_.content_length_;
      Log(5, "[CRTSPClient::OnRcvRtspHeader] This rcvs header and will rcv conetent with %d len\r\n",
          content_length);
      return true;
    case QWRTSP::kHeadNegativeLength:
      Log(3, "[CRTSPClient::OnRcvRtspHeader] Content Length is invalid!\r\n");
      return false;
    default:
      Log(3, "[CRTSPClient::OnRcvRtspHeader] The rcved header is invalid!\r\n");
      return false;
  }
}

bool CRTSPClient::OnRcvRtspcontent(const uint8_t* body, int length) {
  if (length != parser_.content_length_) platform::fatal_invariant("CRTSPClient: body length mismatch");
  body_ = CString(reinterpret_cast<const char*>(body), length);
  Log(5, "[CRTSPClient::OnRcvRtspcontent] Rcv len=%d\r\n%s", length, MaskSdpSecrets(body_).GetString());
  return OnProcessRTSP();
}

bool CRTSPClient::OnRcvInterleaved(int channel, const uint8_t* payload, int length) {
  // Frames before the PLAY answer are not the session's yet.
  if (!interleaved_allowed_) return true;
  OnTimer(platform::now_ms());
  owner_->OnInterleaved(channel, payload, length);
  return true;
}
