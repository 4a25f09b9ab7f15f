// The response side of the protocol engine: each answer is matched to its
// request by CSeq and moves the session one step on.
#include "common/encoding.h"
#include "platform/core/clock.h"
#include "streaming/client/log_mask.h"
#include "streaming/client/rtsp_client.h"
#include "streaming/rtsp/rtsp_text.h"

namespace {

bool IsMethod(const CString& method, const char* name) { return method.CompareNoCase(name) == 0; }

// 2xx (and the odd 1xx) go on; everything from 300 on is a refusal.
bool IsRefusal(int status) { return status >= 300; }

}  // namespace

// False tells the caller that the session cannot go on; true covers answers that were merely
// skipped. The handlers usually send the next request themselves, so the answers drive the chain
// OPTIONS, DESCRIBE, then one SETUP per track.
bool CRTSPClient::OnProcessRTSP() {
  Log(5, "[CRTSPClient::OnProcessRTSP] \r\n");
  if (!parser_.ParseResponse()) {
    // A server that cannot answer GET_PARAMETER sensibly gets no more of
    // them; the session goes on.
    for (auto it = outstanding_.begin(); it != outstanding_.end(); ++it) {
      // Without a parsed header there is no CSeq to match, so the first outstanding GET_PARAMETER
      // is taken as the one answered. The erase invalidates the iterator, which is harmless
      // because the loop is left at once.
      if (IsMethod(it->second.method, "GET_PARAMETER")) {
        outstanding_.erase(it);
        keep_alive_ = 0;
        return true;
      }
    }
    Log(3, "[CRTSPClient::OnProcessRTSP] (Req:%s)Fail to parse header\r\n", req_.method_.GetString());
    return false;
  }
  const auto found = outstanding_.find(parser_.cseq_);
  if (found == outstanding_.end()) {
    Log(3, "[CRTSPClient::OnProcessRTSP] No request with CSeq=%d, answer ignored\r\n", parser_.cseq_);
    return true;
  }
  // Copied before the erase destroys the map entry; the handlers read the request's method,
  // channel and counter from current_.
  current_ = found->second;
  outstanding_.erase(found);
  const CString& method = current_.method;
  const int status = parser_.status_code_;
  Log(5, "[CRTSPClient::OnProcessRTSP] Process Cmd=%s\r\n", method.GetString());
  owner_->SetRtspStatus(status);

  in_response_ = true;
  bool ok = true;
  if (IsMethod(method, "OPTIONS")) ok = OnOptionsAnswer(status);
  else if (IsMethod(method, "GET_PARAMETER")) {
    // Only 405 switches the keep-alive off. Whatever the status, ok stays true, so a failed
    // keep-alive does not end the session.
    if (status == 405) keep_alive_ = 0;
  } else if (IsMethod(method, "DESCRIBE")) ok = OnDescribeAnswer(status);
  else if (IsMethod(method, "ANNOUNCE")) ok = OnAnnounceAnswer(status);
  else if (IsMethod(method, "SETUP")) ok = OnSetupAnswer(status);
  else if (IsMethod(method, "PLAY")) ok = OnPlayAnswer(status);
  else if (IsMethod(method, "PAUSE")) owner_->OnRtspPause();
  else if (IsMethod(method, "TEARDOWN")) owner_->OnRtspTeardown();
  in_response_ = false;
  return ok;
}

// The result is always false, so a handler can record the refusal and return it in one statement.
bool CRTSPClient::Refuse(int status, const char* method) {
  Log(3, "[CRTSPClient::OnProcessRTSP] (Req:%s) refused with status %d\r\n", method, status);
  owner_->SetErrorCode(status);
  error_set_ = true;
  return false;
}

