#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <filesystem>
#include <string>
#include <thread>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "streaming/net/mem_pool.h"
#include "streaming/server/server_api.h"
#include "streaming/server/deny_ip_list.h"
#include "streaming/server/source_registry.h"
#include "streaming/server/streaming_server.h"
#include "streaming/server/tests/free_port.h"
#include "streaming/server/tests/rtsp_peer.h"
#include "streaming/server/tests/temp_folder.h"
#include "streaming/server/tests/test_server.h"

namespace {

const char kSdp[] =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n"
    "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:trackID=2\r\n";

// An RTP packet: version 2, payload type, sequence, timestamp, SSRC, payload.
std::string Rtp(int pt, int seq, std::uint32_t ts, std::uint32_t ssrc, const std::string& payload) {
  std::string p(12, '\0');
  p[0] = static_cast<char>(0x80);
  p[1] = static_cast<char>(pt);
  p[2] = static_cast<char>(seq >> 8);
  p[3] = static_cast<char>(seq & 0xFF);
  for (int i = 0; i < 4; ++i) {
    p[4 + i] = static_cast<char>(ts >> (24 - 8 * i));
    p[8 + i] = static_cast<char>(ssrc >> (24 - 8 * i));
  }
  return p + payload;
}

std::string RtcpApp(const std::string& data) { return std::string("\x80\xCC\0\0\0\0\0\0\0\0\0\0", 12) + data; }

class RtspServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempFolder();
    const std::string config = dir_->write(
        "config.ini", "[SS_RTSPSVR]\ntaskthread=2\ntimeout=0\nrtsp.maxsession=20\ntcpdelay=500\n"
                      "sessionlog.enable=1\nsessionlog.level=5\nsessionlog.path=" + dir_->path() + "/slog\n");
    ASSERT_TRUE(StartTestServer(0x11, config, &port_)) << streamserver_GetLastErrorMsg();
  }
  static void TearDownTestSuite() {
    streamserver_Stop();
    delete dir_;
  }
  // Each case starts with the sessions of the one before gone: they close
  // on the handler threads after their peers hang up, and the session
  // limit counts them until they are.
  void SetUp() override {
    for (int i = 0; i < 250 && GetStreamingServer().Rtsp().SessionCount() != 0; ++i) Sleep(20);
    ASSERT_EQ(0, GetStreamingServer().Rtsp().SessionCount());
  }
  static std::string Url(const std::string& path) { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/" + path; }

  // A publisher of `channel` that has set up both tracks and played.
  static void Publish(RtspPeer& pub, const std::string& channel) {
    pub.Request("ANNOUNCE", Url(channel), "Content-Type: application/sdp\r\n", kSdp);
    ASSERT_EQ(200, pub.NextReply().status);
    pub.Request("SETUP", Url(channel + "/trackID=1"), "Transport: RTP/AVP/TCP;interleaved=0-1;mode=record\r\n");
    ASSERT_EQ(200, pub.NextReply().status);
    pub.Request("SETUP", Url(channel + "/trackID=2"), "Transport: RTP/AVP/TCP;interleaved=2-3;mode=record\r\n");
    ASSERT_EQ(200, pub.NextReply().status);
    pub.Request("PLAY", Url(channel));
    ASSERT_EQ(200, pub.NextReply().status);
  }
  // A viewer that has set up the video track on channels 0-1 and sent PLAY.
  static void View(RtspPeer& viewer, const std::string& channel, std::string* sdp) {
    viewer.Request("DESCRIBE", Url(channel), "User-Agent: test viewer\r\n");
    const RtspPeer::Reply describe = viewer.NextReply();
    ASSERT_EQ(200, describe.status) << describe.head;
    *sdp = describe.body;
    viewer.Request("SETUP", Url(channel + "/trackID=1"), "Transport: RTP/AVP/TCP;interleaved=0-1\r\n");
    ASSERT_EQ(200, viewer.NextReply().status);
    viewer.Request("PLAY", Url(channel), "Range: npt=0.000-\r\n");
  }

  static TempFolder* dir_;
  static int port_;
};
TempFolder* RtspServerTest::dir_ = nullptr;
int RtspServerTest::port_ = 0;

