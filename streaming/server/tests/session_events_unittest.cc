// What a viewer's session does with its source's events, through the real
// server and real RTSP exchanges: a host's channel played directly, and the
// same server relaying its own ranged channels ("srcip=", "srcport=") as a
// video-on-demand source. The session log shows the source's position,
// clock range, scale and RTCP events; two viewers of one relay each seek
// and both keep receiving.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "streaming/server/server_api.h"
#include "streaming/server/tests/free_port.h"
#include "streaming/server/tests/rtsp_peer.h"
#include "streaming/server/tests/temp_folder.h"

namespace {

// Real-time bound for what the server does at once; generous for a loaded
// two-core machine.
constexpr int kBoundMs = 20000;

std::string Sdp(const std::string& name, const std::string& range) {
  return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=" + name + "\r\nt=0 0\r\n" + range +
         "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:trackID=0\r\n"
         "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n";
}

class SessionEventsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempFolder();
    logs_ = dir_->file("logs");
    const std::string config = dir_->write(
        "config.ini", "[SS_RTSPSVR]\ntaskthread=2\nsessionlog.enable=1\nsessionlog.level=6\nsessionlog.path=" +
                          logs_ + "\n[SS_RTSPCLT]\ntaskthread=1\n");
    port_ = FreePort();
    const tServerStartParam p{0x13, 0, port_, 0, 0, config.c_str(), "Test", "1.0"};
    ASSERT_EQ(1, streamserver_Start(&p)) << streamserver_GetLastErrorMsg();
  }
  static void TearDownTestSuite() {
    streamserver_Stop();
    delete dir_;
  }
  void TearDown() override {
    for (int id : sources_) rtpSender_CloseSrcSession(id);
  }

  int OpenChannel(const std::string& name, const std::string& range) {
    const int id = rtpSender_OpenPullSession(name.c_str(), "", "", "", nullptr, nullptr, 0);
    EXPECT_NE(0, id);
    EXPECT_EQ(1, rtpSender_SetSDP(id, Sdp(name, range).c_str()));
    sources_.push_back(id);
    return id;
  }
  static std::string DirectUrl(const std::string& channel) {
    return "rtsp://127.0.0.1:" + std::to_string(port_) + "/" + channel;
  }
  static std::string RelayUrl(const std::string& channel) {
    return DirectUrl(channel) + "?srcip=127.0.0.1&srcport=" + std::to_string(port_);
  }

  // DESCRIBE and SETUP of `url`, then a PLAY with `range` (a Range header
  // value, or none) and `extra` headers; the host pushes one-byte samples
  // until it is answered.
  void Play(RtspPeer& viewer, const std::string& url, int source, const std::string& range,
            const std::string& extra = "") {
    if (viewer.Session().empty()) {
      viewer.Request("DESCRIBE", url, "User-Agent: events test\r\n");
      const RtspPeer::Reply d = viewer.NextReply();
      ASSERT_EQ(200, d.status) << d.head;
      // Video on channels 0 and 1, audio (where application messages go)
      // on 2 and 3.
      viewer.Request("SETUP", url + "/trackID=1", "Transport: RTP/AVP/TCP;interleaved=0-1\r\n");
      ASSERT_EQ(200, viewer.NextReply().status);
      viewer.Request("SETUP", url + "/trackID=0", "Transport: RTP/AVP/TCP;interleaved=2-3\r\n");
      ASSERT_EQ(200, viewer.NextReply().status);
    }
    viewer.Request("PLAY", url, (range.empty() ? "" : "Range: " + range + "\r\n") + extra);
    RtspPeer::Reply play;
    const unsigned char flag = 0x04;
    const std::uint64_t until = platform::now_ms() + kBoundMs;
    while (play.status == 0 && platform::now_ms() < until) {
      rtpSender_Pushsample(source, 1, 96, ts_ += 3600, 0, &flag, 1);
      if (viewer.Readable(20)) play = viewer.NextReply();
    }
    ASSERT_EQ(200, play.status) << play.head;
  }

  // Reads interleaved frames until one on `channel` of `size` bytes came;
  // false when none came in time.
  static bool Receives(RtspPeer& viewer, int channel, std::size_t size) {
    const std::uint64_t until = platform::now_ms() + kBoundMs;
    while (platform::now_ms() < until) {
      const RtspPeer::Frame f = viewer.NextFrame();
      if (f.channel < 0) return false;
      if (f.channel == channel && f.data.size() == size) return true;
    }
    return false;
  }

  // Every session log written so far, one after the other.
  static std::string Logs() {
    std::string all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(logs_, ec)) {
      if (entry.is_regular_file()) all += TempFolder::read(entry.path().string());
    }
    return all;
  }
  // Waits until the logs hold a match of `pattern`.
  static bool Logged(const std::string& pattern) {
    const std::regex re(pattern);
    const std::uint64_t until = platform::now_ms() + kBoundMs;
    do {
      if (std::regex_search(Logs(), re)) return true;
      Sleep(20);
    } while (platform::now_ms() < until);
    return false;
  }

  static TempFolder* dir_;
  static std::string logs_;
  static int port_;
  std::vector<int> sources_;
  unsigned ts_ = 0;
};
TempFolder* SessionEventsTest::dir_ = nullptr;
std::string SessionEventsTest::logs_;
int SessionEventsTest::port_ = 0;

