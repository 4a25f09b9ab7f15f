// What a viewer receives at the end of an MP4 file on demand: every RTP
// packet of each track, then that track's RTCP BYE, over UDP and over the
// RTSP connection. The viewer sits behind a link slower than the media (a
// rate-limited loopback in a network namespace of the test's own), so the
// server's sends back up at the end of the file: the BYE then has packets
// to overtake, and it must not.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "streaming/server/server_api.h"
#include "streaming/server/tests/rtsp_peer.h"
#include "streaming/server/tests/temp_folder.h"
#include "streaming/server/tests/test_server.h"
#include "streaming/vod/tests/rtsp_exchange.h"
#include "streaming/vod/tests/test_media.h"
#include "streaming/vod/vod_man.h"

namespace {

// Set in the copy of the test that runs inside its network namespace.
constexpr char kInsideVariable[] = "OSTRIX_TEST_SLOW_LINK";

// The link: far slower than the file's media, with room in the queue for
// everything the server's sockets hold, so nothing is dropped on the way.
constexpr char kShapeLink[] = "ip link set lo mtu 1500 up && tc qdisc add dev lo root tbf rate 400kbit burst 16kb limit 8mb";

// One datagram or interleaved frame as the viewer got it.
struct Arrival {
  int track;
  bool rtcp;
  std::string data;
  std::int64_t at_ns = 0;  // UDP: the kernel's receive time
};

std::uint32_t Word(const std::string& d, std::size_t at) {
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(d[i])); };
  return (b(at) << 24) | (b(at + 1) << 16) | (b(at + 2) << 8) | b(at + 3);
}

// The sources an RTCP compound packet says BYE for.
std::vector<std::uint32_t> ByeSources(const std::string& d) {
  std::vector<std::uint32_t> sources;
  for (std::size_t at = 0; at + 4 <= d.size();) {
    const std::size_t length = (((static_cast<std::uint8_t>(d[at + 2]) << 8) | static_cast<std::uint8_t>(d[at + 3])) + 1) * 4;
    if (at + length > d.size()) break;
    if (static_cast<std::uint8_t>(d[at + 1]) == 203) {
      const int count = static_cast<std::uint8_t>(d[at]) & 0x1F;
      for (int i = 0; i < count && at + 8 + 4 * i <= at + length; ++i) sources.push_back(Word(d, at + 4 + 4 * i));
    }
    at += length;
  }
  return sources;
}

// Per track: its RTP packets in arrival order, where its BYE came among
// all arrivals, and a line that tells how the track ended.
struct TrackEnd {
  std::vector<std::uint16_t> sequences;
  int bye_at = -1;       // index into the arrivals
  int rtp_after_bye = 0;
  std::string story;
};

std::map<int, TrackEnd> TrackEnds(const std::vector<Arrival>& got) {
  std::map<int, TrackEnd> ends;
  std::map<int, std::uint32_t> ssrc;
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Arrival& a = got[i];
    TrackEnd& e = ends[a.track];
    if (!a.rtcp) {
      const vod_test::RtpHead h = vod_test::ReadRtpHead(a.data);
      if (!h.valid) continue;
      ssrc[a.track] = h.ssrc;
      e.sequences.push_back(h.sequence);
      if (e.bye_at >= 0) ++e.rtp_after_bye;
      labels.push_back("rtp" + std::to_string(a.track) + ":" + std::to_string(h.sequence));
      continue;
    }
    const std::vector<std::uint32_t> bye = ByeSources(a.data);
    if (bye.empty()) {
      labels.push_back("sr" + std::to_string(a.track));
      continue;
    }
    labels.push_back("BYE" + std::to_string(a.track));
    if (e.bye_at < 0 && ssrc.count(a.track) && std::find(bye.begin(), bye.end(), ssrc[a.track]) != bye.end()) {
      e.bye_at = static_cast<int>(i);
    }
  }
  // The last arrivals of each track around its BYE, for the report.
  for (auto& [track, e] : ends) {
    const int end = e.bye_at >= 0 ? e.bye_at : static_cast<int>(labels.size()) - 1;
    std::string tail;
    int shown = 0;
    for (int i = static_cast<int>(labels.size()) - 1; i >= 0 && shown < 6; --i) {
      if (i > end + 3 || got[static_cast<std::size_t>(i)].track != track) continue;
      tail = labels[static_cast<std::size_t>(i)] + " " + tail;
      ++shown;
    }
    e.story = "track " + std::to_string(track) + ": " + std::to_string(e.sequences.size()) + " RTP, ... " + tail +
              "(" + std::to_string(e.rtp_after_bye) + " RTP after the BYE";
    if (e.rtp_after_bye > 0) e.story += ", the last of them sequence " + std::to_string(e.sequences.back());
    e.story += ")";
  }
  return ends;
}