int SeqOf(const std::string& rtp) {
  return rtp.size() >= 4 ? (static_cast<std::uint8_t>(rtp[2]) << 8) | static_cast<std::uint8_t>(rtp[3]) : -1;
}

// The publisher sends video until every viewer has its PLAY answer (a
// viewer whose PLAY the server has not handled yet gets no packets).
void FlowUntilAnswered(RtspPeer& pub, const std::vector<RtspPeer*>& viewers, int* seq,
                       std::vector<RtspPeer::Reply>* replies) {
  replies->assign(viewers.size(), RtspPeer::Reply{});
  for (int round = 0; round < 250; ++round) {
    ++*seq;
    pub.SendFrame(0, Rtp(96, *seq, static_cast<std::uint32_t>(*seq) * 3000, 0x1234, "v"));
    bool all = true;
    for (std::size_t i = 0; i < viewers.size(); ++i) {
      if ((*replies)[i].status == 0 && viewers[i]->Readable(20)) (*replies)[i] = viewers[i]->NextReply();
      all = all && (*replies)[i].status != 0;
    }
    if (all) return;
  }
}

TEST_F(RtspServerTest, ViewerGetsThePublishersMedia) {
  RtspPeer pub(port_);
  ASSERT_TRUE(pub.connected());
  Publish(pub, "live/cam1");
  RtspPeer viewer(port_);
  std::string sdp;
  View(viewer, "live/cam1", &sdp);
  EXPECT_NE(std::string::npos, sdp.find("a=rtpmap:96 H264/90000"));
  int seq = 0;
  std::vector<RtspPeer::Reply> replies;
  FlowUntilAnswered(pub, {&viewer}, &seq, &replies);
  ASSERT_EQ(200, replies[0].status);
  // RTP-Info names the video sequence the viewer starts from; audio has none yet.
  const std::size_t at = replies[0].head.find("url=trackID=1;seq=");
  ASSERT_NE(std::string::npos, at) << replies[0].head;
  const int start = std::stoi(replies[0].head.substr(at + 18));
  EXPECT_NE(std::string::npos, replies[0].head.find("url=trackID=2;seq=0;"));
  pub.SendFrame(2, Rtp(0, 7, 160, 0x5678, "audio"));  // audio: not set up by this viewer
  for (int i = 0; i < 3; ++i) {
    ++seq;
    pub.SendFrame(0, Rtp(96, seq, static_cast<std::uint32_t>(seq) * 3000, 0x1234, "v"));
  }
  // Every packet from the answer on arrives, in order, on the video channel.
  int expect = -1;
  for (;;) {
    const RtspPeer::Frame f = viewer.NextFrame();
    ASSERT_EQ(0, f.channel);
    const int s = SeqOf(f.data);
    if (expect < 0) {
      EXPECT_TRUE(s == start || s == start + 1) << s << " after " << start;
    } else {
      EXPECT_EQ(expect, s);
    }
    EXPECT_EQ(Rtp(96, s, static_cast<std::uint32_t>(s) * 3000, 0x1234, "v"), f.data);
    expect = s + 1;
    if (s == seq) break;
  }

  viewer.Request("TEARDOWN", Url("live/cam1"));
  EXPECT_EQ(200, viewer.NextReply().status);
  EXPECT_TRUE(viewer.Closed());
  pub.Request("TEARDOWN", Url("live/cam1"));
  EXPECT_EQ(200, pub.NextReply().status);
  EXPECT_TRUE(pub.Closed());
}