// The rest of a session id text after its server kind.
const char kId[] = "[0-9A-F]{12}";

// The host's live source tells its viewer a position, a clock range, a
// scale, and sends an application message (RTCP): each is in the viewer's
// session log, and the message reaches the viewer's client.
TEST_F(SessionEventsTest, ALiveSourcesEventsAreLogged) {
  const int source = OpenChannel("live_events", "");
  RtspPeer viewer(port_);
  Play(viewer, DirectUrl("live_events"), source, "");
  EXPECT_EQ(1, rtpSender_SetNPTRange(source, 12.5));
  EXPECT_EQ(1, rtpSender_SetClockRange(source, 1767225600, 1767229200));  // 2026-01-01 00:00 to 01:00 UTC
  EXPECT_EQ(1, rtpSender_SetRate(source, 2.0));
  const unsigned char message[3] = {1, 2, 3};
  EXPECT_EQ(1, rtpSender_SendMessage(source, 3, message));
  EXPECT_TRUE(Receives(viewer, 3, 15)) << "the application packet did not reach the client";

  EXPECT_TRUE(Logged(R"(\[CRtspSession::OnEvent\] Evnet\(evt_ctrl_Pos: 12\.500000-0\.000000\)\r\n)"));
  EXPECT_TRUE(Logged(
      R"(\[CRtspSession::OnEvent\] Evnet\(evt_ctrl_pos_clock: 20260101T000000Z-20260101T010000Z\)\r\n)"));
  EXPECT_TRUE(Logged(R"(\[CRtspSession::OnEvent\] Evnet\(evt_ctrl_scale: 2\.000000\)\r\n)"));
  // From the source server's session (kind 5) to the viewer (kind 1),
  // 15 bytes, while sending.
  EXPECT_TRUE(Logged(std::string(R"(\[CRtspSession::OnEvent\] Relay RTCP\(15:1\): 0005)") + kId + " to 0001"))
      << Logs();
}

