// The protocol engine against a recording owner: request texts, the order
// of the exchange, CSeq matching, challenges, refusals and keep-alive.
#include "streaming/client/rtsp_client.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/clock.h"

namespace {

constexpr char kUrl[] = "rtsp://127.0.0.1:8554/live";

const char kSdpAudioVideo[] =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Session\r\nt=0 0\r\na=range:npt=0-\r\n"
    "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:trackID=0\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n";
const char kSdpVideoMeta[] =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Session\r\nt=0 0\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n"
    "m=metadata 0 RTP/AVP 107\r\na=rtpmap:107 vnd.onvif.metadata/90000\r\na=control:trackID=2\r\n";
const char kSdpBounded[] =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Session\r\nt=0 0\r\na=range:npt=0-60\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n";

// Records what the engine asks of its owner; answers challenges like the
// player: with its credentials when it has some.
class RecordingOwner : public CRTSPClientCallback {
 public:
  void SetErrorCode(int code) override { error = code; }
  void SetRtspStatus(int s) override { status = s; }
  int Send(const CString& request, int, int& pending) override {
    sent.push_back(request.str());
    ++pending;
    return accept_sends ? 1 : 0;
  }
  CQWLog* GetLog() override { return &log; }
  void OnInterleaved(int channel, const uint8_t* data, int length) override {
    frames.emplace_back(channel, std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
  }
  int OnRtspDescribe() override {
    ++describes;
    return mask;
  }
  void OnRtspAuthBasic(const CString& realm) override {
    events.push_back("basic:" + realm.str());
    if (!user.empty()) client->ResendWithBasic(user.c_str(), password.c_str());
  }
  void OnRtspAuthDigest(const CString& realm, const CString& nonce) override {
    events.push_back("digest:" + realm.str() + ":" + nonce.str());
    if (!user.empty()) client->ResendWithDigest(kUrl, user.c_str(), password.c_str(), realm, nonce);
  }
  void OnRtspSetup() override { events.push_back("setup"); }
  void OnRtspSetupComplete() override { events.push_back("complete"); }
  void OnRtspPlay(const CString&, const CString&, double) override { events.push_back("play-clock"); }
  void OnRtspPlay(double start, double end, double scale) override {
    char text[64];
    std::snprintf(text, sizeof text, "play:%.1f:%.1f:%.1f", start, end, scale);
    events.push_back(text);
  }
  void OnRtspPause() override { events.push_back("pause"); }
  void OnRtspTeardown() override { events.push_back("teardown"); }

  CRTSPClient* client = nullptr;
  CQWLog log;
  std::vector<std::string> sent;
  std::vector<std::string> events;
  std::vector<std::pair<int, std::string>> frames;
  int error = 0, status = 0, describes = 0, mask = 7;
  bool accept_sends = true;
  std::string user, password;
};

std::string Response(int cseq, const std::string& status, const std::string& headers = "",
                     const std::string& body = "") {
  std::string text = "RTSP/1.0 " + status + "\r\nCSeq: " + std::to_string(cseq) + "\r\n" + headers;
  if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

std::string Interleaved(int channel, const std::string& payload) {
  std::string frame = {'$', static_cast<char>(channel), static_cast<char>(payload.size() >> 8),
                       static_cast<char>(payload.size() & 0xFF)};
  return frame + payload;
}

class RtspClientTest : public ::testing::Test {
 protected:
  RtspClientTest() : client_(&owner_) {
    owner_.client = &client_;
    client_.Builder().user_agent_ = "UA";
  }

  int Feed(const std::string& bytes) {
    return client_.OnReceived(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  }
  const std::string& Last() const { return owner_.sent.back(); }
  // OPTIONS and DESCRIBE answered; the first SETUP is out.
  void RunToFirstSetup(const char* sdp, const std::string& options_headers = "") {
    ASSERT_EQ(client_.StartSession(kUrl, QWRTSP::RTPonRTSP), 1);
    ASSERT_EQ(Feed(Response(1, "200 OK", options_headers)), 1);
    ASSERT_EQ(Feed(Response(2, "200 OK", "Content-Type: application/sdp\r\n", sdp)), 1);
  }
  // Both tracks of kSdpAudioVideo set up and PLAY answered.
  void RunToPlaying(const std::string& options_headers = "") {
    RunToFirstSetup(kSdpAudioVideo, options_headers);
    ASSERT_EQ(Feed(Response(3, "200 OK", "Session: 4711;timeout=60\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\n")),
              1);
    ASSERT_EQ(Feed(Response(4, "200 OK", "Session: 4711\r\nTransport: RTP/AVP/TCP;interleaved=2-3\r\n")), 1);
    ASSERT_EQ(client_.Play(0, 0, 0), 1);
    ASSERT_EQ(Feed(Response(5, "200 OK", "Session: 4711\r\nRange: npt=0.000-\r\n")), 1);
  }

  RecordingOwner owner_;
  CRTSPClient client_;
};

TEST_F(RtspClientTest, RunsTheExchangeWithGoldenRequests) {
  RunToPlaying();
  const std::vector<std::string> expected = {
      "OPTIONS rtsp://127.0.0.1:8554/live RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: UA\r\n\r\n",
      "DESCRIBE rtsp://127.0.0.1:8554/live RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\nUser-Agent: UA\r\n\r\n",
      "SETUP rtsp://127.0.0.1:8554/live/trackID=0 RTSP/1.0\r\nCSeq: 3\r\n"
      "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nUser-Agent: UA\r\n\r\n",
      "SETUP rtsp://127.0.0.1:8554/live/trackID=1 RTSP/1.0\r\nCSeq: 4\r\nSession: 4711\r\n"
      "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\nUser-Agent: UA\r\n\r\n",
      "PLAY rtsp://127.0.0.1:8554/live RTSP/1.0\r\nCSeq: 5\r\nSession: 4711\r\nRange: npt=0.000-\r\n"
      "User-Agent: UA\r\n\r\n",
  };
  EXPECT_EQ(owner_.sent, expected);
  EXPECT_EQ(owner_.events, (std::vector<std::string>{"setup", "setup", "complete", "play:0.0:0.0:1.0"}));
  EXPECT_EQ(owner_.status, 200);
  EXPECT_EQ(client_.OutstandingRequests(), 0);
  EXPECT_TRUE(client_.InterleavedAllowed());
}

TEST_F(RtspClientTest, FramesRightAfterThePlayAnswerAreKept) {
  RunToFirstSetup(kSdpAudioVideo);
  Feed(Response(3, "200 OK", "Session: 1\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\n"));
  // A frame before the PLAY answer belongs to no session yet.
  Feed(Interleaved(0, "early") + Response(4, "200 OK", "Session: 1\r\nTransport: RTP/AVP/TCP;interleaved=2-3\r\n"));
  client_.Play(0, 0, 0);
  ASSERT_EQ(Feed(Response(5, "200 OK") + Interleaved(2, "rtp-1") + Interleaved(1, "rtcp")), 1);
  EXPECT_EQ(owner_.frames,
            (std::vector<std::pair<int, std::string>>{{2, "rtp-1"}, {1, "rtcp"}}));
}

TEST_F(RtspClientTest, SetupOrderAndChannels) {
  struct Case {
    const char* name;
    const char* sdp;
    int mask;
    std::vector<std::string> answers_transport;
    std::vector<std::string> setups;  // expected Transport lines in order
  };
  const Case cases[] = {
      {"video and metadata", kSdpVideoMeta, 7, {"interleaved=2-3", "interleaved=4-5"},
       {"interleaved=2-3", "interleaved=4-5"}},
      {"audio on channel 2 moves video to 0", kSdpAudioVideo, 7, {"interleaved=2-3", "interleaved=0-1"},
       {"interleaved=0-1", "interleaved=0-1"}},
      {"mask without audio", kSdpAudioVideo, 2, {"interleaved=2-3"}, {"interleaved=2-3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingOwner owner;
    CRTSPClient client(&owner);
    owner.client = &client;
    owner.mask = c.mask;
    auto feed = [&](const std::string& b) {
      return client.OnReceived(reinterpret_cast<const uint8_t*>(b.data()), static_cast<int>(b.size()));
    };
    client.StartSession(kUrl, QWRTSP::RTPonRTSP);
    feed(Response(1, "200 OK"));
    feed(Response(2, "200 OK", "", c.sdp));
    for (std::size_t i = 0; i < c.answers_transport.size(); ++i) {
      const std::string& setup = owner.sent.back();
      EXPECT_NE(setup.find("Transport: RTP/AVP/TCP;unicast;" + c.setups[i]), std::string::npos) << setup;
      ASSERT_EQ(feed(Response(3 + static_cast<int>(i), "200 OK",
                              "Session: 9\r\nTransport: RTP/AVP/TCP;" + c.answers_transport[i] + "\r\n")),
                1);
    }
    EXPECT_EQ(owner.events.back(), "complete");
    EXPECT_EQ(owner.sent.size(), 2 + c.answers_transport.size());
  }
}

TEST_F(RtspClientTest, AnswersAreMatchedByCSeq) {
  RunToPlaying("Public: OPTIONS, DESCRIBE, SETUP, PLAY, GET_PARAMETER\r\n");
  client_.OnTimer(platform::now_ms() + CRTSPClient::kKeepAliveMs + 1);
  ASSERT_NE(Last().find("GET_PARAMETER"), std::string::npos);
  ASSERT_EQ(client_.Play(-1, 0, 0), 1);  // live: played once already, nothing sent
  client_.PauseOrResume(false);          // live: nothing sent either
  EXPECT_EQ(owner_.sent.size(), 6u);
  // An answer nobody asked for is ignored, then the keep-alive answer.
  EXPECT_EQ(Feed(Response(42, "200 OK")), 1);
  EXPECT_EQ(Feed(Response(6, "200 OK")), 1);
  EXPECT_EQ(client_.OutstandingRequests(), 0);
  EXPECT_EQ(owner_.events.back(), "play:0.0:0.0:1.0");
}

TEST_F(RtspClientTest, KeepAliveRunsOnTheTimer) {
  RunToPlaying("Public: OPTIONS, DESCRIBE, SETUP, PLAY, GET_PARAMETER\r\n");
  const uint64_t played = platform::now_ms();
  client_.OnTimer(played + 1000);
  EXPECT_EQ(owner_.sent.size(), 5u);
  client_.OnTimer(played + CRTSPClient::kKeepAliveMs + 10);
  ASSERT_EQ(owner_.sent.size(), 6u);
  EXPECT_EQ(Last(),
            "GET_PARAMETER rtsp://127.0.0.1:8554/live RTSP/1.0\r\nCSeq: 6\r\nSession: 4711\r\nUser-Agent: UA\r\n\r\n");
  // 405: no keep-alive any more.
  Feed(Response(6, "405 Method Not Allowed"));
  EXPECT_EQ(client_.KeepAlive(), 0);
  client_.OnTimer(played + 3 * CRTSPClient::kKeepAliveMs);
  EXPECT_EQ(owner_.sent.size(), 6u);
}

TEST_F(RtspClientTest, NoKeepAliveWhenTheServerDoesNotOfferIt) {
  RunToPlaying("Public: OPTIONS, DESCRIBE, SETUP, PLAY\r\n");
  client_.OnTimer(platform::now_ms() + 5 * CRTSPClient::kKeepAliveMs);
  EXPECT_EQ(owner_.sent.size(), 5u);
}

TEST_F(RtspClientTest, UnparsableKeepAliveAnswerStopsKeepAliveOnly) {
  RunToPlaying("Public: GET_PARAMETER\r\n");
  client_.OnTimer(platform::now_ms() + CRTSPClient::kKeepAliveMs + 1);
  EXPECT_EQ(Feed("RTSP/1.0 200 OK\r\nServer: x\r\n\r\n"), 1);  // no CSeq
  EXPECT_EQ(client_.KeepAlive(), 0);
}

TEST_F(RtspClientTest, RefusedRequestsEndTheSession) {
  struct Case {
    const char* name;
    int step;  // 2 DESCRIBE, 3 SETUP, 5 PLAY
    const char* status;
    int error;
  };
  const Case cases[] = {
      {"describe not found", 2, "404 Not Found", 404},
      {"setup unsupported transport", 3, "461 Unsupported transport", 461},
      {"play session not found", 5, "454 Session Not Found", 454},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingOwner owner;
    CRTSPClient client(&owner);
    owner.client = &client;
    auto feed = [&](const std::string& b) {
      return client.OnReceived(reinterpret_cast<const uint8_t*>(b.data()), static_cast<int>(b.size()));
    };
    client.StartSession(kUrl, QWRTSP::RTPonRTSP);
    feed(Response(1, "200 OK"));
    if (c.step == 2) {
      EXPECT_EQ(feed(Response(2, c.status)), 0);
    } else {
      feed(Response(2, "200 OK", "", kSdpAudioVideo));
      if (c.step == 3) {
        EXPECT_EQ(feed(Response(3, c.status)), 0);
      } else {
        feed(Response(3, "200 OK", "Session: 1\r\n"));
        feed(Response(4, "200 OK", "Session: 1\r\n"));
        client.Play(0, 0, 0);
        EXPECT_EQ(feed(Response(5, c.status)), 0);
        EXPECT_EQ(std::count(owner.events.begin(), owner.events.end(), "play:0.0:0.0:1.0"), 0);
      }
    }
    EXPECT_EQ(owner.error, c.error);
  }
}

TEST_F(RtspClientTest, BasicChallengeIsAnsweredOnceAndARepeatFails) {
  owner_.user = "user";
  owner_.password = "secret";
  ASSERT_EQ(client_.StartSession(kUrl, QWRTSP::RTPonRTSP), 1);
  Feed(Response(1, "200 OK"));
  ASSERT_EQ(Feed(Response(2, "401 Unauthorized", "WWW-Authenticate: Basic realm=\"cams\"\r\n")), 1);
  EXPECT_EQ(owner_.events.back(), "basic:cams");
  ASSERT_EQ(owner_.sent.size(), 3u);
  EXPECT_EQ(Last(),
            "DESCRIBE rtsp://127.0.0.1:8554/live RTSP/1.0\r\nCSeq: 3\r\nAccept: application/sdp\r\nUser-Agent: UA\r\n"
            "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n");
  // The same refusal again: the credentials are wrong, no endless retry.
  EXPECT_EQ(Feed(Response(3, "401 Unauthorized", "WWW-Authenticate: Basic realm=\"cams\"\r\n")), 0);
  EXPECT_EQ(owner_.error, 401);
  EXPECT_EQ(owner_.status, 401);
  EXPECT_EQ(owner_.sent.size(), 3u);
}

TEST_F(RtspClientTest, DigestChallengeIsAnsweredWithDigestOnEveryRequest) {
  owner_.user = "Mufasa";
  owner_.password = "Circle Of Life";
  client_.StartSession(kUrl, QWRTSP::RTPonRTSP);
  Feed(Response(1, "200 OK"));
  ASSERT_EQ(Feed(Response(2, "401 Unauthorized",
                          "WWW-Authenticate: Digest realm=\"testrealm@host.com\", "
                          "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"\r\n")),
            1);
  EXPECT_EQ(owner_.events.back(), "digest:testrealm@host.com:dcd98b7102dd2f0e8b11d0f600bfb0c093");
  const std::string describe = Last();
  EXPECT_NE(describe.find("Authorization: Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
                          "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"rtsp://127.0.0.1:8554/live\""),
            std::string::npos)
      << describe;
  const std::string expected_response =
      QWRTSP::DigestResponse("Mufasa", "testrealm@host.com", "Circle Of Life", "dcd98b7102dd2f0e8b11d0f600bfb0c093",
                             "DESCRIBE", kUrl, "", "", "")
          .str();
  EXPECT_NE(describe.find("response=\"" + expected_response + "\""), std::string::npos) << describe;
  ASSERT_EQ(Feed(Response(3, "200 OK", "", kSdpAudioVideo)), 1);
  // SETUP carries a Digest answer of its own method and URI.
  const std::string setup = Last();
  const std::string setup_response =
      QWRTSP::DigestResponse("Mufasa", "testrealm@host.com", "Circle Of Life", "dcd98b7102dd2f0e8b11d0f600bfb0c093",
                             "SETUP", "rtsp://127.0.0.1:8554/live/trackID=0", "", "", "")
          .str();
  EXPECT_NE(setup.find("response=\"" + setup_response + "\""), std::string::npos) << setup;
}

TEST_F(RtspClientTest, ChallengeWithoutCredentialsWaitsForThem) {
  client_.StartSession(kUrl, QWRTSP::RTPonRTSP);
  Feed(Response(1, "200 OK"));
  ASSERT_EQ(Feed(Response(2, "401 Unauthorized", "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n")), 1);
  ASSERT_EQ(owner_.sent.size(), 2u);  // waits: the owner has no credentials
  // Credentials handed in later go out as Basic with the pending request.
  ASSERT_EQ(client_.ResendWithBasic("a", "b"), 1);
  EXPECT_EQ(Last(),
            "DESCRIBE rtsp://127.0.0.1:8554/live RTSP/1.0\r\nCSeq: 3\r\nAccept: application/sdp\r\nUser-Agent: UA\r\n"
            "Authorization: Basic YTpi\r\n\r\n");
}

TEST_F(RtspClientTest, PlayRefusedForCredentialsIsSentAgainWithThem) {
  owner_.user = "u";
  owner_.password = "p";
  RunToFirstSetup(kSdpBounded);
  Feed(Response(3, "200 OK", "Session: 77\r\n"));
  ASSERT_EQ(client_.Play(12, 60, 0), 1);
  ASSERT_EQ(Feed(Response(4, "401 Unauthorized", "WWW-Authenticate: Basic realm=\"x\"\r\n")), 1);
  EXPECT_EQ(Last(),
            "PLAY rtsp://127.0.0.1:8554/live RTSP/1.0\r\nCSeq: 5\r\nSession: 77\r\nRange: npt=12.000-60.000\r\n"
            "Authorization: Basic dTpw\r\nUser-Agent: UA\r\n\r\n");
  ASSERT_EQ(Feed(Response(5, "200 OK", "Range: npt=12-60\r\n")), 1);
  EXPECT_EQ(owner_.events.back(), "play:12.0:60.0:1.0");
  // Bounded session: PAUSE and TEARDOWN go out, with the authorization.
  ASSERT_EQ(client_.PauseOrResume(false), 1);
  EXPECT_NE(Last().find("PAUSE"), std::string::npos);
  EXPECT_NE(Last().find("Authorization: Basic dTpw"), std::string::npos);
  Feed(Response(6, "200 OK"));
  EXPECT_EQ(owner_.events.back(), "pause");
}

TEST_F(RtspClientTest, OversizedBodyIsRefused) {
  client_.StartSession(kUrl, QWRTSP::RTPonRTSP);
  Feed(Response(1, "200 OK"));
  EXPECT_EQ(Feed("RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 20000\r\n\r\n"), 0);
  EXPECT_EQ(owner_.error, kErrAssembler);
}

TEST_F(RtspClientTest, GarbageIsNotRtsp) {
  client_.StartSession(kUrl, QWRTSP::RTPonRTSP);
  EXPECT_EQ(Feed("\x01\x02garbage without any protocol text"), 0);
  EXPECT_EQ(owner_.error, kErrNotRtsp);
}

TEST_F(RtspClientTest, SecondStartIsRefused) {
  ASSERT_EQ(client_.StartSession(kUrl, QWRTSP::RTPonRTSP), 1);
  EXPECT_EQ(client_.StartSession(kUrl, QWRTSP::RTPonRTSP), 0);
  EXPECT_EQ(owner_.sent.size(), 1u);
}

TEST_F(RtspClientTest, NoTrackToSetUpEndsTheSession) {
  owner_.mask = 4;  // metadata only, and the description has none
  client_.StartSession(kUrl, QWRTSP::RTPonRTSP);
  Feed(Response(1, "200 OK"));
  EXPECT_EQ(Feed(Response(2, "200 OK", "", kSdpAudioVideo)), 0);
}

TEST_F(RtspClientTest, LogsNeverCarryCredentials) {
  char folder[] = "/tmp/rtsp_client_log_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  owner_.log.Init(0, "rtsp_session", folder, 6, 0, 60);
  owner_.user = "admin";
  owner_.password = "hunter2";
  client_.StartSession("rtsp://admin:hunter2@127.0.0.1:8554/live", QWRTSP::RTPonRTSP);
  Feed(Response(1, "401 Unauthorized", "WWW-Authenticate: Basic realm=\"x\"\r\n"));
  ASSERT_NE(Last().find("Authorization: Basic"), std::string::npos);
  Feed(Response(2, "200 OK"));
  Feed(Response(3, "200 OK", "", std::string(kSdpAudioVideo) + "a=secured:3des iv=0A0B0C0D0E0F1011\r\n"));
  ASSERT_NE(Last().find("SETUP"), std::string::npos);
  std::ifstream in(owner_.log.GetFullPath());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find("hunter2"), std::string::npos);
  EXPECT_EQ(text.str().find("0A0B0C0D0E0F1011"), std::string::npos);
  EXPECT_NE(text.str().find("iv=***"), std::string::npos);
  EXPECT_EQ(text.str().find("YWRtaW46aHVudGVyMg=="), std::string::npos);  // base64 of admin:hunter2
  EXPECT_NE(text.str().find("[CRTSPClient::SendRequest]"), std::string::npos);
  std::remove(owner_.log.GetFullPath());
  rmdir(folder);
}

}  // namespace