// A viewer over UDP gets the channel's packets on its RTP port, in order
// and intact, and the track's sender report on its RTCP port: the first
// is due with the first packet sent, and goes with the media's batch.
TEST_F(RtspServerTest, UdpViewerGetsTheMediaAndASenderReport) {
  const int packets_before = netengine::MemPool().InUse();
  RtspPeer pub(port_);
  ASSERT_TRUE(pub.connected());
  Publish(pub, "live/udp1");
  const int rtp = socket(AF_INET, SOCK_DGRAM, 0);
  const int rtcp = socket(AF_INET, SOCK_DGRAM, 0);
  const int rtp_port = ntohs(BindLoopback(rtp).sin_port);
  const int rtcp_port = ntohs(BindLoopback(rtcp).sin_port);
  timeval wait{5, 0};
  for (int s : {rtp, rtcp}) setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  RtspPeer viewer(port_);
  viewer.Request("DESCRIBE", Url("live/udp1"), "User-Agent: test viewer\r\n");
  ASSERT_EQ(200, viewer.NextReply().status);
  viewer.Request("SETUP", Url("live/udp1/trackID=1"),
                 "Transport: RTP/AVP;unicast;client_port=" + std::to_string(rtp_port) + "-" +
                     std::to_string(rtcp_port) + "\r\n");
  const RtspPeer::Reply setup = viewer.NextReply();
  ASSERT_EQ(200, setup.status) << setup.head;
  viewer.Request("PLAY", Url("live/udp1"), "Range: npt=0.000-\r\n");
  int seq = 0;
  std::vector<RtspPeer::Reply> replies;
  FlowUntilAnswered(pub, {&viewer}, &seq, &replies);
  ASSERT_EQ(200, replies[0].status);
  for (int i = 0; i < 3; ++i) {
    ++seq;
    pub.SendFrame(0, Rtp(96, seq, static_cast<std::uint32_t>(seq) * 3000, 0x1234, "v"));
  }
  char buffer[2048];
  int expect = -1;
  for (;;) {
    const ssize_t n = recv(rtp, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0) << "no RTP after " << expect;
    const std::string got(buffer, static_cast<std::size_t>(n));
    const int s = SeqOf(got);
    if (expect >= 0) {
      EXPECT_EQ(expect, s);
    }
    EXPECT_EQ(Rtp(96, s, static_cast<std::uint32_t>(s) * 3000, 0x1234, "v"), got);
    expect = s + 1;
    if (s == seq) break;
  }
  const ssize_t n = recv(rtcp, buffer, sizeof buffer, 0);
  ASSERT_GE(n, 28) << "no sender report";
  EXPECT_EQ(200, static_cast<std::uint8_t>(buffer[1]));  // SR
  close(rtp);
  close(rtcp);
  viewer.Request("TEARDOWN", Url("live/udp1"));
  EXPECT_EQ(200, viewer.NextReply().status);
  pub.Request("TEARDOWN", Url("live/udp1"));
  EXPECT_EQ(200, pub.NextReply().status);
  // Every packet and report the sessions and the channel's source held
  // goes back to the pool (the source ends on its own thread, after).
  for (int i = 0; i < 250 && netengine::MemPool().InUse() != packets_before; ++i) Sleep(20);
  EXPECT_EQ(packets_before, netengine::MemPool().InUse());
}

// The first frame on the channel, skipping media on other channels.
RtspPeer::Frame FrameOn(RtspPeer& peer, int channel) {
  for (;;) {
    RtspPeer::Frame f = peer.NextFrame();
    if (f.channel == channel || f.channel < 0) return f;
  }
}

TEST_F(RtspServerTest, RtcpFromOneViewerReachesTheOthersAndThePublisher) {
  RtspPeer pub(port_);
  Publish(pub, "live/relay");
  RtspPeer a(port_), b(port_);
  std::string sdp;
  View(a, "live/relay", &sdp);
  View(b, "live/relay", &sdp);
  int seq = 0;
  std::vector<RtspPeer::Reply> replies;
  FlowUntilAnswered(pub, {&a, &b}, &seq, &replies);
  ASSERT_EQ(200, replies[0].status);
  ASSERT_EQ(200, replies[1].status);
  a.SendFrame(1, std::string("\x80\xCC\0\0", 4));  // shorter than its head: dropped
  a.SendFrame(1, RtcpApp("from-a"));
  EXPECT_EQ(RtcpApp("from-a"), FrameOn(b, 1).data);
  EXPECT_EQ(RtcpApp("from-a"), FrameOn(pub, 1).data);
  // A's own client never hears it back: everything up to the next marked
  // packet is media.
  pub.SendFrame(0, Rtp(96, ++seq, 0, 1, "marker"));
  for (;;) {
    const RtspPeer::Frame f = a.NextFrame();
    ASSERT_EQ(0, f.channel);
    if (f.data == Rtp(96, seq, 0, 1, "marker")) break;
  }
}