// Returns 1 when the challenge went to the owner, which either resends at once or waits for
// credentials, and 0 when the caller must refuse. auth_tried_ is cleared by each step that
// succeeds, so a later request may be challenged afresh.
int CRTSPClient::OnAuthChallenge() {
  // Credentials the server refused once are not tried again.
  if (auth_tried_) return 0;
  auth_tried_ = 1;
  if (!parser_.digest_challenge_.IsEmpty()) {
    QWRTSP::ParseDigestChallenge(parser_.digest_challenge_, digest_challenge_);
    // A digest is computed from both realm and nonce, so a challenge lacking either cannot be
    // answered.
    if (digest_challenge_.realm.IsEmpty() || digest_challenge_.nonce.IsEmpty()) return 0;
    owner_->OnRtspAuthDigest(digest_challenge_.realm, digest_challenge_.nonce);
    return 1;
  }
  if (!parser_.basic_challenge_.IsEmpty()) {
    CString realm(zelbase::get_token_value(parser_.basic_challenge_.str(), "realm=", '\r'));
    // The realm is quoted in the header: "cam" with its quotes becomes plain cam.
    realm.Remove('"');
    if (realm.IsEmpty()) return 0;
    owner_->OnRtspAuthBasic(realm);
    return 1;
  }
  return 0;
}

// Apart from 401, the status is not examined: OPTIONS only tells whether GET_PARAMETER can serve
// as keep-alive, and DESCRIBE follows in any case.
bool CRTSPClient::OnOptionsAnswer(int status) {
  if (status == 401) return OnAuthChallenge() ? true : Refuse(401, "OPTIONS");
  if (QWRTSP::FindNoCase(parser_.public_, "GET_PARAMETER") >= 0) keep_alive_ = 1;
  auth_tried_ = 0;
  return Send(req_.MakeDescribe(), tPending{}) != 0;
}

bool CRTSPClient::OnDescribeAnswer(int status) {
  if (status == 401) return OnAuthChallenge() ? true : Refuse(401, "DESCRIBE");
  if (IsRefusal(status)) return Refuse(status, "DESCRIBE");
  auth_tried_ = 0;
  if (!sdp_.Parse(body_)) {
    Log(5, "[CRTSPClient::OnProcessRTSP] Invalid SDP (Req:%s)\r\n%s", current_.method.GetString(),
        MaskSdpSecrets(body_).GetString());
    return false;
  }
  // A stream without a range counts as live. With npt, 0 to 0 is live and 0 to 120 is a recording;
  // with clock times, both ends must be empty.
  live_ = sdp_.clock_range_ ? (sdp_.clock_start_.IsEmpty() && sdp_.clock_end_.IsEmpty())
                            : (sdp_.npt_start_ == 0 && sdp_.npt_end_ == 0);
  parser_.AttachSdp(&sdp_);
  // The owner's choice of tracks must be known before the first SETUP, which tests it: bit 1 is
  // audio, 2 video, 4 metadata.
  track_mask_ = owner_->OnRtspDescribe();
  return SendFirstSetup(true) != 0;
}

bool CRTSPClient::OnAnnounceAnswer(int status) {
  if (status == 401) return OnAuthChallenge() ? true : Refuse(401, "ANNOUNCE");
  if (status != 200) return Refuse(status, "ANNOUNCE");
  auth_tried_ = 0;
  return SendFirstSetup(false) != 0;
}

// Picks the track that opens the SETUP chain: audio on channels 0-1, else video on 2-3. With mask
// 2 and both tracks described, audio is passed over. Returning 0 makes the calling handler fail.
int CRTSPClient::SendFirstSetup(bool use_mask) {
  const CString audio = sdp_.GetAudioControl();
  const CString video = sdp_.GetVideoControl();
  if ((!use_mask || (track_mask_ & 1)) && !audio.IsEmpty()) return SendSetup(audio, 0, 1, 1);
  if ((!use_mask || (track_mask_ & 2)) && !video.IsEmpty()) return SendSetup(video, 2, 3, 2);
  Log(3, "[CRTSPClient::OnProcessRTSP] No audio or video track to set up\r\n");
  return 0;
}

