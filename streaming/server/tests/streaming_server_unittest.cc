#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "streaming/server/server_api.h"
#include "streaming/server/server_config.h"
#include "streaming/server/streaming_server.h"
#include "platform/core/clock.h"
#include "streaming/server/tests/free_port.h"
#include "streaming/server/tests/rtsp_peer.h"
#include "streaming/server/tests/temp_folder.h"

namespace {

bool Listening(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// Holds a port as another program would.
class PortHolder {
 public:
  explicit PortHolder(int port) {
    s_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(s_, 1);
  }
  ~PortHolder() { Release(); }
  void Release() {
    if (s_ >= 0) close(s_);
    s_ = -1;
  }

 private:
  int s_ = -1;
};

class StreamingServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = dir_.write("config.ini",
                         "[SS_RTSPSVR]\ntaskthread=2\n[SS_RTSPCLT]\ntaskthread=1\n[SS_VOD]\ntaskthread=1\n"
                         "[SS_HTTP]\ntaskthread=1\nhttp.bindip=127.0.0.1\n[SS_SRC]\ntaskthread=1\n");
  }
  void TearDown() override { streamserver_Stop(); }
  tServerStartParam Param(std::uint32_t mask) {
    return tServerStartParam{mask, 0, rtsp_port_, 0, http_port_, config_.c_str(), "Prod", "1.0"};
  }
  TempFolder dir_;
  std::string config_;
  int rtsp_port_ = FreePort();
  int http_port_ = FreePort();
};

// First in the file, so that it also holds when the cases share a process:
// before the source server's first start nothing can be opened.
TEST_F(StreamingServerTest, SourceSessionsWaitForTheFirstStart) {
  EXPECT_EQ(0, rtpSender_OpenPullSession("live", "", "", "", nullptr, nullptr, 0));
  EXPECT_EQ(0, rtpSender_SetSDP(0x10001, "v=0\r\n"));
  EXPECT_EQ(0, rtpSender_GetRtspStatus(12345, nullptr));
  std::int64_t a = -1, b = -1;
  EXPECT_EQ(1, rtpSender_GetDataTransmission(0, &a, &b));
  EXPECT_EQ(0, a + b);
  rtpSender_CloseSrcSession(77);
}

