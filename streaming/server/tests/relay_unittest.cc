// Relay client sessions: a viewer asks the server to relay a channel from
// an RTSP server ("srcip=", "srcport="); here the upstream is the same
// server, publishing a host's source session.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "streaming/server/relay_session.h"
#include "streaming/server/server_api.h"
#include "streaming/server/source_registry.h"
#include "streaming/server/tests/free_port.h"
#include "streaming/server/tests/rtsp_peer.h"
#include "streaming/server/tests/syn_counter.h"
#include "streaming/server/tests/temp_folder.h"
#include "streaming/server/tests/test_server.h"

namespace {

// Set in the environment of a case run again in a network namespace of its
// own (see RunInOwnNetworkNamespace).
const char kOwnNamespace[] = "OSTRIX_RELAY_TEST_NETNS";

// A new network namespace has its loopback device down.
bool BringLoopbackUp() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq r{};
  std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(s, SIOCGIFFLAGS, &r) == 0;
  r.ifr_flags = static_cast<short>(r.ifr_flags | IFF_UP);
  up = up && ioctl(s, SIOCSIFFLAGS, &r) == 0;
  close(s);
  return up;
}

// Runs one case of this program again, alone, in a user and network
// namespace of its own (where a raw socket is allowed); its output joins
// this one's. The exit status of the run, or -1 when such namespaces
// cannot be made here.
int RunInOwnNetworkNamespace(const std::string& test) {
  if (std::system("unshare -Urn true >/dev/null 2>&1") != 0) return -1;
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  // Everything the child needs is made before the fork: the server's
  // threads run on, and the child may only exec.
  std::string filter = "--gtest_filter=" + test;
  std::string mark = std::string(kOwnNamespace) + "=1";
  char unshare[] = "unshare", options[] = "-Urn";
  char* argv[] = {unshare, options, self, filter.data(), nullptr};
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(mark.data());
  env.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execvpe(unshare, argv, env.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

const char kSdp[] =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=origin\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "a=control:trackID=1\r\n";

// A viewer of the channel that `push` uploads to `url` on the server at
// `port` plays it (the PLAY answer comes once a pushed sample gave the
// channel its start) and gets the next pushed sample as its interleaved RTP.
void ExpectPushedSampleReachesAViewer(int port, const std::string& url, int push) {
  RtspPeer viewer(port);
  viewer.Request("DESCRIBE", url, "User-Agent: x\r\n");
  ASSERT_EQ(200, viewer.NextReply().status);
  viewer.Request("SETUP", url + "/trackID=1", "Transport: RTP/AVP/TCP;interleaved=0-1\r\n");
  ASSERT_EQ(200, viewer.NextReply().status);
  viewer.Request("PLAY", url);
  RtspPeer::Reply play;
  const unsigned char flag = 0x04;
  for (int i = 0; i < 250 && play.status == 0; ++i) {
    rtpSender_Pushsample(push, 1, 96, static_cast<unsigned>(i) * 3600, 0, &flag, 1);
    if (viewer.Readable(20)) play = viewer.NextReply();
  }
  ASSERT_EQ(200, play.status);
  rtpSender_Pushsample(push, 1, 96, 999999, 0, &flag, 1);
  const RtspPeer::Frame f = viewer.NextFrame();
  EXPECT_EQ(0, f.channel);
  EXPECT_EQ(13u, f.data.size());
}

class RelayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv(kOwnNamespace)) {
      ASSERT_TRUE(BringLoopbackUp());
    }
    dir_ = new TempFolder();
    // Three connect attempts, not the default two: the count follows the
    // setting.
    const std::string config = dir_->write("config.ini", "[SS_RTSPSVR]\ntaskthread=2\n[SS_RTSPCLT]\ntaskthread=1\n"
                                           "maxsession=1\nmaxReconnect=3\nconnectlog.enable=1\nconnectlog.path=" + dir_->path() + "/client\n");
    ASSERT_TRUE(StartTestServer(0x13, config, &port_)) << streamserver_GetLastErrorMsg();
    source_ = rtpSender_OpenPullSession("origin", "", "", "", nullptr, nullptr, 0);
    ASSERT_EQ(1, rtpSender_SetSDP(source_, kSdp));
  }
  static void TearDownTestSuite() {
    rtpSender_CloseSrcSession(source_);
    streamserver_Stop();
    delete dir_;
  }
  // Each case starts with the relays of the one before gone (the limit
  // counts them until they are).
  void SetUp() override {
    for (int i = 0; i < 250 && GetUrlMan().Count() != 0; ++i) Sleep(20);
    ASSERT_EQ(0u, GetUrlMan().Count());
  }
  static std::string RelayUrl(int upstream_port) {
    return "rtsp://127.0.0.1:" + std::to_string(port_) + "/origin?srcip=127.0.0.1&srcport=" +
           std::to_string(upstream_port);
  }
  // DESCRIBE, SETUP and PLAY through the relay; the host pushes one-byte
  // samples until the PLAY is answered.
  static void PlayThroughRelay(RtspPeer& viewer, int* ts) {
    viewer.Request("DESCRIBE", RelayUrl(port_), "User-Agent: relay test\r\n");
    const RtspPeer::Reply d = viewer.NextReply();
    ASSERT_EQ(200, d.status) << d.head;
    EXPECT_NE(std::string::npos, d.body.find("H264/90000"));
    viewer.Request("SETUP", "rtsp://127.0.0.1/origin/trackID=1", "Transport: RTP/AVP/TCP;interleaved=0-1\r\n");
    ASSERT_EQ(200, viewer.NextReply().status);
    viewer.Request("PLAY", "rtsp://127.0.0.1/origin");
    RtspPeer::Reply play;
    const unsigned char flag = 0x04;
    for (int i = 0; i < 250 && play.status == 0; ++i) {
      rtpSender_Pushsample(source_, 1, 96, static_cast<unsigned>(*ts += 3600), 0, &flag, 1);
      if (viewer.Readable(20)) play = viewer.NextReply();
    }
    ASSERT_EQ(200, play.status) << play.head;
  }
  static TempFolder* dir_;
  static int port_;
  static int source_;
};
TempFolder* RelayTest::dir_ = nullptr;
int RelayTest::port_ = 0;
int RelayTest::source_ = 0;