TEST_F(RtspServerTest, SessionLogsAreNamedByChannelAndRole) {
  {
    RtspPeer pub(port_);
    Publish(pub, "live/named");
    RtspPeer viewer(port_);
    std::string sdp;
    View(viewer, "live/named", &sdp);
    int seq = 0;
    std::vector<RtspPeer::Reply> replies;
    FlowUntilAnswered(pub, {&viewer}, &seq, &replies);
  }
  // The sessions end once their connections close; their logs are renamed then.
  bool publisher = false, viewer = false;
  for (int i = 0; i < 100 && !(publisher && viewer); ++i) {
    for (const auto& e : std::filesystem::directory_iterator(dir_->path() + "/slog")) {
      const std::string name = e.path().filename();
      publisher = publisher || name.rfind("named_ANN_", 0) == 0;
      viewer = viewer || name.rfind("named_LIV_", 0) == 0;
    }
    if (!(publisher && viewer)) Sleep(20);
  }
  EXPECT_TRUE(publisher);
  EXPECT_TRUE(viewer);
}

TEST_F(RtspServerTest, UnknownChannelsAndTakenNames) {
  RtspPeer viewer(port_);
  viewer.Request("DESCRIBE", Url("live/nobody"), "User-Agent: x\r\n");
  EXPECT_EQ(404, viewer.NextReply().status);
  EXPECT_TRUE(viewer.Closed());

  RtspPeer first(port_);
  Publish(first, "live/taken");
  RtspPeer second(port_);
  second.Request("ANNOUNCE", Url("live/taken"), "Content-Type: application/sdp\r\n", kSdp);
  EXPECT_TRUE(second.Closed());  // the second publisher ends
  srvid::tAddress owner{};
  EXPECT_EQ(1, GetLiveMan().FindLive("taken", &owner));  // the first stays

  RtspPeer garbage(port_);
  garbage.Write(std::string("\x16\x03\x01 definitely not rtsp\r\n\r\n"));
  EXPECT_TRUE(garbage.Closed());
  RtspPeer big(port_);
  big.Write("OPTIONS " + Url("x") + " RTSP/1.0\r\nCSeq: 1\r\nX: " + std::string(5000, 'a') + "\r\n\r\n");
  EXPECT_EQ(503, big.NextReply().status);
  EXPECT_TRUE(big.Closed());
  // The server still serves.
  RtspPeer after(port_);
  after.Request("OPTIONS", Url("x"));
  EXPECT_EQ(200, after.NextReply().status);
}

TEST_F(RtspServerTest, PublisherLeavingClosesItsViewers) {
  auto pub = std::make_unique<RtspPeer>(port_);
  Publish(*pub, "live/gone");
  RtspPeer viewer(port_);
  std::string sdp;
  View(viewer, "live/gone", &sdp);
  int seq = 0;
  std::vector<RtspPeer::Reply> replies;
  FlowUntilAnswered(*pub, {&viewer}, &seq, &replies);
  ASSERT_EQ(200, replies[0].status);
  pub.reset();  // the publisher's connection drops
  EXPECT_TRUE(viewer.Closed());
  srvid::tAddress owner{};
  EXPECT_EQ(0, GetLiveMan().FindLive("gone", &owner));
}

TEST_F(RtspServerTest, SessionsOverTheLimitAreRefused) {
  std::vector<std::unique_ptr<RtspPeer>> peers;
  for (int i = 0; i < 25; ++i) peers.push_back(std::make_unique<RtspPeer>(port_));
  // Every connection is accepted (and counted) before any of them ends.
  for (auto& peer : peers) {
    peer->Request("OPTIONS", Url("x"));
    ASSERT_EQ(200, peer->NextReply().status);
  }
  int not_found = 0, refused = 0;
  for (auto& peer : peers) {
    peer->Request("DESCRIBE", Url("live/nobody"), "User-Agent: x\r\n");
    const int status = peer->NextReply().status;
    not_found += status == 404;
    refused += status == 503;
    EXPECT_TRUE(status == 404 || status == 503) << status;
    EXPECT_TRUE(peer->Closed());
  }
  EXPECT_LE(not_found, 20);
  EXPECT_GE(refused, 5);
  // A publisher over the limit is refused the same way.
  peers.clear();
  for (int i = 0; i < 25; ++i) peers.push_back(std::make_unique<RtspPeer>(port_));
  peers.back()->Request("ANNOUNCE", Url("live/late"), "Content-Type: application/sdp\r\n", kSdp);
  EXPECT_EQ(503, peers.back()->NextReply().status);
  srvid::tAddress owner{};
  EXPECT_EQ(0, GetLiveMan().FindLive("late", &owner));
}

