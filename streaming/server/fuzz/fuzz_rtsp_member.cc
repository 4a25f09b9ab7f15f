// The server's RTSP protocol engine over arbitrary connection bytes, fed in
// pieces whose sizes come from the input. A session that answers every
// DESCRIBE and ANNOUNCE with a two-track description lets the bytes reach
// SETUP, PLAY and interleaved frames.
#include <cstddef>
#include <cstdint>

#include "streaming/server/rtsp_member.h"

namespace {

const char kSdp[] =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=x\r\nt=0 0\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n"
    "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:trackID=2\r\n";

class Session : public CRTSPMemberCallback {
 public:
  void SetErrorCode(int) override {}
  void SetSysError(int) override {}
  bool Send(const CString&) override { return true; }
  unsigned GetTrackInfo(int, int) override { return 1; }
  CQWLog* GetLog() override { return nullptr; }
  void OnInterleaved(int, const std::uint8_t*, int) override {}
  bool OnRtspSetup(tSetupTarget& t, int, const CString&) override {
    t.serverPort = 6970;
    return true;
  }
  bool OnRtspRecord() override { return true; }
  // As the server's session does, the description is given once the
  // request has been taken (its source answers later), not from within it.
  void OnRtspDescribe() override { pending = Pending::describe; }
  void OnRtspAnnounce() override { pending = Pending::announce; }
  void OnRtspPlay() override { member->SendResPlay(false, 1.0); }
  void OnRtspPlayAfterSend() override {}
  void OnRtspPause() override {}
  void OnRtspTeardown() override {}
  CRTSPMember* member = nullptr;
  enum class Pending { none, describe, announce } pending = Pending::none;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Session session;
  CRTSPMember member(&session);
  session.member = &member;
  const std::size_t piece = 1 + data[0] % 64;
  for (std::size_t at = 1; at < size; at += piece) {
    const std::size_t n = size - at < piece ? size - at : piece;
    if (!member.OnReceive(data + at, static_cast<int>(n))) break;
    if (session.pending != Session::Pending::none) {
      const bool describe = session.pending == Session::Pending::describe;
      session.pending = Session::Pending::none;
      member.StartSession(describe ? kSdp : "", "127.0.0.1", "127.0.0.1", 0);
    }
  }
  return 0;
}
