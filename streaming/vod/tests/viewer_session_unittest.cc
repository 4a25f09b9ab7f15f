// A viewer's session on the server as a bare RTSP client sees it, with a
// short configured time-out (1 s, so three missed checks end a session in
// a few seconds): a paused session lives as long as its client keeps it
// alive, over TCP with requests and over UDP with receiver reports alone;
// UDP media comes from a port pair the server really holds, to the RTSP
// peer's ports, and the pair is let go at TEARDOWN and when the
// connection drops; a clock-range PLAY on demand is answered; the first
// PLAY's RTP-Info carries the numbers of the packets that follow; a
// viewer whose RTP port refuses datagrams for a while keeps its session.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "streaming/server/server_api.h"
#include "streaming/server/tests/rtsp_peer.h"
#include "streaming/server/tests/temp_folder.h"
#include "streaming/server/tests/test_server.h"
#include "streaming/vod/tests/rtsp_exchange.h"
#include "streaming/vod/tests/test_media.h"
#include "streaming/vod/tests/vod_server_suite.h"
#include "streaming/vod/vod_man.h"

namespace {

using namespace std::chrono_literals;

using vod_test::HeaderValue;

// A UDP port pair of the client (RTP even, RTCP the next one).
struct UdpPair {
  int rtp = -1, rtcp = -1, port = 0;
  UdpPair() {
    for (int attempt = 0; attempt < 50 && port == 0; ++attempt) {
      rtp = Bound(0);
      const int p = LocalPort(rtp);
      if (p % 2 == 0 && (rtcp = Bound(p + 1)) >= 0) {
        port = p;
      } else {
        close(rtp);
      }
    }
  }
  ~UdpPair() {
    close(rtp);
    close(rtcp);
  }
  static int Bound(int port) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(s);
      return -1;
    }
    return s;
  }
  static int LocalPort(int s) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
  }
  // One datagram within `ms`, and the port it came from.
  static std::string Receive(int s, int ms, int* from_port = nullptr) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return "";
    char b[2048];
    sockaddr_in from{};
    socklen_t n = sizeof from;
    const ssize_t got = recvfrom(s, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&from), &n);
    if (from_port) *from_port = ntohs(from.sin_port);
    return got > 0 ? std::string(b, static_cast<std::size_t>(got)) : "";
  }
  static void Drain(int s) {
    while (!Receive(s, 0).empty()) {
    }
  }
  // A receiver report (RTCP type 201, no report blocks) to the server.
  void SendReport(int server_rtcp_port) const {
    const unsigned char rr[8] = {0x80, 201, 0, 1, 0x12, 0x34, 0x56, 0x78};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(server_rtcp_port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(rtcp, rr, sizeof rr, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
};

// True while some socket holds the UDP port.
bool PortHeld(int port) {
  const int s = UdpPair::Bound(0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  close(s);
  const int t = socket(AF_INET, SOCK_DGRAM, 0);
  const bool held = bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
  close(t);
  return held;
}

bool PortLetGo(int port) {
  for (int i = 0; i < 100; ++i) {
    if (!PortHeld(port)) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

class ViewerSession : public VodServerSuite {
 protected:
  static void SetUpTestSuite() {
    const std::string vod = MakeVodFolder();
    const std::string clip = QWVODSESION::testing_support::Make(
        "viewer_video_20s.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=20 -c:v libx264 -preset "
                                "ultrafast -g 25 -pix_fmt yuv420p");
    if (clip.empty()) return;
    std::filesystem::copy_file(clip, vod + "/v.mp4");
    StartServer(0x5, "[SS_RTSPSVR]\ntaskthread=2\ntimeout=1000\nsessionlog.enable=1\nsessionlog.level=5\n"
                     "sessionlog.path=" + root_->file("slog") + "\n[SS_VOD]\ntaskthread=2\nopenerThread=1\n"
                     "[publish]\nname=vod\n[vod]\ntype=2\npath=" + vod + "\n");
  }
  static std::string Url() { return VodServerSuite::Url("v.mp4"); }

  // DESCRIBE and SETUP of the video track with `transport`.
  static RtspPeer::Reply Open(RtspPeer& peer, const std::string& transport) {
    const RtspPeer::Reply d = vod_test::Describe(peer, Url());
    EXPECT_EQ(200, d.status);
    return vod_test::Setup(peer, Url(), vod_test::TrackControl(d.body, "video"), transport);
  }

};

TEST_F(ViewerSession, APausedSessionLivesWhileItsClientKeepsItAlive) {
  // "" : no keep-alive at all; the session must end.
  for (const char* keep_alive : {"GET_PARAMETER", "OPTIONS", "SET_PARAMETER", ""}) {
    SCOPED_TRACE(keep_alive);
    RtspPeer peer(port_);
    const RtspPeer::Reply setup = Open(peer, "RTP/AVP/TCP;unicast;interleaved=0-1");
    ASSERT_EQ(200, setup.status);
    EXPECT_NE(std::string::npos, HeaderValue(setup.head, "Session").find(";timeout=1")) << setup.head;
    peer.Request("PLAY", Url());
    ASSERT_EQ(200, peer.NextReply().status);
    // The play's sender report, then its media.
    EXPECT_EQ(1, peer.NextFrame().channel);
    EXPECT_EQ(0, peer.NextFrame().channel);
    peer.Request("PAUSE", Url());
    ASSERT_EQ(200, peer.NextReply().status);
    // Paused for 6 s: twice the time after which an idle session ends.
    const auto until = std::chrono::steady_clock::now() + 6s;
    if (*keep_alive) {
      while (std::chrono::steady_clock::now() < until) {
        peer.Request(keep_alive, Url());
        ASSERT_EQ(200, peer.NextReply().status);
        std::this_thread::sleep_for(500ms);
      }
      peer.Request("PLAY", Url());
      const RtspPeer::Reply play = peer.NextReply();
      EXPECT_EQ(200, play.status);
      EXPECT_EQ(HeaderValue(setup.head, "Session"), HeaderValue(play.head, "Session"));
      EXPECT_EQ(0, peer.NextFrame().channel) << "the same session plays on";
    } else {
      EXPECT_TRUE(peer.Closed(30000)) << "an idle session stays";
    }
  }
}

// A viewer's RTP port closed for a while (a client restarting its
// receiver): the server's datagrams meet a closed port and are refused,
// the session stays, and media comes again once the port is open.
TEST_F(ViewerSession, UdpViewerWhosePortRefusesForAWhileKeepsItsSession) {
  UdpPair mine;
  ASSERT_NE(0, mine.port);
  RtspPeer peer(port_);
  const RtspPeer::Reply setup = Open(peer, "RTP/AVP;unicast;client_port=" + std::to_string(mine.port) + "-" +
                                               std::to_string(mine.port + 1));
  ASSERT_EQ(200, setup.status) << setup.head;
  const std::string transport = HeaderValue(setup.head, "Transport");
  const std::size_t sp = transport.find("server_port=");
  ASSERT_NE(std::string::npos, sp) << transport;
  const int server_port = std::atoi(transport.c_str() + sp + 12);
  peer.Request("PLAY", Url());
  ASSERT_EQ(200, peer.NextReply().status);
  ASSERT_FALSE(UdpPair::Receive(mine.rtp, 5000).empty());
  close(mine.rtp);
  for (int i = 0; i < 8; ++i) {
    mine.SendReport(server_port + 1);
    std::this_thread::sleep_for(250ms);
  }
  mine.rtp = UdpPair::Bound(mine.port);
  ASSERT_GE(mine.rtp, 0) << "the port was taken meanwhile";
  int from = 0;
  EXPECT_FALSE(UdpPair::Receive(mine.rtp, 5000, &from).empty()) << "no media after the port opened again";
  EXPECT_EQ(server_port, from);
  peer.Request("TEARDOWN", Url());
  EXPECT_EQ(200, peer.NextReply().status);
}

TEST_F(ViewerSession, UdpMediaComesFromTheServersPortsAndReportsKeepThePausedSession) {
  UdpPair mine;
  ASSERT_NE(0, mine.port);
  int server_port = 0;
  {
    RtspPeer peer(port_);
    // A destination of its own is not where media goes: the RTSP peer is.
    const RtspPeer::Reply setup =
        Open(peer, "RTP/AVP;unicast;client_port=" + std::to_string(mine.port) + "-" + std::to_string(mine.port + 1) +
                       ";destination=192.0.2.1");
    ASSERT_EQ(200, setup.status) << setup.head;
    const std::string transport = HeaderValue(setup.head, "Transport");
    const std::size_t sp = transport.find("server_port=");
    ASSERT_NE(std::string::npos, sp) << transport;
    server_port = std::atoi(transport.c_str() + sp + 12);
    EXPECT_EQ(0, server_port % 2);
    EXPECT_TRUE(PortHeld(server_port));
    EXPECT_TRUE(PortHeld(server_port + 1));
    peer.Request("PLAY", Url());
    const RtspPeer::Reply play = peer.NextReply();
    ASSERT_EQ(200, play.status);
    int from = 0;
    const std::string rtp = UdpPair::Receive(mine.rtp, 5000, &from);
    ASSERT_GE(rtp.size(), 12u);
    EXPECT_EQ(server_port, from);
    // The PLAY answer's RTP-Info names the packets that follow.
    const std::string info = HeaderValue(play.head, "RTP-Info");
    const vod_test::RtpHead first = vod_test::ReadRtpHead(rtp);
    EXPECT_NE(std::string::npos, info.find("seq=" + std::to_string(first.sequence) + ";")) << info;
    EXPECT_NE(std::string::npos, info.find("ssrc=" + std::to_string(first.ssrc) + ";")) << info;
    EXPECT_NE(std::string::npos, info.find("rtptime=" + std::to_string(first.timestamp))) << info;
    std::string sr;
    for (int i = 0; i < 50 && (sr.size() < 2 || static_cast<std::uint8_t>(sr[1]) != 200); ++i) {
      sr = UdpPair::Receive(mine.rtcp, 200, &from);
    }
    ASSERT_GE(sr.size(), 2u) << "no sender report";
    EXPECT_EQ(server_port + 1, from);
    peer.Request("PAUSE", Url());
    ASSERT_EQ(200, peer.NextReply().status);
    // 6 s paused with no request at all: receiver reports keep it.
    for (int i = 0; i < 12; ++i) {
      mine.SendReport(server_port + 1);
      std::this_thread::sleep_for(500ms);
    }
    UdpPair::Drain(mine.rtp);
    peer.Request("PLAY", Url());
    EXPECT_EQ(200, peer.NextReply().status);
    EXPECT_FALSE(UdpPair::Receive(mine.rtp, 5000).empty()) << "the same session plays on";
    peer.Request("TEARDOWN", Url());
    EXPECT_EQ(200, peer.NextReply().status);
    EXPECT_TRUE(PortLetGo(server_port)) << "held after TEARDOWN";
    EXPECT_TRUE(PortLetGo(server_port + 1));
  }
  // The connection dropped without TEARDOWN; and a paused UDP session
  // without reports ends.
  for (const bool drop : {true, false}) {
    SCOPED_TRACE(drop ? "connection dropped" : "no reports");
    auto peer = std::make_unique<RtspPeer>(port_);
    const RtspPeer::Reply setup = Open(*peer, "RTP/AVP;unicast;client_port=" + std::to_string(mine.port) + "-" +
                                                  std::to_string(mine.port + 1));
    ASSERT_EQ(200, setup.status);
    const std::string transport = HeaderValue(setup.head, "Transport");
    const int held = std::atoi(transport.c_str() + transport.find("server_port=") + 12);
    peer->Request("PLAY", Url());
    ASSERT_EQ(200, peer->NextReply().status);
    peer->Request("PAUSE", Url());
    ASSERT_EQ(200, peer->NextReply().status);
    if (drop) {
      peer.reset();
    } else {
      // Ended on the handler's ticks after the time-out: seconds on an
      // idle machine, more under a sanitizer on a loaded one.
      EXPECT_TRUE(peer->Closed(30000));
    }
    EXPECT_TRUE(PortLetGo(held));
    EXPECT_TRUE(PortLetGo(held + 1));
  }
}

TEST_F(ViewerSession, ARefusedSetupLeavesTheConnectionForAnotherTry) {
  RtspPeer peer(port_);
  EXPECT_EQ(461, Open(peer, "RTP/AVP;multicast").status);
  peer.Request("DESCRIBE", Url(), "User-Agent: t\r\n");  // the connection is still there
  EXPECT_EQ(455, peer.NextReply().status);
}

// The same SETUP with its transport parameters in other orders, with
// parameters that choose no delivery among them, is answered alike.
TEST_F(ViewerSession, TransportParametersInAnyOrderAreAnsweredAlike) {
  UdpPair mine;
  ASSERT_NE(0, mine.port);
  const std::string ports = std::to_string(mine.port) + "-" + std::to_string(mine.port + 1);
  const struct {
    const char* name;
    std::vector<std::string> transports;
  } kGroups[] = {
      {"udp",
       {"RTP/AVP;unicast;client_port=" + ports, "RTP/AVP;destination=127.0.0.1;client_port=" + ports + ";unicast",
        "RTP/AVP;client_port=" + ports + ";unicast;mode=play", "RTP/AVP;mode=\"PLAY\";ttl=16;unicast;client_port=" + ports,
        "RTP/AVP;unicast;client_port=" + ports + ",RTP/AVP/TCP;unicast;interleaved=0-1"}},
      {"tcp",
       {"RTP/AVP/TCP;unicast;interleaved=0-1", "RTP/AVP/TCP;mode=play;interleaved=0-1",
        "RTP/AVP/TCP;interleaved=0-1;unicast", "RTP/AVP/TCP;destination=127.0.0.1;unicast;interleaved=0-1"}},
  };
  for (const auto& group : kGroups) {
    SCOPED_TRACE(group.name);
    std::string first;
    for (const std::string& transport : group.transports) {
      SCOPED_TRACE(transport);
      RtspPeer peer(port_);
      const RtspPeer::Reply setup = Open(peer, transport);
      EXPECT_EQ(200, setup.status) << setup.head;
      // The server's own port pair is the session's: it is not compared.
      std::string answer = HeaderValue(setup.head, "Transport");
      const std::size_t sp = answer.find(";server_port=");
      if (sp != std::string::npos) answer.erase(sp, answer.find(';', sp + 1) - sp);
      if (first.empty()) first = answer;
      EXPECT_EQ(first, answer);
      peer.Request("TEARDOWN", Url());
      EXPECT_EQ(200, peer.NextReply().status);
    }
    EXPECT_FALSE(first.empty());
  }
}

// Neither the proxy's nor the server's credentials of a request reach the
// session log; the request itself does.
TEST_F(ViewerSession, CredentialsStayOutOfTheSessionLog) {
  const std::string proxy = "cHJveHk6cHJveHlzZWNyZXQ=", user = "dXNlcjp1c2Vyc2VjcmV0";
  {
    RtspPeer peer(port_);
    peer.Request("DESCRIBE", Url(),
                 "User-Agent: credentials-test\r\nProxy-Authorization: Basic " + proxy +
                     "\r\nAuthorization: Basic " + user + "\r\n");
    EXPECT_EQ(200, peer.NextReply().status);
    peer.Request("TEARDOWN", Url());
    EXPECT_EQ(200, peer.NextReply().status);
  }
  std::string logs;
  for (int i = 0; i < 100 && logs.find("credentials-test") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    logs.clear();
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_->file("slog"), ec)) {
      if (e.is_regular_file()) logs += TempFolder::read(e.path().string());
    }
  }
  ASSERT_NE(std::string::npos, logs.find("credentials-test")) << "the DESCRIBE was not logged";
  EXPECT_EQ(std::string::npos, logs.find(proxy));
  EXPECT_EQ(std::string::npos, logs.find(user));
  EXPECT_EQ(std::string::npos, logs.find("secret"));
}

TEST_F(ViewerSession, AClockRangePlayIsAnswered) {
  RtspPeer peer(port_);
  ASSERT_EQ(200, Open(peer, "RTP/AVP/TCP;unicast;interleaved=0-1").status);
  peer.Request("PLAY", Url(), "Range: clock=20260101T100000Z-\r\n");
  const RtspPeer::Reply play = peer.NextReply();
  EXPECT_EQ(200, play.status);
  EXPECT_NE(std::string::npos, HeaderValue(play.head, "RTP-Info").find("seq=")) << play.head;
  EXPECT_EQ(1, peer.NextFrame().channel);  // the play's sender report
  EXPECT_EQ(0, peer.NextFrame().channel);
}

}  // namespace
