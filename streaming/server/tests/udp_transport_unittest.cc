#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "streaming/net/mem_pool.h"
#include "streaming/net/net_manager.h"
#include "streaming/rtsp/rtp_packet.h"
#include "streaming/server/tests/free_port.h"
#include "streaming/server/udp_send_ring.h"
#include "streaming/server/udp_transport.h"

namespace {

// The runs one segmented UDP send carries: equal lengths, a shorter last
// one closing the run, within the segment and byte limits; an RTP packet
// that may be padded joins a longer one's run padded to its length (at most
// 255 bytes more); every datagram once, in order.
TEST(SegmentRunsTest, CutsDatagramsIntoRunsOfEqualLength) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> lengths;
    std::vector<std::uint8_t> pad_room;  // empty: none may be padded
    int max_segments;
    std::size_t max_bytes;
    std::vector<std::vector<int>> runs;  // first, count, size, padded
  };
  const std::uint8_t rtp = 255;
  const Case cases[] = {
      {"none", {}, {}, 64, 60000, {}},
      {"one", {500}, {}, 64, 60000, {{0, 1, 500, 0}}},
      {"a frame: equal packets and a short last", {1400, 1400, 1400, 300}, {}, 64, 60000, {{0, 4, 1400, 0}}},
      {"a longer one starts a run", {300, 1400, 1400}, {}, 64, 60000, {{0, 1, 300, 0}, {1, 2, 1400, 0}}},
      {"a short one ends its run", {1400, 900, 1400, 1400}, {}, 64, 60000, {{0, 2, 1400, 0}, {2, 2, 1400, 0}}},
      {"audio of varying lengths", {200, 210, 190}, {}, 64, 60000, {{0, 1, 200, 0}, {1, 2, 210, 0}}},
      {"segment limit", {100, 100, 100, 100, 100}, {}, 2, 60000, {{0, 2, 100, 0}, {2, 2, 100, 0}, {4, 1, 100, 0}}},
      {"byte limit", {1000, 1000, 1000}, {}, 64, 2500, {{0, 2, 1000, 0}, {2, 1, 1000, 0}}},
      {"one per send when segmenting is off", {100, 100}, {}, 1, 60000, {{0, 1, 100, 0}, {1, 1, 100, 0}}},
      {"audio of varying lengths, padded", {200, 210, 190}, {rtp, rtp, rtp}, 64, 60000, {{0, 3, 210, 1}}},
      {"a short one padded keeps the run going", {1400, 1300, 1400, 1100}, {rtp, rtp, rtp, rtp}, 64, 60000,
       {{0, 4, 1400, 1}}},
      {"one too short to pad still ends its run", {1400, 900, 1400, 1100}, {rtp, rtp, rtp, rtp}, 64, 60000,
       {{0, 2, 1400, 0}, {2, 2, 1400, 0}}},
      {"padding of 255 bytes at most", {100, 355, 356}, {rtp, rtp, rtp}, 64, 60000, {{0, 2, 355, 1}, {2, 1, 356, 0}}},
      {"one that may not be padded ends its run", {210, 200, 205}, {rtp, 0, rtp}, 64, 60000,
       {{0, 2, 210, 0}, {2, 1, 205, 0}}},
      {"nor starts a longer one", {200, 210}, {0, rtp}, 64, 60000, {{0, 1, 200, 0}, {1, 1, 210, 0}}},
      {"the byte limit counts the padding", {1000, 1010, 1000}, {rtp, rtp, rtp}, 64, 2500,
       {{0, 2, 1010, 1}, {2, 1, 1000, 0}}},
      {"no padding when segmenting is off", {200, 210}, {rtp, rtp}, 1, 60000, {{0, 1, 200, 0}, {1, 1, 210, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<tSegmentRun> runs(c.lengths.size() + 1);
    const int n = SplitSegmentRuns(c.lengths.data(), c.pad_room.empty() ? nullptr : c.pad_room.data(),
                                   static_cast<int>(c.lengths.size()), c.max_segments, c.max_bytes, runs.data());
    std::vector<std::vector<int>> got;
    for (int i = 0; i < n; ++i) got.push_back({runs[i].first, runs[i].count, runs[i].size, runs[i].padded});
    EXPECT_EQ(c.runs, got);
  }
}

// Only an RTP packet (version 2, at least its 12-byte header) without
// padding of its own may be padded.
TEST(SegmentRunsTest, OnlyPlainRtpMayBePadded) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    int room;
  };
  const Case cases[] = {
      {"RTP", {0x80, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA}, 255},
      {"RTP with a marker and contributing sources", {0x82, 0xE0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, 255},
      {"padded already", {0xA0, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1}, 0},
      {"another version", {0x40, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, 0},
      {"shorter than a header", {0x80, 96, 0, 1}, 0},
      {"empty", {}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.room, RtpPadRoom(c.data.data(), c.data.size())) << c.name;
}

// A UDP socket on 127.0.0.1 and one connected to it.
struct SocketPair {
  int receiver = socket(AF_INET, SOCK_DGRAM, 0);
  int sender = socket(AF_INET, SOCK_DGRAM, 0);
  SocketPair() {
    const sockaddr_in a = BindLoopback(receiver);
    connect(sender, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  }
  ~SocketPair() {
    close(receiver);
    close(sender);
  }
  // `count` datagrams in arrival order (waiting up to 5 s for each), then
  // any more already there.
  std::vector<std::string> Received(std::size_t count) const {
    timeval wait{5, 0};
    setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::vector<std::string> got;
    char buffer[2048];
    for (ssize_t n; got.size() < count && (n = recv(receiver, buffer, sizeof buffer, 0)) >= 0;)
      got.emplace_back(buffer, n);
    for (ssize_t n; (n = recv(receiver, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;) got.emplace_back(buffer, n);
    return got;
  }
};

// One datagram per message.
void AddChain(CUdpSendRing& ring, int fd, std::vector<std::string>& texts, std::vector<int>* firsts) {
  const int first = ring.AddChain(fd, static_cast<int>(texts.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
  ASSERT_GE(first, 0);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    iovec* iov = ring.Iov(first + static_cast<int>(i), 1);
    iov->iov_base = texts[i].data();
    iov->iov_len = texts[i].size();
  }
  firsts->push_back(first);
}

// Two sockets' chains go in one submission: each socket's datagrams
// arrive once and in order; a message the kernel refuses (too long for a
// datagram) cancels the rest of its own chain, so nothing overtakes it,
// and no other chain.
TEST(UdpSendRingTest, ChainsGoInOrderAndARefusalStopsOnlyItsOwnChain) {
  CUdpSendRing ring;
  if (!ring.Ready()) GTEST_SKIP() << "the system offers no io_uring";
  SocketPair a, b;
  std::vector<std::string> to_a{"a0", "a1", "a2"};
  std::vector<std::string> to_b{"b0", std::string(70000, 'x'), "b2"};
  std::vector<int> firsts;
  AddChain(ring, a.sender, to_a, &firsts);
  AddChain(ring, b.sender, to_b, &firsts);
  ring.Submit();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(2, ring.Result(firsts[0] + i)) << i;
  EXPECT_EQ(2, ring.Result(firsts[1]));
  EXPECT_EQ(-EMSGSIZE, ring.Result(firsts[1] + 1));
  EXPECT_EQ(-ECANCELED, ring.Result(firsts[1] + 2));
  EXPECT_EQ(to_a, a.Received(3));
  EXPECT_EQ(std::vector<std::string>{"b0"}, b.Received(1));

  // Cleared, the ring serves the next step from index 0.
  ring.Clear();
  std::vector<std::string> again{"b2"};
  firsts.clear();
  AddChain(ring, b.sender, again, &firsts);
  EXPECT_EQ(0, firsts[0]);
  ring.Submit();
  EXPECT_EQ(again, b.Received(1));
}

// A message the ring reuses after Clear starts bare: a segmented send's
// control (here: cut into 2-byte datagrams) does not stay with the plain
// message that takes its place in the next step.
TEST(UdpSendRingTest, AReusedMessageKeepsNothingOfTheLastStep) {
  CUdpSendRing ring;
  if (!ring.Ready()) GTEST_SKIP() << "the system offers no io_uring";
  SocketPair a;
  std::string pieces[2] = {"aa", "bb"};
  const int first = ring.AddChain(a.sender, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  ASSERT_EQ(0, first);
  iovec* iov = ring.Iov(first, 2);
  for (int i = 0; i < 2; ++i) iov[i] = iovec{pieces[i].data(), pieces[i].size()};
  cmsghdr* c = ring.Control(first, CMSG_SPACE(sizeof(std::uint16_t)));
  ASSERT_NE(nullptr, c);
  c->cmsg_level = SOL_UDP;
  c->cmsg_type = UDP_SEGMENT;
  c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
  const std::uint16_t segment = 2;
  std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
  ring.Submit();
  if (ring.Result(first) < 0) GTEST_SKIP() << "the system does not segment UDP sends: " << ring.Result(first);
  EXPECT_EQ((std::vector<std::string>{"aa", "bb"}), a.Received(2));

  ring.Clear();
  std::vector<std::string> plain{"cccc"};
  std::vector<int> firsts;
  AddChain(ring, a.sender, plain, &firsts);
  ASSERT_EQ(0, firsts[0]);
  ring.Submit();
  EXPECT_EQ(4, ring.Result(0));
  EXPECT_EQ(plain, a.Received(1));
}

// The ring binds itself to the thread that submits on it, not to the one
// that built it: a session thread's ring is built by the thread that
// starts the server. A ring bound to its builder would refuse the session
// thread's submissions and every send would fall back to one system call
// per socket.
TEST(UdpSendRingTest, ARingBuiltOnOneThreadSendsFromTheThreadThatUsesIt) {
  CUdpSendRing ring;
  if (!ring.Ready()) GTEST_SKIP() << "the system offers no io_uring";
  SocketPair a;
  std::vector<int> results;
  bool ready_after = false;
  std::thread user([&] {
    for (const char* text : {"one", "two"}) {
      std::vector<std::string> texts{text};
      std::vector<int> firsts;
      AddChain(ring, a.sender, texts, &firsts);
      ring.Submit();
      results.push_back(ring.Result(firsts[0]));
      ring.Clear();
    }
    ready_after = ring.Ready();
  });
  user.join();
  EXPECT_EQ((std::vector<int>{3, 3}), results);
  EXPECT_TRUE(ready_after);
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), a.Received(2));
}

// A socket named by its slot in the ring's table: its datagrams go, and
// the slot holds the socket open after its descriptor is closed until the
// slot is given back (its port is then free again). Given back first, as
// the transport does, the socket closes with its descriptor.
TEST(UdpSendRingTest, ASlotHoldsItsSocketUntilGivenBack) {
  CUdpSendRing ring;
  if (!ring.Ready()) GTEST_SKIP() << "the system offers no io_uring";
  SocketPair a;
  const int slot = ring.RegisterFile(a.sender);
  if (slot < 0) GTEST_SKIP() << "the system gives io_uring no table of sockets";
  std::string text = "slot";
  const int first = ring.AddChain(-1, 1, MSG_DONTWAIT | MSG_NOSIGNAL, slot);  // no descriptor: the slot only
  ASSERT_EQ(0, first);
  *ring.Iov(first, 1) = iovec{text.data(), text.size()};
  ring.Submit();
  EXPECT_EQ(4, ring.Result(first));
  EXPECT_EQ(std::vector<std::string>{"slot"}, a.Received(1));

  sockaddr_in at{};
  socklen_t len = sizeof at;
  ASSERT_EQ(0, getsockname(a.sender, reinterpret_cast<sockaddr*>(&at), &len));
  const auto bind_again = [&at] {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    const bool bound = bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
    close(s);
    return bound;
  };
  close(a.sender);
  a.sender = socket(AF_INET, SOCK_DGRAM, 0);  // for the pair's own close
  EXPECT_FALSE(bind_again()) << "the slot no longer held the socket";
  ring.ReleaseFile(slot);
  EXPECT_TRUE(bind_again()) << "the socket outlived its slot";

  // The slot is handed out again, for another socket.
  SocketPair b;
  const int again = ring.RegisterFile(b.sender);
  EXPECT_EQ(slot, again);
  ring.ReleaseFile(again);
}

// A completion port for a transport's sockets: completions are let go.
class Port : public netengine::CNetManager {
 public:
  Port() { Start(); }
  ~Port() override { StopAndDrain(); }
  void ProcessPerSec() override {}
  void OnPacket(netengine::tagOverlapedCtx* ctx) override { netengine::OLMan().Release(ctx); }
};

// A pooled packet holding `text`.
netengine::tMemObj* Packet(const std::string& text) {
  netengine::tMemObj* p = netengine::MemPool().Alloc();
  std::memcpy(p->data, text.data(), text.size());
  p->len = static_cast<std::uint32_t>(text.size());
  return p;
}

// `count` datagrams that arrive on `fd` (waiting up to 5 s for each) and
// the port the last one came from.
std::vector<std::string> ReceiveFrom(int fd, std::size_t count, int* from_port) {
  timeval wait{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::vector<std::string> got;
  char buffer[2048];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  for (ssize_t n; got.size() < count &&
                  (n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len)) >= 0;)
    got.emplace_back(buffer, n);
  *from_port = ntohs(from.sin_port);
  return got;
}

// A client's RTP and RTCP sockets on 127.0.0.1.
struct Client {
  int rtp = socket(AF_INET, SOCK_DGRAM, 0);
  int rtcp = socket(AF_INET, SOCK_DGRAM, 0);
  int rtp_port = ntohs(BindLoopback(rtp).sin_port);
  int rtcp_port = ntohs(BindLoopback(rtcp).sin_port);
  sockaddr_in peer = Loopback();
  ~Client() {
    close(rtp);
    close(rtcp);
  }
  static sockaddr_in Loopback() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
};

// A viewer's media and its sender report leave in one submission of the
// session thread's ring: the media from the track's RTP port (named by a
// slot of the ring's table), cut into the datagrams the source made, the
// report from the RTCP port. A closed transport holds no port through the
// ring, and a track opened again sends from its new socket, never through
// the slot of the old one (the new socket may well get the old descriptor).
TEST(UdpTransportTest, OneSubmissionCarriesMediaAndReportAndACloseLeavesNoSocketBehind) {
  CUdpSendRing ring;
  if (!ring.Ready()) GTEST_SKIP() << "the system offers no io_uring";
  Port port;
  const Client client;
  const std::vector<std::string> media{std::string(1000, 'a'), std::string(1000, 'b'), std::string(300, 'c')};
  const std::string report(52, 'r');

  CUdpTransport udp;
  udp.SetOwner(&port, 0, 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(udp.OpenTrack(0, "127.0.0.1", client.peer, client.rtp_port, client.rtcp_port));
    const int server_port = udp.ServerPort(0);
    std::vector<netengine::tMemObj*> packets;
    for (const std::string& m : media) packets.push_back(Packet(m));
    netengine::tMemObj* sr = Packet(report);
    const std::uint64_t sent_before = udp.BytesSent();

    const int first = udp.Queue(0, packets.data(), 3, ring);
    ASSERT_GE(first, 0);
    const int sr_index = udp.QueueRtcp(0, sr, ring);
    ASSERT_GE(sr_index, 0);
    ring.Submit();
    EXPECT_EQ(3, udp.Complete(0, packets.data(), 3, ring, first));
    udp.CompleteRtcp(0, sr, ring, sr_index);
    ring.Clear();
    EXPECT_EQ(2300u + 52u, udp.BytesSent() - sent_before);
    int from = 0;
    EXPECT_EQ(media, ReceiveFrom(client.rtp, 3, &from));
    EXPECT_EQ(server_port, from);
    EXPECT_EQ(std::vector<std::string>{report}, ReceiveFrom(client.rtcp, 1, &from));
    EXPECT_EQ(server_port + 1, from);
    for (netengine::tMemObj* p : packets) netengine::MemPool().Release(p);
    netengine::MemPool().Release(sr);

    udp.Close();
    sockaddr_in at = client.peer;
    at.sin_port = htons(static_cast<std::uint16_t>(server_port));
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_EQ(0, bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at)) << "the closed RTP socket still holds its port";
    close(s);
  }
}

// RTP packets of a step, of unequal lengths, through both send paths (the
// ring and the plain one): each reaches the client as its own datagram,
// in order, with the same header and payload once the padding is stripped;
// a packet that is not RTP goes as it is. On the ring the first three go
// in one send (its result counts the three with the padding).
TEST(UdpTransportTest, UnequalRtpPacketsGoInOneSendPaddedAndArriveIntact) {
  Port port;
  const Client client;
  // Audio-like packets, a datagram that is not RTP, then a frame-like run
  // with one shorter packet inside.
  std::vector<std::string> media;
  const int lengths[] = {200, 210, 190, 0, 1000, 980, 1000};
  for (int i = 0; i < 7; ++i) {
    if (lengths[i] == 0) {
      media.push_back(std::string(1000, 'x'));
      continue;
    }
    std::string m(static_cast<std::size_t>(lengths[i]), static_cast<char>('a' + i));
    QWRTSP::WriteRtpHeader(reinterpret_cast<std::uint8_t*>(m.data()), i == 6, 96, static_cast<std::uint16_t>(100 + i),
                           9000u * static_cast<std::uint32_t>(i), 0x1234);
    media.push_back(m);
  }

  CUdpSendRing ring;  // outlives the transport, which may hold a slot of it
  CUdpTransport udp;
  udp.SetOwner(&port, 0, 0);
  ASSERT_TRUE(udp.OpenTrack(0, "127.0.0.1", client.peer, client.rtp_port, client.rtcp_port));
  for (const bool on_ring : {true, false}) {
    SCOPED_TRACE(on_ring ? "ring" : "plain");
    if (on_ring && !ring.Ready()) continue;
    std::vector<netengine::tMemObj*> packets;
    for (const std::string& m : media) packets.push_back(Packet(m));
    const int count = static_cast<int>(packets.size());
    const std::uint64_t sent_before = udp.BytesSent();
    if (on_ring) {
      const int first = udp.Queue(0, packets.data(), count, ring);
      ASSERT_GE(first, 0);
      ring.Submit();
      if (ring.Result(first) == -EIO || ring.Result(first) == -EINVAL) GTEST_SKIP() << "no UDP segmentation here";
      EXPECT_EQ(210 + 210 + 190, ring.Result(first));
      EXPECT_EQ(count, udp.Complete(0, packets.data(), count, ring, first));
      ring.Clear();
    } else {
      EXPECT_EQ(count, udp.SendRtp(0, packets.data(), count));
    }
    // The bytes that went, padding included, on either path.
    EXPECT_EQ(210u + 210u + 190u + 4 * 1000u, udp.BytesSent() - sent_before);
    int from = 0;
    const std::vector<std::string> got = ReceiveFrom(client.rtp, media.size(), &from);
    ASSERT_EQ(media.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      if (lengths[i] == 0) {
        EXPECT_EQ(media[i], got[i]);
        continue;
      }
      QWRTSP::tRtpPacketView sent, received;
      ASSERT_EQ(QWRTSP::kRtpOk, QWRTSP::ParseRtpPacket(reinterpret_cast<const std::uint8_t*>(media[i].data()),
                                                       static_cast<int>(media[i].size()), sent));
      ASSERT_EQ(QWRTSP::kRtpOk, QWRTSP::ParseRtpPacket(reinterpret_cast<const std::uint8_t*>(got[i].data()),
                                                       static_cast<int>(got[i].size()), received));
      EXPECT_EQ(sent.header.word0 & ~(1u << 29), received.header.word0 & ~(1u << 29));
      EXPECT_EQ(sent.header.timestamp, received.header.timestamp);
      EXPECT_EQ(sent.header.ssrc, received.header.ssrc);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.payload), static_cast<std::size_t>(sent.payload_length)),
                std::string(reinterpret_cast<const char*>(received.payload),
                            static_cast<std::size_t>(received.payload_length)));
    }
    // Padded: the first (to the second's length) and the frame's shorter
    // one; the last of each run goes as it is.
    EXPECT_EQ(210u, got[0].size());
    EXPECT_EQ(190u, got[2].size());
    EXPECT_EQ(1000u, got[5].size());
    EXPECT_EQ(1000u, got[6].size());
    for (netengine::tMemObj* p : packets) netengine::MemPool().Release(p);
  }
  udp.Close();
}

}  // namespace
