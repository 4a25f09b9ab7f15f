// The protocol engine fed arbitrary connection bytes at each step of the
// exchange: nothing it receives may crash it or make it read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "streaming/client/rtsp_client.h"

namespace {

class Owner : public CRTSPClientCallback {
 public:
  int Send(const CString&, int, int& pending) override {
    ++pending;
    return 1;
  }
  CQWLog* GetLog() override { return &log_; }
  void OnInterleaved(int, const uint8_t*, int) override {}
  int OnRtspDescribe() override { return 7; }
  void OnRtspAuthBasic(const CString&) override { client->ResendWithBasic("u", "p"); }
  void OnRtspAuthDigest(const CString& realm, const CString& nonce) override {
    client->ResendWithDigest("rtsp://h/s", "u", "p", realm, nonce);
  }
  void OnRtspSetup() override {}
  void OnRtspSetupComplete() override { client->Play(0, 0, 0); }
  void OnRtspPlay(const CString&, const CString&, double) override {}
  void OnRtspPlay(double, double, double) override {}
  void OnRtspPause() override {}
  void OnRtspTeardown() override {}

  CRTSPClient* client = nullptr;

 private:
  CQWLog log_;
};

const char kSdp[] =
    "v=0\r\no=- 1 1 IN IP4 h\r\ns=s\r\nt=0 0\r\na=range:npt=0-\r\n"
    "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:trackID=0\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n";

std::string Answer(int cseq, const std::string& headers, const std::string& body = "") {
  std::string t = "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\n" + headers;
  if (!body.empty()) t += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return t + "\r\n" + body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Owner owner;
  CRTSPClient client(&owner);
  owner.client = &client;
  client.StartSession("rtsp://h/s", QWRTSP::RTPonRTSP);
  // The first byte picks how far the scripted exchange goes first.
  const std::string steps[] = {
      Answer(1, "Public: GET_PARAMETER\r\n"),
      Answer(2, "", kSdp),
      Answer(3, "Session: 1\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\n"),
      Answer(4, "Session: 1\r\nTransport: RTP/AVP/TCP;interleaved=2-3\r\n"),
      Answer(5, "Range: npt=0-\r\n"),
  };
  const int depth = data[0] % 6;
  for (int i = 0; i < depth; ++i) {
    if (!client.OnReceived(reinterpret_cast<const uint8_t*>(steps[i].data()), static_cast<int>(steps[i].size())))
      return 0;
  }
  // The rest arrives in two reads split where the second byte says.
  const uint8_t* rest = data + 2;
  const int n = static_cast<int>(size - 2);
  const int cut = n > 0 ? data[1] % (n + 1) : 0;
  if (cut > 0 && !client.OnReceived(rest, cut)) return 0;
  if (n - cut > 0) client.OnReceived(rest + cut, n - cut);
  client.OnTimer(~0ull);
  return 0;
}