// The counter (1 audio, 2 video, 3 metadata) is kept twice: setup_counter_ tells SendNextSetup how
// far the chain has come, and the copy in the request lets OnSetupAnswer name the track answered.
int CRTSPClient::SendSetup(const CString& control, int first, int second, int counter) {
  setup_counter_ = counter;
  setup_control_ = control;
  tPending request;
  request.control = control;
  request.first = first;
  request.second = second;
  request.counter = counter;
  return Send(req_.MakeSetup(control, first, second, cast_), request);
}

// Sends at most one SETUP per answer, in the order audio, video, metadata. When none is left the
// owner is told, and 1 is returned because a finished chain is a success.
int CRTSPClient::SendNextSetup() {
  const CString video = sdp_.GetVideoControl();
  const CString meta = sdp_.GetMetadataControl();
  if (setup_counter_ == 1 && (track_mask_ & 2) && !video.IsEmpty()) {
    // A server may move audio from the requested 0-1 to 2-3. Video then asks for 0-1, as its usual
    // 2-3 would collide.
    const bool audio_took_two = sdp_.GetAudioChannel() == 2;
    return audio_took_two ? SendSetup(video, 0, 1, 2) : SendSetup(video, 2, 3, 2);
  }
  if (setup_counter_ < 3 && (track_mask_ & 4) && !meta.IsEmpty()) return SendSetup(meta, 4, 5, 3);
  owner_->OnRtspSetupComplete();
  return 1;
}

bool CRTSPClient::OnSetupAnswer(int status) {
  if (status == 401) return OnAuthChallenge() ? true : Refuse(401, "SETUP");
  if (IsRefusal(status)) return Refuse(status, "SETUP");
  auth_tried_ = 0;
  owner_->OnRtspSetup();
  // An answer without a session id keeps the one already held.
  if (!parser_.session_.IsEmpty()) req_.session_ = parser_.session_;

  static const char* const kNames[] = {"", "audio", "video", "metadata"};
  const char* name = kNames[current_.counter >= 1 && current_.counter <= 3 ? current_.counter : 0];
  // The channel asked for holds unless the server names its own.
  sdp_.SetInterleavedChannel(name, current_.first);
  int pos = 0;
  CString first = QWRTSP::TokenizeText(parser_.transport_, ";", pos);
  if (first.Trim().CompareNoCase("RTP/AVP/TCP") == 0) {
    // The dash among the delimiters leaves the first channel of the pair: interleaved=2-3 gives 2.
    // This must be stored before SendNextSetup, which looks at the audio channel.
    const CString channel = QWRTSP::GetParamValue(parser_.transport_, "interleaved=", "-;");
    if (!channel.IsEmpty()) sdp_.SetInterleavedChannel(name, QWRTSP::TextToInt(channel));
  }
  return SendNextSetup() != 0;
}

bool CRTSPClient::OnPlayAnswer(int status) {
  interleaved_allowed_ = 1;
  if (status == 401) return OnAuthChallenge() ? true : Refuse(401, "PLAY");
  if (IsRefusal(status)) return Refuse(status, "PLAY");
  auth_tried_ = 0;
  // An answer without a scale means normal speed, 1.0.
  const double scale = parser_.scale_.IsEmpty() ? 1.0 : QWRTSP::TextToReal(parser_.scale_);
  // The form of the range follows the SDP, and the argument types select the matching OnRtspPlay
  // overload.
  if (sdp_.clock_range_) {
    CString start, end;
    QWRTSP::ParseClockRange(parser_.range_, start, end);
    owner_->OnRtspPlay(start, end, scale);
  } else {
    double start = 0, end = 0;
    QWRTSP::ParseNptRange(parser_.range_, start, end);
    owner_->OnRtspPlay(start, end, scale);
  }
  next_keep_alive_ = platform::now_ms() + kKeepAliveMs;
  return true;
}