// Every RTP packet of each track, without a gap, and then its BYE.
void ExpectEveryPacketThenTheBye(const std::vector<Arrival>& got, int tracks) {
  const std::map<int, TrackEnd> ends = TrackEnds(got);
  for (int t = 0; t < tracks; ++t) {
    SCOPED_TRACE("track " + std::to_string(t));
    const auto it = ends.find(t);
    ASSERT_NE(it, ends.end()) << "nothing came";
    const TrackEnd& e = it->second;
    std::printf("  %s\n", e.story.c_str());
    EXPECT_GE(e.bye_at, 0) << "no BYE";
    EXPECT_EQ(0, e.rtp_after_bye) << e.story;
    ASSERT_FALSE(e.sequences.empty());
    // In the order sent, none missing: the BYE came after the last one.
    for (std::size_t i = 1; i < e.sequences.size(); ++i) {
      if (static_cast<std::uint16_t>(e.sequences[i - 1] + 1) != e.sequences[i]) {
        ADD_FAILURE() << "packet " << i << ": sequence " << e.sequences[i] << " after " << e.sequences[i - 1];
        break;
      }
    }
  }
}

// A pair of UDP ports (RTP even, RTCP the next) on 127.0.0.1 whose
// datagrams carry their kernel receive time.
struct UdpPorts {
  int rtp = -1, rtcp = -1, port = 0;
  UdpPorts() {
    for (int attempt = 0; attempt < 50 && port == 0; ++attempt) {
      rtp = Bound(0);
      sockaddr_in a{};
      socklen_t n = sizeof a;
      getsockname(rtp, reinterpret_cast<sockaddr*>(&a), &n);
      const int p = ntohs(a.sin_port);
      if (p % 2 == 0 && (rtcp = Bound(p + 1)) >= 0) port = p;
      else close(rtp);
    }
  }
  ~UdpPorts() {
    close(rtp);
    close(rtcp);
  }
  static int Bound(int port) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1, room = 4 << 20;
    setsockopt(s, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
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
};

// One waiting datagram of `s` with its receive time (false: none).
bool ReceiveStamped(int s, Arrival* a) {
  char data[2048];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  iovec iov{data, sizeof data};
  msghdr h{};
  h.msg_iov = &iov;
  h.msg_iovlen = 1;
  h.msg_control = control;
  h.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(s, &h, MSG_DONTWAIT);
  if (n < 0) return false;
  a->data.assign(data, static_cast<std::size_t>(n));
  for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec ts{};
      std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
      a->at_ns = static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
  }
  return true;
}

