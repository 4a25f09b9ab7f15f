// The load client's viewer against a scripted server: the requests it
// sends, and how it counts frames split at any byte.
#include "streaming/server/bench/load_viewer.h"

#include <gtest/gtest.h>

#include <string>

namespace rtspload {
namespace {

const char kSdp[] =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=x\r\nt=0 0\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:stream=0\r\n"
    "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MP4A-LATM/48000/1\r\na=control:rtsp://h/a/stream=1\r\n";

std::string Reply(int status, const std::string& headers, const std::string& body = "") {
  return "RTSP/1.0 " + std::to_string(status) + " X\r\nCSeq: 1\r\n" + headers +
         (body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") + "\r\n" + body;
}

std::string Frame(int channel, int seq, std::uint32_t ts, int payload = 20) {
  std::string f = {'$', static_cast<char>(channel), 0, static_cast<char>(12 + payload)};
  const unsigned char rtp[12] = {0x80, 96, static_cast<unsigned char>(seq >> 8), static_cast<unsigned char>(seq),
                                 static_cast<unsigned char>(ts >> 24), static_cast<unsigned char>(ts >> 16),
                                 static_cast<unsigned char>(ts >> 8), static_cast<unsigned char>(ts), 0, 0, 0, 1};
  return f + std::string(reinterpret_cast<const char*>(rtp), 12) + std::string(static_cast<std::size_t>(payload), 'x');
}

bool Feed(LoadViewer& v, const std::string& bytes, std::int64_t now, bool byte_by_byte = false) {
  if (!byte_by_byte) return v.Receive(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), now);
  for (char c : bytes) {
    if (!v.Receive(reinterpret_cast<const std::uint8_t*>(&c), 1, now)) return false;
  }
  return true;
}

// A viewer brought to PLAYING through the whole conversation; the first
// SETUP reply names the session as `session`.
void Play(LoadViewer& v, const std::string& session = "abc;timeout=10") {
  v.Start(0);
  EXPECT_NE(std::string::npos, v.TakeOutput().find("DESCRIBE rtsp://h/a RTSP/1.0\r\nCSeq: 1\r\n"));
  ASSERT_TRUE(Feed(v, Reply(200, "Content-Base: rtsp://h/a/\r\n", kSdp), 0, true));
  std::string out = v.TakeOutput();
  EXPECT_NE(std::string::npos, out.find("SETUP rtsp://h/a/stream=0 RTSP/1.0")) << out;
  EXPECT_NE(std::string::npos, out.find("Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")) << out;
  ASSERT_TRUE(Feed(v, Reply(200, "Session: " + session + "\r\n"), 0));
  out = v.TakeOutput();
  EXPECT_NE(std::string::npos, out.find("SETUP rtsp://h/a/stream=1 RTSP/1.0")) << out;
  EXPECT_NE(std::string::npos, out.find("Session: abc\r\n")) << out;
  EXPECT_NE(std::string::npos, out.find("interleaved=2-3\r\n")) << out;
  ASSERT_TRUE(Feed(v, Reply(200, "Session: abc\r\n"), 0));
  EXPECT_NE(std::string::npos, v.TakeOutput().find("PLAY rtsp://h/a/ RTSP/1.0"));
  ASSERT_TRUE(Feed(v, Reply(200, "Session: abc\r\nRTP-Info: url=x\r\n"), 0));
  EXPECT_EQ(LoadViewer::Phase::kPlaying, v.phase());
}

TEST(LoadViewer, CountsBytesGapsAndLatenessOfFramesSplitAnywhere) {
  LoadViewer v("rtsp://h/a");
  Play(v);
  v.StartWindow(0);
  // Video: 10, 11, then 14 (two missing); audio: 5, 6; an RTCP frame.
  // Against the earliest video packet (RTP time 0.1 s at 1.0 s), the one of
  // RTP time 1 s comes 0.4 s late.
  const std::string frames = Frame(0, 10, 0) + Frame(2, 5, 480) + Frame(0, 11, 9000) + Frame(1, 0, 0) +
                             Frame(2, 6, 960);
  ASSERT_TRUE(Feed(v, frames, 1000000, true));
  ASSERT_TRUE(Feed(v, Reply(200, "Session: abc\r\n") + Frame(0, 14, 90000), 2300000, true));
  ASSERT_EQ(2u, v.tracks().size());
  EXPECT_EQ(3u, v.tracks()[0].packets);
  EXPECT_EQ(2u, v.window_lost());
  EXPECT_EQ(2u, v.tracks()[1].packets);
  EXPECT_EQ(6u * 36u, v.window_bytes());
  EXPECT_NEAR(400000, v.window_spread_us(), 1);
  EXPECT_EQ(2300000, v.last_arrival_us());
  // A repeated packet is not a gap; counts restart with the window.
  v.StartWindow(3000000);
  ASSERT_TRUE(Feed(v, Frame(0, 14, 90000) + Frame(0, 15, 93600), 3000000));
  EXPECT_EQ(0u, v.window_lost());
  EXPECT_EQ(1u, v.tracks()[0].packets);
}

// The RTP packet of an interleaved frame, as a datagram.
std::string Datagram(int seq, std::uint32_t ts, int payload) { return Frame(0, seq, ts, payload).substr(4); }

TEST(LoadViewer, SplitsCoalescedDatagramsAtTheirSegmentSize) {
  LoadViewer v("rtsp://h/a");
  v.UseUdp({5000, 5002});
  v.Start(0);
  v.TakeOutput();
  ASSERT_TRUE(Feed(v, Reply(200, "Content-Base: rtsp://h/a/\r\n", kSdp), 0));
  EXPECT_NE(std::string::npos, v.TakeOutput().find("client_port=5000-5001\r\n"));
  ASSERT_TRUE(Feed(v, Reply(200, "Session: abc\r\n"), 0));
  EXPECT_NE(std::string::npos, v.TakeOutput().find("client_port=5002-5003\r\n"));
  ASSERT_TRUE(Feed(v, Reply(200, "Session: abc\r\n"), 0));
  ASSERT_TRUE(Feed(v, Reply(200, "Session: abc\r\n"), 0));
  ASSERT_EQ(LoadViewer::Phase::kPlaying, v.phase());
  v.StartWindow(0);
  // A run of one segmented send: two full datagrams and a shorter last one;
  // then 7 after a missing 6, and a single datagram without a segment size.
  const std::string run = Datagram(3, 0, 1188) + Datagram(4, 0, 1188) + Datagram(5, 0, 300);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(run.data());
  v.ReceiveDatagrams(0, bytes, static_cast<int>(run.size()), 1200, 1000);
  EXPECT_EQ(3u, v.tracks()[0].packets);
  EXPECT_EQ(0u, v.window_lost());
  const std::string next = Datagram(7, 3600, 500);
  v.ReceiveDatagrams(0, reinterpret_cast<const std::uint8_t*>(next.data()), static_cast<int>(next.size()), 0, 2000);
  EXPECT_EQ(4u, v.tracks()[0].packets);
  EXPECT_EQ(1u, v.window_lost());
  EXPECT_EQ(run.size() + next.size(), v.window_bytes());
}

TEST(LoadViewer, APacketComingAfterALaterOneIsReorderedNotLost) {
  LoadViewer v("rtsp://h/a");
  v.UseUdp({5000, 5002});
  v.Start(0);
  ASSERT_TRUE(Feed(v, Reply(200, "Content-Base: rtsp://h/a/\r\n", kSdp), 0));
  ASSERT_TRUE(Feed(v, Reply(200, "Session: abc\r\n"), 0));
  ASSERT_TRUE(Feed(v, Reply(200, "Session: abc\r\n"), 0));
  ASSERT_TRUE(Feed(v, Reply(200, "Session: abc\r\n"), 0));
  ASSERT_EQ(LoadViewer::Phase::kPlaying, v.phase());
  v.StartWindow(0);
  const auto receive = [&v](int seq) {
    const std::string d = Datagram(seq, 0, 100);
    v.ReceiveDatagrams(0, reinterpret_cast<const std::uint8_t*>(d.data()), static_cast<int>(d.size()), 0, 1000);
  };
  // 1, 2, 5, then 3 late and again, then 4; 100 jumps past the recent
  // packets, so 5 coming again is not taken for a late one.
  for (int seq : {1, 2, 5}) receive(seq);
  EXPECT_EQ(2u, v.window_lost());
  receive(3);
  receive(3);
  EXPECT_EQ(1u, v.window_lost());
  EXPECT_EQ(1u, v.window_reordered());
  receive(4);
  EXPECT_EQ(0u, v.window_lost());
  EXPECT_EQ(2u, v.window_reordered());
  EXPECT_EQ(5u, v.tracks()[0].packets);
  receive(100);
  receive(5);
  EXPECT_EQ(94u, v.window_lost());
  EXPECT_EQ(2u, v.window_reordered());
  EXPECT_EQ(6u, v.tracks()[0].packets);
}

TEST(LoadViewer, KeepsTheSessionAliveAtHalfItsTimeOut) {
  LoadViewer v("rtsp://h/a");
  Play(v);
  v.Tick(4000000);
  EXPECT_EQ("", v.TakeOutput());
  v.Tick(5000000);
  EXPECT_NE(std::string::npos, v.TakeOutput().find("GET_PARAMETER rtsp://h/a/ RTSP/1.0"));
}

// A time-out too long for a microsecond count is taken as the longest it
// holds: no keep-alive a second later, nor many centuries later.
TEST(LoadViewer, ATimeOutTooLongToHoldIsTheLongestInterval) {
  LoadViewer v("rtsp://h/a");
  Play(v, "abc;timeout=1111111111111111111111111");
  v.Tick(1000000);
  v.Tick(std::int64_t{1} << 62);
  EXPECT_EQ("", v.TakeOutput());
}

// RTP times that jump by nearly 2^31 ticks per packet soon run past what a
// microsecond count holds: the packets are still counted, and the lateness
// spread stays a count that holds.
TEST(LoadViewer, RtpTimesRunningPastMicrosecondsAreStillCounted) {
  LoadViewer v("rtsp://h/a");
  Play(v);
  v.StartWindow(0);
  std::string frames;
  std::uint32_t ts = 0;
  for (int seq = 0; seq < 4400; ++seq, ts += 0x7FFFFFFF) frames += Frame(0, seq, ts, 0);
  ASSERT_TRUE(Feed(v, frames, 1000000));
  EXPECT_EQ(4400u, v.tracks()[0].packets);
  EXPECT_EQ(0u, v.window_lost());
  EXPECT_GT(v.window_spread_us(), 0);
}

TEST(LoadViewer, FailsWithTheReason) {
  const struct {
    std::string describe_reply;
    std::string error;
  } cases[] = {
      {Reply(404, ""), "status 404"},
      // Starts with a method's first letter, so the assembler hands it up as
      // a head and the reply parser refuses it.
      {"garbage without a status line\r\n\r\n", "bad reply line"},
      {"*** not a reply at all\r\n\r\n", "stream"},
      {Reply(200, "", "v=0\r\ns=no media\r\n"), "without media"},
      {"RTSP/1.0 200 OK\r\nContent-Length: 99999\r\n\r\n", "too large"},
      {"RTSP/1.0 200 OK\r\nContent-Length: -4\r\n\r\n", "bad reply head"},
  };
  for (const auto& c : cases) {
    LoadViewer v("rtsp://h/a");
    v.Start(0);
    EXPECT_FALSE(Feed(v, c.describe_reply, 0)) << c.describe_reply;
    EXPECT_EQ(LoadViewer::Phase::kFailed, v.phase());
    EXPECT_NE(std::string::npos, v.error().find(c.error)) << v.error();
  }
  LoadViewer v("rtsp://h/a");
  v.Start(0);
  ASSERT_TRUE(Feed(v, Reply(200, "", kSdp), 0));
  EXPECT_FALSE(Feed(v, Reply(200, ""), 0));
  EXPECT_NE(std::string::npos, v.error().find("without a session"));
}

TEST(LoadViewer, TrackUrls) {
  EXPECT_EQ("rtsp://h/a/t=1", TrackUrl("rtsp://h/a/", "t=1"));
  EXPECT_EQ("rtsp://h/a/t=1", TrackUrl("rtsp://h/a", "t=1"));
  EXPECT_EQ("rtsp://o/x", TrackUrl("rtsp://h/a", "rtsp://o/x"));
  EXPECT_EQ("rtsp://h/a", TrackUrl("rtsp://h/a", "*"));
}

}  // namespace
}  // namespace rtspload