TEST_F(RtspServerTest, DeniedClientsAreDisconnectedAtOnce) {
  const std::string deny = dir_->write("deny.ini", "[DENYIPLIST]\ncount=1\nIP0=127.0.0.1\n");
  GetDenyIpList().Load(deny);
  {
    RtspPeer peer(port_);
    peer.Request("OPTIONS", Url("x"));
    EXPECT_EQ(0, peer.NextReply().status);
    EXPECT_TRUE(peer.Closed());
  }
  GetDenyIpList().Load(dir_->write("deny.ini", "[DENYIPLIST]\ncount=0\n"));
  RtspPeer peer(port_);
  peer.Request("OPTIONS", Url("x"));
  EXPECT_EQ(200, peer.NextReply().status);
}

// A connection reads into a small buffer that grows with what comes: a
// long request and the largest frame still arrive whole when their bytes
// are split over many reads, and a head past the bound is refused.
TEST_F(RtspServerTest, LongUnitsArriveWholeOverSplitReads) {
  RtspPeer pub(port_);
  Publish(pub, "live/long");
  RtspPeer viewer(port_);
  const std::string pad = "X-Pad: " + std::string(3500, 'p') + "\r\n";
  const std::string describe =
      "DESCRIBE " + Url("live/long") + " RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: test viewer\r\n" + pad + "\r\n";
  for (std::size_t at = 0; at < describe.size(); at += 700) {
    viewer.Write(describe.substr(at, 700));
    Sleep(20);
  }
  const RtspPeer::Reply reply = viewer.NextReply();
  ASSERT_EQ(200, reply.status) << reply.head;
  EXPECT_NE(std::string::npos, reply.body.find("a=rtpmap:96 H264/90000"));
  viewer.Request("SETUP", Url("live/long/trackID=1"), "Transport: RTP/AVP/TCP;interleaved=0-1\r\n");
  ASSERT_EQ(200, viewer.NextReply().status);
  viewer.Request("PLAY", Url("live/long"), "Range: npt=0.000-\r\n");
  int seq = 0;
  std::vector<RtspPeer::Reply> replies;
  FlowUntilAnswered(pub, {&viewer}, &seq, &replies);
  ASSERT_EQ(200, replies[0].status);

  // The largest frame, its header and payload in separate writes.
  const std::string big = Rtp(96, ++seq, 7, 0x1234, std::string(10236 - 12, 'v'));
  const std::string frame = std::string("$\0", 2) + static_cast<char>(big.size() >> 8) +
                            static_cast<char>(big.size() & 0xFF) + big;
  for (std::size_t at = 0; at < frame.size(); at += 3000) {
    pub.Write(frame.substr(at, 3000));
    Sleep(20);
  }
  for (;;) {
    const RtspPeer::Frame f = viewer.NextFrame();
    ASSERT_EQ(0, f.channel);
    if (SeqOf(f.data) == seq) {
      EXPECT_EQ(big, f.data);
      break;
    }
  }

  RtspPeer over(port_);
  over.Write("OPTIONS " + Url("x") + " RTSP/1.0\r\nCSeq: 1\r\nX-Pad: " + std::string(11000, 'o') + "\r\n\r\n");
  EXPECT_EQ(503, over.NextReply().status);
  EXPECT_TRUE(over.Closed());
}