TEST(RelayCreate, FieldsAndEscapes) {
  const tRelayCreate c = ParseRelayCreate("URI:rtsp://h/x====sdp:a%3Db%25====sip:10.0.0.1====spt:8554====aid:u:v====x");
  EXPECT_EQ("rtsp://h/x", c.uri);
  EXPECT_EQ("a=b%", c.sdp);
  EXPECT_EQ("10.0.0.1", c.sip);
  EXPECT_EQ("8554", c.spt);
  EXPECT_EQ("u:v", c.aid);
  EXPECT_EQ("", c.apw);
  EXPECT_EQ("", ParseRelayCreate("rtsp://bare/url").uri);
}

TEST_F(RelayTest, ViewersShareOneRelayOfTheUpstreamChannel) {
  int ts = 0;
  RtspPeer a(port_), b(port_);
  PlayThroughRelay(a, &ts);
  PlayThroughRelay(b, &ts);
  EXPECT_EQ(1u, GetUrlMan().Count());  // one relay session for both
  const unsigned char flag = 0x04;
  rtpSender_Pushsample(source_, 1, 96, static_cast<unsigned>(ts += 3600), 0, &flag, 1);
  for (RtspPeer* v : {&a, &b}) {
    const RtspPeer::Frame f = v->NextFrame();
    EXPECT_EQ(0, f.channel);
    EXPECT_EQ(13u, f.data.size());
  }
}

// Nothing listens upstream: the relay session makes maxReconnect connect
// attempts in all, counted where they arrive, then ends with the "out of
// retries" error (106) and the refusal (ECONNREFUSED) in its connect-log
// line, and the viewer is answered 404.
TEST_F(RelayTest, AnUnreachableUpstreamIsTriedMaxReconnectTimes) {
  const int dead = FreePort();
  SynCounter attempts(dead);
  if (!attempts.ok()) {
    ASSERT_EQ(nullptr, std::getenv(kOwnNamespace)) << "no raw socket in a namespace of our own";
    const int run = RunInOwnNetworkNamespace("RelayTest.AnUnreachableUpstreamIsTriedMaxReconnectTimes");
    if (run < 0) GTEST_SKIP() << "no raw socket and no network namespace to count connect attempts in";
    EXPECT_EQ(0, run);
    return;
  }
  RtspPeer viewer(port_);
  viewer.Request("DESCRIBE", RelayUrl(dead), "User-Agent: relay test\r\n");
  EXPECT_EQ(404, viewer.NextReply().status);
  EXPECT_TRUE(viewer.Closed());
  const std::string ending = "127.0.0.1, " + std::to_string(dead) + ", 0, 0, 106, " + std::to_string(ECONNREFUSED);
  std::string log;
  for (int i = 0; i < 100 && log.find(ending) == std::string::npos; ++i) {
    log.clear();
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_->path() + "/client")) {
      if (e.is_regular_file()) log += TempFolder::read(e.path());
    }
    if (log.find(ending) == std::string::npos) Sleep(20);
  }
  EXPECT_NE(std::string::npos, log.find(ending)) << log;
  EXPECT_EQ(3, attempts.Count());
}

