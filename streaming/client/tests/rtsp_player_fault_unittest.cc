// The player against a peer that misbehaves: a request that is never
// answered, an answer whose body stops short, a stream sent faster than
// the caller takes frames, and a peer slow to read what came last.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "streaming/client/rtsp_client.h"
#include "streaming/client/tests/player_session.h"
#include "streaming/client/tests/tiny_rtsp_peer.h"
#include "streaming/rtsp/track_queue.h"

namespace {

using client_test::PlayerSession;
using client_test::TinyRtspPeer;

constexpr int kReceiveTimeoutMs = 1000;
// Real-time bound for what must happen within the receive time-out; kept
// generous for a loaded two-core machine.
constexpr int kBoundMs = 15000;

const char kSdp[] =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=t\r\nt=0 0\r\na=range:npt=0-\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1;profile-level-id=42C01E\r\na=control:trackID=1\r\n";

std::string Ok(int cseq) { return "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\n"; }

// The answers of a well-behaved server, except for the method that the
// case makes misbehave.
std::string Answer(const std::string& bad_method, bool cut_body, const std::string& method, int cseq,
                   const std::string& url) {
  if (method == bad_method && !cut_body) return std::string();
  if (method == "OPTIONS") return Ok(cseq) + "Public: OPTIONS, DESCRIBE, SETUP, PLAY, GET_PARAMETER\r\n\r\n";
  if (method == "DESCRIBE") {
    const std::string sdp = kSdp;
    if (method == bad_method) {
      // Announces the whole description and sends half of it.
      return Ok(cseq) + "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
             "\r\n\r\n" + sdp.substr(0, sdp.size() / 2);
    }
    return Ok(cseq) + "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
           "\r\n\r\n" + sdp;
  }
  if (method == "SETUP") {
    return Ok(cseq) + "Session: 77;timeout=60\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n";
  }
  if (method == "PLAY") return Ok(cseq) + "Session: 77\r\nRange: npt=0.000-\r\nRTP-Info: url=" + url + "\r\n\r\n";
  return Ok(cseq) + "Session: 77\r\n\r\n";
}

struct SilentCase {
  const char* name;
  const char* method;
  bool cut_body;
  int requests_seen;  // requests the peer got before it stopped answering
};

class RtspPlayerSilentPeerTest : public ::testing::TestWithParam<SilentCase> {};

TEST_P(RtspPlayerSilentPeerTest, EndsWithTheErrorCallbackAfterTheReceiveTimeOut) {
  const SilentCase& c = GetParam();
  TinyRtspPeer peer(kSdp);
  const std::string url = peer.Url();
  peer.SetAnswer([&c, url](const std::string& method, int cseq, const std::string&) {
    return Answer(c.method, c.cut_body, method, cseq, url);
  });
  PlayerSession session(url);
  session.param().receive_timeout_ms = kReceiveTimeoutMs;
  ASSERT_TRUE(session.Create());
  const uint64_t start = platform::now_ms();
  if (std::string(c.method) == "PLAY") {
    ASSERT_EQ(session.WaitForState({4, 0}, kBoundMs), 4);
    ASSERT_EQ(RTSPClient_Cmd(session.handle(), 0, 0), 1);
  }
  ASSERT_TRUE(peer.WaitRequests(static_cast<std::size_t>(c.requests_seen), kBoundMs));
  ASSERT_TRUE(session.observer().WaitState(1, kBoundMs)) << "no error callback; state "
                                                        << RTSPClient_GetOption(session.handle(), 3);
  // Not before the time-out: a slow server still gets its time.
  EXPECT_GE(platform::now_ms() - start, static_cast<uint64_t>(kReceiveTimeoutMs));
  const auto states = session.observer().States();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].error, kErrNoAnswer);
  EXPECT_EQ(RTSPClient_GetOption(session.handle(), 3), 0);
  EXPECT_EQ(peer.Requests().size(), static_cast<std::size_t>(c.requests_seen));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RtspPlayerSilentPeerTest,
    ::testing::Values(SilentCase{"NoOptionsAnswer", "OPTIONS", false, 1},
                      SilentCase{"NoDescribeAnswer", "DESCRIBE", false, 2},
                      SilentCase{"DescribeBodyCutShort", "DESCRIBE", true, 2},
                      SilentCase{"NoSetupAnswer", "SETUP", false, 3},
                      SilentCase{"NoPlayAnswer", "PLAY", false, 4}),
    [](const ::testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.name); });

// A receive time-out of 0 is none: a request that stays unanswered for
// longer than any default time-out (5 s) leaves the session waiting, not
// closed.
TEST(RtspPlayerNoTimeOutTest, AnUnansweredRequestIsWaitedForWithoutATimeOut) {
  TinyRtspPeer peer(kSdp);
  const std::string url = peer.Url();
  peer.SetAnswer([url](const std::string& method, int cseq, const std::string&) {
    return Answer("DESCRIBE", false, method, cseq, url);
  });
  PlayerSession session(url);
  session.param().receive_timeout_ms = 0;
  ASSERT_TRUE(session.Create());
  ASSERT_TRUE(peer.WaitRequests(2, kBoundMs));
  EXPECT_FALSE(session.observer().WaitState(1, 6500)) << "ended although no time-out was asked for";
  EXPECT_TRUE(session.observer().States().empty());
  EXPECT_EQ(RTSPClient_GetOption(session.handle(), 3), 3) << "the exchange no longer runs";
}