TEST_F(StreamingServerTest, StartsEachServerKindAloneAndTogether) {
  EXPECT_EQ(0, streamserver_Start(nullptr));
  struct Case {
    std::uint32_t mask;
    bool rtsp, http;
    int taskthreads[5];  // rtsp, relay, vod, http, source after the start
  } cases[] = {
      {0x1, true, false, {2, 0, 0, 0, 0}},  {0x2, false, false, {0, 1, 0, 0, 0}},
      {0x4, false, false, {0, 0, 1, 0, 0}}, {0x8, false, true, {0, 0, 0, 1, 0}},
      {0x10, false, false, {0, 0, 0, 0, 1}}, {0, true, true, {2, 1, 1, 1, 1}},
      {0x9, true, true, {2, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    for (int round = 0; round < 2; ++round) {  // start, stop and start again
      const tServerStartParam p = Param(c.mask);
      ASSERT_EQ(1, streamserver_Start(&p)) << streamserver_GetLastErrorMsg();
      EXPECT_EQ(c.rtsp, Listening(rtsp_port_));
      EXPECT_EQ(c.http, Listening(http_port_));
      const tServerSettings s = GetServerConfig().Get();
      const int threads[5] = {s.rtsp.taskthread, s.relay.taskthread, s.vod.taskthread, s.http.taskthread,
                              s.src.taskthread};
      for (int i = 0; i < 5; ++i) EXPECT_EQ(c.taskthreads[i], threads[i]) << i;
      streamserver_Stop();
      EXPECT_FALSE(Listening(rtsp_port_));
      EXPECT_FALSE(Listening(http_port_));
    }
  }
  EXPECT_EQ(0, streamserver_GetLastError());
}

// A reload keeps what the running servers were started with: /info after
// /UpdateCfg asks only the servers that run (one that does not would never
// answer) and reports the ports they listen on, not the file's.
TEST_F(StreamingServerTest, AReloadKeepsTheRunningServersAndPorts) {
  const tServerStartParam p = Param(0x9);  // RTSP and HTTP only
  ASSERT_EQ(1, streamserver_Start(&p)) << streamserver_GetLastErrorMsg();
  auto get = [&](const std::string& path) {
    std::string out;
    FILE* f = popen(("curl -s -m 10 'http://127.0.0.1:" + std::to_string(http_port_) + path + "'").c_str(), "r");
    if (!f) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
    return out;
  };
  EXPECT_NE(std::string::npos, get("/UpdateCfg").find("code='0'"));
  const tServerSettings s = GetServerConfig().Get();
  EXPECT_EQ(0, s.vod.taskthread);
  EXPECT_EQ(0, s.relay.taskthread);
  EXPECT_EQ(rtsp_port_, s.rtsp.port);
  const std::string info = get("/info?mod=ALL");
  EXPECT_NE(std::string::npos, info.find("<response type='info' code='0'")) << info;
  EXPECT_NE(std::string::npos, info.find("<rtspserver  port='" + std::to_string(rtsp_port_) + "'")) << info;
  EXPECT_NE(std::string::npos, info.find("<httpserver  port='" + std::to_string(http_port_) + "'")) << info;
}

TEST_F(StreamingServerTest, SecondStartReportsRunningAndTakesTheNewIdentity) {
  tServerStartParam p = Param(0x1);
  ASSERT_EQ(1, streamserver_Start(&p));
  EXPECT_EQ("Prod (1.0; WindowsNT/5.0)", GetServerConfig().Identity());
  p.product = "Other";
  p.version = nullptr;
  p.rtspPort = FreePort();  // not applied: the server already runs
  EXPECT_EQ(1, streamserver_Start(&p));
  EXPECT_EQ("Other (; WindowsNT/5.0)", GetServerConfig().Identity());
  EXPECT_TRUE(Listening(rtsp_port_));
  EXPECT_FALSE(Listening(p.rtspPort));
}

TEST_F(StreamingServerTest, HeldPortsFailTheStartUntilFreed) {
  {
    PortHolder held(rtsp_port_);
    const tServerStartParam p = Param(0);
    EXPECT_EQ(0, streamserver_Start(&p));
    EXPECT_EQ(kErrRtspServer, streamserver_GetLastError());
    const std::string text = streamserver_GetLastErrorMsg();
    const std::string prefix = "[CStreamingServer::StartServer] err=2, Errcode=0, modmsg=[CRtspServer::StartServer] "
                               "Fail! acceptor (" + std::to_string(rtsp_port_) + ":)-";
    EXPECT_EQ(prefix, text.substr(0, prefix.size())) << text;
    // A second failure reports the code that stood before it.
    EXPECT_EQ(0, streamserver_Start(&p));
    EXPECT_NE(std::string::npos, std::string(streamserver_GetLastErrorMsg()).find("Errcode=1004"));
    EXPECT_FALSE(Listening(http_port_));  // nothing after the failing step ran
  }
  {
    // RTSP starts, HTTP fails: the RTSP listener is closed again.
    PortHolder held(http_port_);
    const tServerStartParam p = Param(0x9);
    EXPECT_EQ(0, streamserver_Start(&p));
    EXPECT_EQ(kErrHttpServer, streamserver_GetLastError());
    const std::string text = streamserver_GetLastErrorMsg();
    EXPECT_NE(std::string::npos, text.find("modmsg=[CHttpServer::StartServer] Fail acceptor (" +
                                           std::to_string(http_port_) + ":127.0.0.1)-"))
        << text;
    EXPECT_FALSE(Listening(rtsp_port_));
  }
  const tServerStartParam p = Param(0);
  ASSERT_EQ(1, streamserver_Start(&p)) << streamserver_GetLastErrorMsg();
  EXPECT_TRUE(Listening(rtsp_port_));
  EXPECT_TRUE(Listening(http_port_));
  // A success leaves the last error as it was.
  EXPECT_EQ(kErrHttpServer, streamserver_GetLastError());
}

TEST_F(StreamingServerTest, SilentSessionsTimeOutButKeptAliveOnesStay) {
  // The server runs on a test clock. One handler thread serves both
  // sessions, so once the talking session's reply is back the handler has
  // also made any check that the clock's move made due.
  platform::TestClock clock;
  clock.install();
  dir_.write("config.ini", "[SS_RTSPSVR]\ntaskthread=1\ntimeout=500\n");
  const tServerStartParam p = Param(0x1);
  ASSERT_EQ(1, streamserver_Start(&p)) << streamserver_GetLastErrorMsg();
  RtspPeer silent(rtsp_port_), talking(rtsp_port_);
  silent.Request("OPTIONS", "rtsp://127.0.0.1/x");
  ASSERT_EQ(200, silent.NextReply().status);
  // Once a second the handler counts a strike against a session silent for
  // longer than the limit; the third ends it. Keep-alive requests count as
  // activity.
  bool talking_ok = true;
  for (int step = 1; step <= 24 && talking_ok; ++step) {  // 6 s in steps of 250 ms
    clock.advance(250);
    talking.Request("OPTIONS", "rtsp://127.0.0.1/x");
    talking_ok = talking.NextReply().status == 200;
    if (step == 10) {
      EXPECT_FALSE(silent.Readable(0)) << "ended after 2.5 s, before its third strike";
    }
  }
  EXPECT_TRUE(talking_ok);
  EXPECT_TRUE(silent.Closed());
  clock.uninstall();
}

// A host stops the servers and starts them again: its sessions stay, it
// may open new ones while stopped and after the new start, and a channel
// opened after the restart is served to a viewer.
TEST_F(StreamingServerTest, SourceSessionsOpenAfterAStopAndARestart) {
  const char kSdp[] =
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=again\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
      "a=control:trackID=1\r\n";
  const tServerStartParam p = Param(0x11);
  ASSERT_EQ(1, streamserver_Start(&p)) << streamserver_GetLastErrorMsg();
  const int before_stop = rtpSender_OpenPullSession("first", "", "", "", nullptr, nullptr, 0);
  ASSERT_NE(0, before_stop);
  streamserver_Stop();
  const int while_stopped = rtpSender_OpenPullSession("second", "", "", "", nullptr, nullptr, 0);
  EXPECT_NE(0, while_stopped);
  ASSERT_EQ(1, streamserver_Start(&p)) << streamserver_GetLastErrorMsg();
  const int after_restart = rtpSender_OpenPullSession("again", "", "", "", nullptr, nullptr, 0);
  ASSERT_NE(0, after_restart);
  EXPECT_NE(before_stop, after_restart);
  EXPECT_NE(while_stopped, after_restart);
  ASSERT_EQ(1, rtpSender_SetSDP(after_restart, kSdp));
  RtspPeer viewer(rtsp_port_);
  viewer.Request("DESCRIBE", "rtsp://127.0.0.1:" + std::to_string(rtsp_port_) + "/again", "User-Agent: x\r\n");
  const RtspPeer::Reply d = viewer.NextReply();
  EXPECT_EQ(200, d.status) << d.head;
  EXPECT_NE(std::string::npos, d.body.find("H264/90000")) << d.body;
  for (int id : {before_stop, while_stopped, after_restart}) rtpSender_CloseSrcSession(id);
}

TEST(OpenFileLimit, RaisedForTheSessionLimit) {
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
  RaiseOpenFileLimit(1000);
  rlimit now{};
  getrlimit(RLIMIT_NOFILE, &now);
  EXPECT_EQ(std::min<rlim_t>(saved.rlim_max, 1000 * 3 + 256), now.rlim_cur);
  setrlimit(RLIMIT_NOFILE, &saved);
}

int g_remote_calls = 0;
void Remote(const char*, std::int32_t, std::int32_t, std::int32_t) { ++g_remote_calls; }
int Handler(const char*, char*, int*, int*) { return 0; }

TEST(ServerExports, RegistrationTables) {
  EXPECT_EQ(1, ctrl_callback_reg("other", &Remote));
  EXPECT_EQ(nullptr, RemoteControl());
  EXPECT_EQ(1, ctrl_callback_reg("REMOTE", &Remote));
  EXPECT_EQ(&Remote, RemoteControl());

  const std::string long_path = "/" + std::string(69, 'p');
  ASSERT_EQ(1, http_reg(long_path.c_str(), &Handler));
  EXPECT_EQ(long_path.substr(0, 63), HttpPathAt(0)->path);
  // Stored cut to 63 characters, it matches a request path of exactly
  // those 63 (in any case) and no longer one.
  EXPECT_NE(nullptr, FindHttpPath(long_path.substr(0, 63).c_str()));
  EXPECT_NE(nullptr, FindHttpPath(("/" + std::string(62, 'P')).c_str()));
  EXPECT_EQ(nullptr, FindHttpPath(long_path.c_str()));
  EXPECT_EQ(nullptr, FindHttpPath(("/" + std::string(62, 'P') + "tail").c_str()));
  EXPECT_EQ(nullptr, FindHttpPath(long_path.substr(0, 62).c_str()));
  EXPECT_EQ(nullptr, FindHttpPath("/p"));
  for (int i = 1; i < kMaxHttpPaths; ++i) ASSERT_EQ(1, http_reg("/same", &Handler)) << i;
  EXPECT_EQ(0, http_reg("/one-more", &Handler));
  EXPECT_EQ(kMaxHttpPaths, HttpPathCount());
  EXPECT_EQ(HttpPathAt(1), FindHttpPath("/SAME"));
}

}  // namespace