TEST_F(RelayTest, RelaysOverTheLimitAreRefused) {
  // The limit is one relay: a second URL (the same upstream named another
  // way) is refused while the first one plays.
  int ts = 0;
  RtspPeer first(port_);
  PlayThroughRelay(first, &ts);
  RtspPeer second(port_);
  second.Request("DESCRIBE", "rtsp://127.0.0.1:" + std::to_string(port_) + "/origin?srcip=localhost&srcport=" +
                                 std::to_string(port_), "User-Agent: relay test\r\n");
  EXPECT_EQ(404, second.NextReply().status);
  EXPECT_EQ(1u, GetUrlMan().Count());
}

TEST_F(RelayTest, TheRelayEndsWithItsLastViewer) {
  {
    int ts = 0;
    RtspPeer viewer(port_);
    PlayThroughRelay(viewer, &ts);
  }
  for (int i = 0; i < 100 && GetUrlMan().Count() != 0; ++i) Sleep(20);
  EXPECT_EQ(0u, GetUrlMan().Count());
}

TEST_F(RelayTest, APushSessionUploadsItsStream) {
  // The host uploads to this same server, which publishes the channel.
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(port_) + "/pushed";
  const int push = rtpSender_OpenPushSession(url.c_str(), "127.0.0.1", port_, "", "", "", nullptr, nullptr, 0);
  ASSERT_NE(0, push);
  ASSERT_EQ(1, rtpSender_SetSDP(push, kSdp));
  srvid::tAddress owner{};
  for (int i = 0; i < 100 && !GetLiveMan().FindLive("pushed", &owner); ++i) Sleep(20);
  ASSERT_EQ(1, GetLiveMan().FindLive("pushed", &owner));
  ASSERT_NO_FATAL_FAILURE(ExpectPushedSampleReachesAViewer(port_, url, push));
  rtpSender_CloseSrcSession(push);
}

// Another server process (the host program) to push to: started on a free
// port with its own configuration, stopped and reaped by the destructor.
class HostProcess {
 public:
  // The host program sits beside the test.
  static std::string Program() {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path = std::string(self, n > 0 ? static_cast<std::size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + "ostrix_server_host";
  }
  HostProcess(const std::string& config_dir, int rtsp_port) {
    const std::string program = Program();
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      const std::string port = std::to_string(rtsp_port);
      execl(program.c_str(), program.c_str(), "--config-dir", config_dir.c_str(), "--mask", "0x1", "--rtsp-port",
            port.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    // The host prints "started ..." once it serves (bounded by the poll).
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    char c;
    while (line.find("started") == std::string::npos && poll(&p, 1, 10000) == 1 && read(out[0], &c, 1) == 1) line += c;
    started_ = line.find("started") != std::string::npos;
    close(out[0]);
  }
  ~HostProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  bool started() const { return started_; }

 private:
  pid_t pid_ = -1;
  bool started_ = false;
};

TEST_F(RelayTest, APushReachesAnotherServerProcess) {
  if (!std::filesystem::exists(HostProcess::Program())) GTEST_SKIP() << "no host program in this build";
  const std::string folder = dir_->path() + "/other";
  std::filesystem::create_directories(folder);
  dir_->write("other/config.ini", "[SS_RTSPSVR]\ntaskthread=1\n");
  const int other = FreePort();
  HostProcess host(folder, other);
  ASSERT_TRUE(host.started());
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(other) + "/pushed";
  const int push = rtpSender_OpenPushSession(url.c_str(), "127.0.0.1", other, "", "", "", nullptr, nullptr, 0);
  ASSERT_NE(0, push);
  ASSERT_EQ(1, rtpSender_SetSDP(push, kSdp));
  // The other server publishes the channel once the upload's ANNOUNCE and
  // PLAY went through.
  RtspPeer::Reply described;
  for (int i = 0; i < 100 && described.status != 200; ++i) {
    RtspPeer probe(other);
    probe.Request("DESCRIBE", url, "User-Agent: x\r\n");
    described = probe.NextReply();
    if (described.status != 200) Sleep(50);
  }
  ASSERT_EQ(200, described.status) << described.head;
  ASSERT_NO_FATAL_FAILURE(ExpectPushedSampleReachesAViewer(other, url, push));
  rtpSender_CloseSrcSession(push);
}

}  // namespace