// A server that pushes frames while the caller takes none: the queue keeps
// the newest frames within its bound and the session plays on.
TEST(RtspPlayerFloodTest, QueueStaysBoundedAndKeepsTheNewestFrames) {
  constexpr int kFrames = 6000;
  constexpr int kFrameBytes = 3000;  // 18 MB in all, more than twice the bound
  std::string flood;
  for (int i = 0; i < kFrames; ++i) {
    std::string nal(kFrameBytes, 'x');
    nal[0] = 0x65;
    const std::string index = std::to_string(i);
    nal.replace(1, index.size(), index);
    flood += TinyRtspPeer::Interleaved(
        0, TinyRtspPeer::Rtp(96, true, static_cast<uint16_t>(i), 3600u * static_cast<uint32_t>(i), 0xBBBB, nal));
  }
  TinyRtspPeer peer(kSdp);
  PlayerSession session(peer.Url());
  ASSERT_TRUE(session.CreateAndPlay(kBoundMs));
  ASSERT_TRUE(peer.SendToClient(flood));
  // Every packet was taken off the connection.
  const tNetStat* stat = RTSPClient_GetNetStat(session.handle());
  const uint64_t end = platform::now_ms() + kBoundMs;
  while (__atomic_load_n(&stat->track[0].packets, __ATOMIC_RELAXED) < static_cast<uint32_t>(kFrames) &&
         platform::now_ms() < end) {
    Sleep(10);
  }
  ASSERT_EQ(__atomic_load_n(&stat->track[0].packets, __ATOMIC_RELAXED), static_cast<uint32_t>(kFrames));

  int frames = 0;
  int64_t bytes = 0;
  std::string last;
  std::string buffer(1 << 20, '\0');
  for (;;) {
    int length = static_cast<int>(buffer.size()), flag = 0;
    int64_t time = 0;
    unsigned rtp = 0;
    if (RTSPClient_GetSample(session.handle(), 1, buffer.data(), &length, &time, &rtp, &flag) == 0) break;
    ++frames;
    bytes += length;
    last.assign(buffer.data(), static_cast<std::size_t>(length));
  }
  EXPECT_LE(frames, static_cast<int>(QWRTSP::CTrackQueues::kMaxQueuedFrames));
  EXPECT_LE(bytes, QWRTSP::CTrackQueues::kMaxQueuedBytes);
  EXPECT_GT(frames, 100);
  const std::string newest = std::to_string(kFrames - 1);
  EXPECT_NE(last.find("\x65" + newest + "x"), std::string::npos) << "the newest frame was not kept";
  EXPECT_EQ(RTSPClient_GetOption(session.handle(), 3), 5);
  EXPECT_TRUE(session.observer().States().empty());
}

// A relay channel is left by a message and the stop right after it, while
// the server's stream still comes in and the server has not read the
// message yet. The stop takes the stream until the server has read the
// message and ended the connection: a client gone at once answers the
// server's next packets with a reset, and a server that learns of the
// reset before it reads (as asyncio's streams do) throws the message away
// and sees a lost connection where the client left.
TEST(RtspPlayerStopTest, AStopTakesTheStreamUntilTheServerReadTheLastMessage) {
  TinyRtspPeer peer(kSdp);
  PlayerSession session(peer.Url());
  ASSERT_TRUE(session.CreateAndPlay(kBoundMs));
  auto left = [&] {
    for (const auto& frame : peer.Frames())
      if (frame.second.find("left") != std::string::npos) return true;
    return false;
  };
  // The stream: a packet every 2 ms until a send fails.
  std::atomic<bool> streaming{true}, refused_unread{false};
  std::thread stream([&] {
    const std::string packet =
        TinyRtspPeer::Interleaved(0, TinyRtspPeer::Rtp(96, true, 1, 3600, 0xBBBB, std::string(200, 'x')));
    while (streaming) {
      if (!peer.SendToClient(packet)) {
        refused_unread = !left();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  peer.HoldReading(true);
  const std::string leave = std::string{98, 0, 0, 4} + "left";
  ASSERT_NE(RTSPClient_SendMessage(session.handle(), static_cast<int>(leave.size()), leave.data()), 0);
  // The server reads again 100 ms into the stop.
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    peer.HoldReading(false);
  });
  EXPECT_EQ(RTSPClient_Cmd(session.handle(), 2, 0), 1);
  late.join();
  const uint64_t end = platform::now_ms() + kBoundMs;
  while (!peer.Ended() && platform::now_ms() < end) Sleep(10);
  streaming = false;
  stream.join();
  EXPECT_TRUE(left()) << "the message sent before the stop never reached the server";
  EXPECT_FALSE(refused_unread) << "the client was gone before the server read its last message";
  EXPECT_FALSE(peer.EndedByReset()) << "the stop reset the connection";
}

}  // namespace