TEST_F(RtspServerTest, ASlowReaderIsDroppedWithoutStarvingOthers) {
  RtspPeer pub(port_);
  Publish(pub, "live/busy");
  RtspPeer fast(port_), slow(port_, 4096);
  std::string sdp;
  View(fast, "live/busy", &sdp);
  View(slow, "live/busy", &sdp);
  int seq = 0;
  std::vector<RtspPeer::Reply> replies;
  FlowUntilAnswered(pub, {&fast, &slow}, &seq, &replies);
  ASSERT_EQ(200, replies[0].status);
  ASSERT_EQ(200, replies[1].status);
  // The fast viewer reads on its own thread; the publisher sends in steps
  // of 50 packets, each once the fast viewer has the step before, so only
  // the slow viewer's backlog grows.
  const int first = seq + 1, last = seq + 20000;
  int in_order = 0, expect = -1;
  std::mutex mu;
  std::condition_variable progress;
  int received = 0;
  std::thread reader([&] {
    for (;;) {
      const RtspPeer::Frame f = fast.NextFrame();
      if (f.channel < 0) break;
      const int s = SeqOf(f.data);
      if (s < first) continue;  // from the start-up flow
      in_order += expect < 0 || s == expect;
      expect = s + 1;
      std::lock_guard<std::mutex> g(mu);
      ++received;
      progress.notify_all();
      if (s == last) break;
    }
    std::lock_guard<std::mutex> g(mu);
    received = -received;  // done (negative: ended early)
    progress.notify_all();
  });
  const std::string payload(1200, 'p');
  for (int s = first; s <= last; ++s) {
    pub.SendFrame(0, Rtp(96, s, 0, 7, payload));
    if ((s - first) % 50 == 49) {
      std::unique_lock<std::mutex> g(mu);
      progress.wait_for(g, std::chrono::seconds(10), [&] { return received < 0 || received >= s - first - 50; });
      if (received < 0) break;
    }
  }
  reader.join();
  EXPECT_EQ(-20000, received);
  EXPECT_EQ(20000, in_order);
  EXPECT_TRUE(slow.Closed());  // its backlog passed tcpdelay: the server ended it
}

// What the host hears from its source sessions.
// What the host's callbacks heard, on the server's threads: read it under
// `mu` (Messages) while the server runs.
struct HostEar {
  std::mutex mu;
  std::vector<int> codes;
  std::vector<int> counts;
  std::vector<std::string> messages;
  int close_id = 0;  // when set, the join callback closes this session
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> lock(mu);
    return messages;
  }
  std::vector<int> Counts() {
    std::lock_guard<std::mutex> lock(mu);
    return counts;
  }
};
void OnSourceEvent(SrcSessionUserValue user, int code, void* value, void*) {
  auto* ear = reinterpret_cast<HostEar*>(user);
  int close_id = 0;
  {
    std::lock_guard<std::mutex> lock(ear->mu);
    ear->codes.push_back(code);
    if (code == 1) ear->counts.push_back(*static_cast<int*>(value));
    if (code == 1) close_id = ear->close_id;
  }
  if (close_id) rtpSender_CloseSrcSession(close_id);
}
void OnSourceData(int length, const void* data, SrcSessionUserValue user) {
  auto* ear = reinterpret_cast<HostEar*>(user);
  std::lock_guard<std::mutex> lock(ear->mu);
  ear->messages.emplace_back(static_cast<const char*>(data), static_cast<std::size_t>(length));
}