class EndOfFile : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv(kInsideVariable)) return;
    ASSERT_EQ(0, std::system(kShapeLink)) << "the namespace's loopback could not be shaped";
    SetVodManagerFactory(&MakeVodMan);
    // 2 s of media at about 2 Mbit/s: five times what the link carries.
    const std::string clip = QWVODSESION::testing_support::Make(
        "end_of_file_2mbit.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 "
                                 "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "
                                 "-c:v libx264 -preset ultrafast -b:v 2M -g 25 -pix_fmt yuv420p -c:a aac -ac 1");
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the file";
    const std::string vod = root_.file("vod");
    std::filesystem::create_directories(vod);
    std::filesystem::copy_file(clip, vod + "/a.mp4");
    // Nothing here is to end the viewer: not its backlog, not its silence.
    const std::string config = root_.write(
        "config.ini", "[SS_RTSPSVR]\ntaskthread=1\ntcpdelay=1000000\ntimeout=0\n"
                      "[SS_VOD]\ntaskthread=1\nopenerThread=1\n[publish]\nname=vod\n[vod]\ntype=2\npath=" + vod + "\n");
    ASSERT_TRUE(StartTestServer(0x5, config, &port_)) << streamserver_GetLastErrorMsg();
    started_ = true;
  }
  void TearDown() override {
    if (started_) streamserver_Stop();
  }
  std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/vod/a.mp4"; }

  // Over the RTSP connection: everything up to the TEARDOWN answer, which
  // follows every frame the server sent before it.
  std::vector<Arrival> PlayInterleaved(int* tracks) {
    std::vector<Arrival> got;
    RtspPeer peer(port_);
    const RtspPeer::Reply described = vod_test::Describe(peer, Url());
    EXPECT_EQ(200, described.status);
    *tracks = static_cast<int>(vod_test::SetupInterleaved(peer, Url(), described.body).size());
    if (*tracks == 0) return got;
    peer.Request("PLAY", Url(), "Range: npt=0.000-\r\n");
    EXPECT_EQ(200, peer.NextReply().status);
    std::map<int, bool> bye;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (static_cast<int>(bye.size()) < *tracks && std::chrono::steady_clock::now() < deadline) {
      const RtspPeer::Frame f = peer.NextFrame();
      if (f.channel < 0) continue;  // nothing for a while: the link is slow
      got.push_back({f.channel / 2, f.channel % 2 == 1, f.data});
      if (got.back().rtcp && !ByeSources(f.data).empty()) bye[f.channel / 2] = true;
    }
    peer.Request("TEARDOWN", Url());
    EXPECT_EQ(200, peer.NextReply().status);
    while (peer.Readable(0)) {
      const RtspPeer::Frame f = peer.NextFrame();
      if (f.channel < 0) break;
      got.push_back({f.channel / 2, f.channel % 2 == 1, f.data});
    }
    return got;
  }

  // Over UDP: until each track has its BYE and `rtp_count` RTP packets
  // (what the same file gave over the connection), in the order of their
  // receive times.
  std::vector<Arrival> PlayOverUdp(int tracks, const std::map<int, int>& rtp_count) {
    std::vector<Arrival> got;
    std::vector<UdpPorts> ports(static_cast<std::size_t>(tracks));
    RtspPeer peer(port_);
    const RtspPeer::Reply described = vod_test::Describe(peer, Url());
    const std::vector<std::string> controls = vod_test::TrackControls(described.body);
    EXPECT_EQ(static_cast<std::size_t>(tracks), controls.size());
    for (int t = 0; t < tracks && t < static_cast<int>(controls.size()); ++t) {
      const int p = ports[static_cast<std::size_t>(t)].port;
      const RtspPeer::Reply r = vod_test::Setup(peer, Url(), controls[static_cast<std::size_t>(t)],
                                                "RTP/AVP;unicast;client_port=" + std::to_string(p) + "-" +
                                                    std::to_string(p + 1));
      EXPECT_EQ(200, r.status) << r.head;
    }
    peer.Request("PLAY", Url(), "Range: npt=0.000-\r\n");
    EXPECT_EQ(200, peer.NextReply().status);
    std::map<int, int> rtp;
    std::map<int, bool> bye;
    auto done = [&] {
      for (int t = 0; t < tracks; ++t) {
        const auto want = rtp_count.find(t);
        if (!bye[t] || rtp[t] < (want == rtp_count.end() ? 0 : want->second)) return false;
      }
      return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::vector<pollfd> fds;
      for (const UdpPorts& p : ports) {
        fds.push_back({p.rtp, POLLIN, 0});
        fds.push_back({p.rtcp, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
      for (std::size_t i = 0; i < fds.size(); ++i) {
        Arrival a{static_cast<int>(i / 2), i % 2 == 1, "", 0};
        while (ReceiveStamped(fds[i].fd, &a)) {
          if (a.rtcp && !ByeSources(a.data).empty()) bye[a.track] = true;
          if (!a.rtcp) ++rtp[a.track];
          got.push_back(a);
        }
      }
    }
    peer.Request("TEARDOWN", Url());
    peer.NextReply();
    std::stable_sort(got.begin(), got.end(), [](const Arrival& a, const Arrival& b) { return a.at_ns < b.at_ns; });
    return got;
  }

  TempFolder root_;
  int port_ = 0;
  bool started_ = false;
};

// The test runs again as a copy of itself inside a network namespace of
// its own (an unprivileged user namespace), where it may shape loopback.
TEST_F(EndOfFile, EveryPacketOfEachTrackComesBeforeItsByeOverASlowLink) {
  if (!std::getenv(kInsideVariable)) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    if (std::system("unshare -rn true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no network namespace for the test";
    FILE* p = popen((std::string(kInsideVariable) + "=1 timeout 300 unshare -rn " + self + " --gtest_filter=" +
                     filter + " 2>&1").c_str(),
                    "r");
    ASSERT_NE(nullptr, p);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    std::printf("%s", out.c_str());
    EXPECT_EQ(0, status) << "the run inside the namespace failed";
    return;
  }
  int tracks = 0;
  std::map<int, int> rtp_count;
  {
    SCOPED_TRACE("interleaved on the RTSP connection");
    std::printf("over TCP:\n");
    const std::vector<Arrival> got = PlayInterleaved(&tracks);
    ASSERT_EQ(2, tracks);
    ExpectEveryPacketThenTheBye(got, tracks);
    for (const Arrival& a : got) rtp_count[a.track] += a.rtcp ? 0 : 1;
  }
  {
    SCOPED_TRACE("over UDP");
    std::printf("over UDP:\n");
    ExpectEveryPacketThenTheBye(PlayOverUdp(tracks, rtp_count), tracks);
  }
}

}  // namespace