// A relay of a channel with an NPT range plays it as on demand: the
// viewer's PLAY at a position goes upstream, and the upstream answer's
// position and scale come back to the viewer as events; the source's RTCP
// comes through the relay (kind 2).
TEST_F(SessionEventsTest, ARelaysPositionScaleAndRtcpAreLogged) {
  const int source = OpenChannel("npt_events", "a=range:npt=0-30\r\n");
  RtspPeer viewer(port_);
  Play(viewer, RelayUrl("npt_events"), source, "npt=5-");
  const unsigned char message[3] = {1, 2, 3};
  EXPECT_EQ(1, rtpSender_SendMessage(source, 3, message));
  EXPECT_TRUE(Receives(viewer, 3, 15)) << "the application packet did not reach the client";

  EXPECT_TRUE(Logged(R"(\[CRtspSession::OnEvent\] Evnet\(evt_ctrl_Pos: [0-9]+\.[0-9]{6}-30\.000000\)\r\n)")) << Logs();
  EXPECT_TRUE(Logged(R"(\[CRtspSession::OnEvent\] Evnet\(evt_ctrl_scale: 1\.000000\)\r\n)"));
  EXPECT_TRUE(Logged(std::string(R"(\[CRtspSession::OnEvent\] Relay RTCP\(15:1\): 0002)") + kId + " to 0001"));
}

// The same for a channel with a clock range: after the viewer's clock PLAY
// the upstream answer's clock range comes back as an event.
TEST_F(SessionEventsTest, ARelaysClockRangeIsLogged) {
  const int source = OpenChannel("clock_events", "a=range:clock=20250601T000000Z-20250601T020000Z\r\n");
  RtspPeer viewer(port_);
  Play(viewer, RelayUrl("clock_events"), source, "clock=20250601T000010Z-20250601T020000Z");
  EXPECT_TRUE(Logged(R"(\[CRtspSession::OnEvent\] Evnet\(evt_ctrl_pos_clock: 20250601T0000[0-9]{2}Z-20250601T020000Z\)\r\n)"))
      << Logs();
}

// A viewer's position and scale past what an event's int holds (a position
// over 24.8 days in milliseconds, a scale over 21474836 in hundredths) are
// held at that limit on their way to the source and back, not wrapped.
TEST_F(SessionEventsTest, ARelaysPositionAndScalePastAnIntAreHeldAtItsLimit) {
  const int source = OpenChannel("huge_events", "a=range:npt=0-30\r\n");
  RtspPeer viewer(port_);
  Play(viewer, RelayUrl("huge_events"), source, "npt=3000000-", "Scale: 30000000\r\n");
  EXPECT_TRUE(Logged(R"(\[CRtspSession::OnRtspPlay\] Send Event RTSPClient Set Pos Pos=2147483647 ms\r\n)"))
      << Logs();
  EXPECT_TRUE(Logged(R"(\[CRtspSession::OnEvent\] Evnet\(evt_ctrl_scale: 21474836\.470000\)\r\n)")) << Logs();
}

// Two viewers share one relay of a ranged channel and each seeks in turn:
// after every seek both receive what the channel sends next, the one that
// did not seek included.
TEST_F(SessionEventsTest, TwoViewersOfARangedRelayEachSeekAndBothKeepReceiving) {
  const int source = OpenChannel("seek_shared", "a=range:npt=0-60\r\n");
  const std::string url = RelayUrl("seek_shared");
  RtspPeer a(port_), b(port_);
  Play(a, url, source, "npt=0-");
  Play(b, url, source, "npt=10-");
  struct Step {
    RtspPeer* seeker;
    const char* range;
  } steps[] = {{&a, "npt=20-"}, {&b, "npt=30-"}, {&a, "npt=40-"}};
  // Empty samples after each seek: bare 12-byte RTP packets, unlike the
  // 13-byte ones that answered the PLAYs.
  int round = 0;
  for (const Step& step : steps) {
    ++round;
    Play(*step.seeker, url, source, step.range);
    for (int i = 0; i < 3; ++i) {
      rtpSender_Pushsample(source, 1, 96, ts_ += 3600, 0, nullptr, 0);
      EXPECT_TRUE(Receives(a, 0, 12)) << "viewer A, after seek " << round << ", packet " << i;
      EXPECT_TRUE(Receives(b, 0, 12)) << "viewer B, after seek " << round << ", packet " << i;
    }
  }
}

}  // namespace