TEST_F(RtspServerTest, SourceSessionIdsReuseSlotsWithNewGenerations) {
  const int a = rtpSender_OpenPullSession("ids-a", nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  const int b = rtpSender_OpenPullSession("ids-b", nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  ASSERT_NE(0, a);
  EXPECT_EQ(1, a & 0xFFFF) << std::hex << a;
  EXPECT_NE(a >> 16, b >> 16);
  rtpSender_CloseSrcSession(a);
  const int c = rtpSender_OpenPullSession("ids-c", nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(a >> 16, c >> 16);
  EXPECT_EQ((a & 0xFFFF) + 1, c & 0xFFFF);
  EXPECT_EQ(0, rtpSender_SetSDP(a, kSdp));  // the old id names nothing now
  EXPECT_EQ(0, rtpSender_SetSDP(c, "not an sdp"));
  EXPECT_EQ(0, rtpSender_SetSDP(c, "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 VP9/90000\r\n"));
  EXPECT_EQ(1, rtpSender_SetSDP(c, kSdp));
  EXPECT_EQ(0, rtpSender_SendMessage(c, 10229, std::string(10229, 'x').data()));
  EXPECT_EQ(1, rtpSender_SetNPTRange(c, 12.3456));
  EXPECT_EQ(1, rtpSender_SetClockRange(c, 0, 0));
  EXPECT_EQ(0, rtpSender_SetRate(0x7FFF0001, 1.5));
  rtpSender_CloseSrcSession(b);
  rtpSender_CloseSrcSession(c);
}

TEST_F(RtspServerTest, HostSourceReachesViewersAndHearsThem) {
  HostEar ear;
  const int id = rtpSender_OpenPullSession("src1", "", "", "", &OnSourceData, &OnSourceEvent,
                                           reinterpret_cast<SrcSessionUserValue>(&ear));
  ASSERT_NE(0, id);
  ASSERT_EQ(1, rtpSender_SetSDP(id, kSdp));
  RtspPeer viewer(port_);
  viewer.Request("DESCRIBE", Url("src1"), "User-Agent: x\r\n");
  const RtspPeer::Reply d = viewer.NextReply();
  ASSERT_EQ(200, d.status) << d.head;
  EXPECT_NE(std::string::npos, d.body.find("H264/90000"));
  viewer.Request("SETUP", Url("src1/trackID=1"), "Transport: RTP/AVP/TCP;interleaved=0-1\r\n");
  ASSERT_EQ(200, viewer.NextReply().status);
  viewer.Request("SETUP", Url("src1/trackID=2"), "Transport: RTP/AVP/TCP;interleaved=2-3\r\n");
  ASSERT_EQ(200, viewer.NextReply().status);
  viewer.Request("PLAY", Url("src1"));
  // A one-byte sample with bit 2 set goes out as one 13-byte packet of its own.
  RtspPeer::Reply play;
  for (int i = 0; i < 250 && play.status == 0; ++i) {
    const unsigned char flag = 0x04;
    EXPECT_EQ(1, rtpSender_Pushsample(id, 1, 96, 9000u * static_cast<unsigned>(i), 0, &flag, 1));
    if (viewer.Readable(20)) play = viewer.NextReply();
  }
  ASSERT_EQ(200, play.status);
  const unsigned char flag = 0x04;
  rtpSender_Pushsample(id, 1, 96, 1, 0, &flag, 1);  // one more once the viewer plays
  const RtspPeer::Frame f = viewer.NextFrame();
  EXPECT_EQ(0, f.channel);
  EXPECT_EQ(13u, f.data.size());
  EXPECT_EQ(0x04, static_cast<unsigned char>(f.data[12]));
  // A host message reaches the viewer as an RTCP application packet.
  EXPECT_EQ(1, rtpSender_SendMessage(id, 3, "abc"));
  const RtspPeer::Frame m = FrameOn(viewer, 3);
  EXPECT_EQ(std::string("\x80\xCC\0\0\0\0\0\0\0\0\0\0abc", 15), m.data);
  // The viewer's application packets reach the host.
  viewer.SendFrame(1, RtcpApp("hello host"));
  viewer.Request("OPTIONS", Url("src1"));  // its answer comes after the packet was handled
  EXPECT_EQ(200, viewer.NextReply().status);
  for (int i = 0; i < 250 && ear.Messages().empty(); ++i) viewer.Readable(20);
  const std::vector<std::string> messages = ear.Messages();
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("hello host", messages[0]);
  EXPECT_EQ(std::vector<int>{1}, ear.Counts());
  rtpSender_CloseSrcSession(id);
  EXPECT_TRUE(viewer.Closed());  // the source closed: the viewer ends
}

TEST_F(RtspServerTest, CallbackMayCloseItsOwnSession) {
  HostEar ear;
  const int id = rtpSender_OpenPullSession("src2", "", "", "", nullptr, &OnSourceEvent,
                                           reinterpret_cast<SrcSessionUserValue>(&ear));
  ear.close_id = id;
  ASSERT_EQ(1, rtpSender_SetSDP(id, kSdp));
  RtspPeer viewer(port_);
  viewer.Request("DESCRIBE", Url("src2"), "User-Agent: x\r\n");
  viewer.NextReply();
  EXPECT_TRUE(viewer.Closed());
  EXPECT_EQ(0, rtpSender_SetSDP(id, kSdp));
  srvid::tAddress owner{};
  EXPECT_EQ(0, GetLiveMan().FindLive("src2", &owner));
}

}  // namespace
