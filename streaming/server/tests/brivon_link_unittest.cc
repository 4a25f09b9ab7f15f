#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "streaming/server/brivon_service.h"
#include "streaming/server/channel_config.h"
#include "streaming/server/status_registry.h"
#include "streaming/server/tests/temp_folder.h"

namespace {

constexpr int kWaitMs = 5000;

// The management host: a listener on 127.0.0.1 and the one connection the
// service makes to it.
class FakeHost {
 public:
  FakeHost() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 1);
    socklen_t n = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~FakeHost() {
    if (conn_ >= 0) close(conn_);
    close(listen_);
  }
  int port() const { return port_; }
  bool Accept() {
    pollfd p{listen_, POLLIN, 0};
    if (poll(&p, 1, kWaitMs) != 1) return false;
    conn_ = accept(listen_, nullptr, nullptr);
    return conn_ >= 0;
  }
  void Send(const std::vector<std::uint8_t>& bytes) { ASSERT_EQ(static_cast<ssize_t>(bytes.size()), send(conn_, bytes.data(), bytes.size(), 0)); }
  // n bytes, or fewer when the link closed or nothing came in time.
  std::vector<std::uint8_t> Read(std::size_t n) {
    std::vector<std::uint8_t> out;
    while (out.size() < n) {
      pollfd p{conn_, POLLIN, 0};
      if (poll(&p, 1, kWaitMs) != 1) break;
      std::uint8_t buf[16384];
      const ssize_t got = recv(conn_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0) break;
      out.insert(out.end(), buf, buf + got);
    }
    return out;
  }
  bool ClosedByPeer() {
    pollfd p{conn_, POLLIN, 0};
    if (poll(&p, 1, kWaitMs) != 1) return false;
    std::uint8_t b;
    return recv(conn_, &b, 1, 0) == 0;
  }

 private:
  int listen_ = -1;
  int conn_ = -1;
  int port_ = 0;
};

std::vector<std::uint8_t> Message(std::uint8_t type, std::uint8_t flag, const std::string& body) {
  return brivon::BuildMessage(type, flag, reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
}

class BrivonLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.Connect("127.0.0.1", host_.port()));
    ASSERT_TRUE(host_.Accept());
  }
  FakeHost host_;
  BrivonService service_;
};

TEST(BrivonMessage, HeadLayout) {
  const auto m = Message(3, 1, "abc");
  EXPECT_EQ((std::vector<std::uint8_t>{3, 1, 3, 0, 0, 0, 0, 0, 'a', 'b', 'c'}), m);
  brivon::tMessageHead head;
  EXPECT_TRUE(brivon::ParseHead(m.data(), m.size(), &head));
  EXPECT_EQ(3, head.length);
  EXPECT_FALSE(brivon::ParseHead(m.data(), 7, &head));
  const std::uint8_t too_long[8] = {5, 0, 0x01, 0x20, 0, 0, 0, 0};  // 8193
  EXPECT_FALSE(brivon::ParseHead(too_long, 8, &head));
}

TEST_F(BrivonLinkTest, LoadsChannelFilesAndAnswers) {
  TempFolder dir;
  dir.write("chan.xml", "<R><Channels><Live><Channel><Name>g/c1</Name></Channel></Live></Channels></R>");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  host_.Send(Message(0, 0, ""));  // ignored
  host_.Send(Message(5, 0, "chan.xml"));
  const auto ok = host_.Read(8);
  host_.Send(Message(5, 0, "../chan.xml"));
  const auto refused = host_.Read(8);
  // One message in two pieces is still read whole.
  const auto split = Message(5, 7, "chan.xml");
  host_.Send(std::vector<std::uint8_t>(split.begin(), split.begin() + 5));
  host_.Send(std::vector<std::uint8_t>(split.begin() + 5, split.end()));
  const auto ok_again = host_.Read(8);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(std::vector<std::uint8_t>(8, 0), ok);
  EXPECT_EQ((std::vector<std::uint8_t>{0, 1, 0, 0, 0, 0, 0, 0}), refused);
  EXPECT_EQ(std::vector<std::uint8_t>(8, 0), ok_again);
  tChannelEntry e;
  EXPECT_TRUE(GetChannelConfig().Find("c1", &e));
}

TEST_F(BrivonLinkTest, HeartbeatCarriesTheStatusReport) {
  GetStatusRegistry().SetSessionCount(4);
  service_.OnTick();
  EXPECT_EQ((std::vector<std::uint8_t>{3, 0, 2, 0, 0, 0, 0, 0, 4, 0}), host_.Read(10));
  GetStatusRegistry().Update("h", "c", 1, 5, 6);
  service_.OnTick();
  const auto beat = host_.Read(8 + 2 + 4 + 22);
  ASSERT_EQ(36u, beat.size());
  EXPECT_EQ(28, beat[2]);
  GetStatusRegistry().MarkRemoved("h", "c", 1, 5, 6);
  service_.OnTick();  // reported once more, then gone
  EXPECT_EQ(36u, host_.Read(36).size());
  EXPECT_EQ(0u, GetStatusRegistry().RecordCount());
}

TEST_F(BrivonLinkTest, HostEndsTheLink) {
  host_.Send(Message(0, 1, ""));
  EXPECT_EQ((std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0}), host_.Read(8));
  EXPECT_TRUE(host_.ClosedByPeer());
}

TEST_F(BrivonLinkTest, OversizedBodyEndsTheLink) {
  const std::uint8_t head[8] = {5, 0, 0xFF, 0xFF, 0, 0, 0, 0};
  host_.Send(std::vector<std::uint8_t>(head, head + 8));
  EXPECT_EQ(2, host_.Read(8).at(0));
  EXPECT_TRUE(host_.ClosedByPeer());
}

TEST_F(BrivonLinkTest, StopTellsTheHost) {
  service_.Stop();
  EXPECT_EQ((std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0}), host_.Read(8));
  EXPECT_TRUE(host_.ClosedByPeer());
  service_.Stop();  // twice is harmless
}

TEST(BrivonService, StopWithoutALinkDoesNothing) {
  BrivonService service;
  service.OnTick();  // not connected: no report is built
  service.Stop();
  EXPECT_FALSE(service.Connect("not an address", 1));
  EXPECT_FALSE(service.Connect("127.0.0.1", 0));
}

}  // namespace
