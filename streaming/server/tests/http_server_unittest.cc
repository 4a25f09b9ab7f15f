// The HTTP control server and API against curl and bare sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/encoding.h"
#include "platform/core/clock.h"
#include "streaming/server/channel_config.h"
#include "streaming/server/server_api.h"
#include "streaming/server/server_config.h"
#include "streaming/server/tests/free_port.h"
#include "streaming/server/tests/loopback_exchange.h"
#include "streaming/server/tests/rtsp_peer.h"
#include "streaming/server/tests/temp_folder.h"
#include "streaming/server/tests/test_server.h"
#include "tests/peers/rtsp_server/rtsp_server_process.h"

namespace {

std::string Curl(const std::string& url) {
  std::string out;
  FILE* p = popen(("timeout 20 curl -g -s -A 'Test Agent 1.0' '" + url + "'").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Connects to the port on the loopback address; -1 when refused.
int Connect(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// The reply's status and body as curl sees them, for any method.
struct CurlReply {
  int status = 0;
  std::string body;
};
CurlReply CurlRequest(const std::string& method, const std::string& url) {
  CurlReply reply;
  FILE* p = popen(("timeout 20 curl -g -s -X " + method + " -w '\\n%{http_code}' '" + url + "'").c_str(), "r");
  if (!p) return reply;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) reply.body.append(buf, n);
  pclose(p);
  const std::size_t last = reply.body.rfind('\n');
  if (last == std::string::npos) return reply;
  reply.status = std::atoi(reply.body.c_str() + last + 1);
  reply.body.erase(last);
  return reply;
}

// xmllint's verdict on a document: empty when it is well-formed.
std::string XmlProblems(const std::string& path, const std::string& xml) {
  { std::ofstream(path, std::ios::binary) << xml; }
  std::string out;
  FILE* p = popen(("timeout 20 xmllint --noout '" + path + "' 2>&1; echo rc=$?").c_str(), "r");
  if (!p) return "xmllint did not run";
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out == "rc=0\n" ? "" : out;
}

int Hello(const char* query, char* reply, int* length, int*) {
  *length = std::snprintf(reply, static_cast<std::size_t>(*length), "<hello q='%s'/>", query);
  return 0;
}
int NotMine(const char*, char*, int* length, int*) {
  *length = 0;
  return 0;
}

class HttpServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempFolder();
    http_reg("/hello", &Hello);
    http_reg("/declined", &NotMine);
    http_reg(LongPath().c_str(), &Hello);
    const std::string config = dir_->write(
        "config.ini", "[SS_RTSPSVR]\ntaskthread=1\n[SS_RTSPCLT]\ntaskthread=1\n[SS_VOD]\ntaskthread=1\n[SS_HTTP]\ntaskthread=2\ntimeout=3000\n"
                      "weblog.enable=1\nweblog.path=" + dir_->path() + "/web\n");
    ASSERT_TRUE(StartTestServer(0x1F, config, &rtsp_, &http_)) << streamserver_GetLastErrorMsg();
  }
  static void TearDownTestSuite() {
    streamserver_Stop();
    delete dir_;
  }
  static std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(http_) + path; }
  // A path of the longest length the table keeps: 63 characters.
  static std::string LongPath() { return "/" + std::string(62, 'p'); }
  static TempFolder* dir_;
  static int http_, rtsp_;
};
TempFolder* HttpServerTest::dir_ = nullptr;
int HttpServerTest::http_ = 0;
int HttpServerTest::rtsp_ = 0;

TEST_F(HttpServerTest, InfoCollectsTheServersInSlotOrder) {
  const std::string bare = Curl(Url("/INFO"));
  EXPECT_EQ(0u, bare.find("<?xml version='1.0' encoding='euc-kr'?>\r\n<Lumora>\r\n<response type='info' code='0' msg='ok'>\r\n<Mem mobj='"));
  EXPECT_EQ(std::string::npos, bare.find("<rtspserver"));
  const std::string both = Curl(Url("/info?mod=httpserver;rtspserver&Full=y"));
  const std::size_t rtsp = both.find("<rtspserver  port='" + std::to_string(rtsp_) + "'");
  const std::size_t http = both.find("<httpserver  port='" + std::to_string(http_) + "'");
  ASSERT_NE(std::string::npos, rtsp) << both;
  ASSERT_NE(std::string::npos, http) << both;
  EXPECT_LT(rtsp, http);
  const std::string all = Curl(Url("/info?mod=ALL"));
  EXPECT_NE(std::string::npos, all.find("<SrcServer  cur='0' >")) << all;
  EXPECT_NE(std::string::npos, all.find("<httpserver"));
}

TEST_F(HttpServerTest, PathsAndRegisteredCallbacks) {
  EXPECT_EQ("<hello q='x=1&y=2'/>", Curl(Url("/HELLO?x=1&y=2")));
  const std::string bad = Curl(Url("/hello/bar?a=]]>b"));
  EXPECT_NE(std::string::npos, bad.find("<response type='err' code='400' msg='bad request'>")) << bad;
  EXPECT_NE(std::string::npos, bad.find("<uri><![CDATA[/hello/bar]]></uri>"));
  EXPECT_NE(std::string::npos, bad.find("<query><![CDATA[a=]]]]><![CDATA[>b]]></query>"));
  EXPECT_NE(std::string::npos, Curl(Url("/declined")).find("code='400'"));
  // A path registered with all 63 characters matches that path alone.
  EXPECT_EQ("<hello q='a=1'/>", Curl(Url(LongPath() + "?a=1")));
  for (const std::string& longer : {LongPath() + "p", LongPath() + "/tail"}) {
    EXPECT_NE(std::string::npos, Curl(Url(longer)).find("code='400'")) << longer;
  }
  EXPECT_NE(std::string::npos, Curl(Url("/UpdateCfg")).find("<response type='Update config' code='0' msg='ok'>"));
  // The file names other ports (its defaults): the running ones are kept.
  const std::string info = Curl(Url("/info?mod=rtspserver;httpserver"));
  EXPECT_NE(std::string::npos, info.find("<rtspserver  port='" + std::to_string(rtsp_) + "'")) << info;
  EXPECT_NE(std::string::npos, info.find("<httpserver  port='" + std::to_string(http_) + "'")) << info;
  const std::string disc = Curl(Url("/disconnect?sid=%27%3Cbad"));
  EXPECT_NE(std::string::npos, disc.find("<sid value='&apos;&lt;bad'/>")) << disc;
}

// config.ini names a channel file, then no longer: the reload drops the
// channels it brought. Channels the management link loaded are its own
// and a reload without the key leaves them.
TEST_F(HttpServerTest, UpdateCfgWithoutChannelFileDropsItsChannels) {
  const std::string config = dir_->file("config.ini");
  const std::string kept = TempFolder::read(config);
  dir_->write("chan.ini", "[Live]\nchannels=cam\n[cam]\nSourceURI1=rtsp://127.0.0.1:1/cam\n");
  dir_->write("link.ini", "[Live]\nchannels=linked\n[linked]\nSourceURI1=rtsp://127.0.0.1:1/l\n");
  CServerConfig::SetExeFolderForTest(dir_->path());
  const std::string ok = "<response type='Update config' code='0' msg='ok'>";
  tChannelEntry e;
  dir_->write("config.ini", "[System]\nchannelfile=chan.ini\n" + kept);
  EXPECT_NE(std::string::npos, Curl(Url("/UpdateCfg")).find(ok));
  EXPECT_TRUE(GetChannelConfig().Find("cam", &e));
  dir_->write("config.ini", kept);
  EXPECT_NE(std::string::npos, Curl(Url("/UpdateCfg")).find(ok));
  EXPECT_FALSE(GetChannelConfig().Find("cam", &e)) << "the channel outlived the key that named its file";
  EXPECT_EQ(0u, GetChannelConfig().Count());

  ASSERT_TRUE(GetChannelConfig().Load("link.ini"));
  EXPECT_NE(std::string::npos, Curl(Url("/UpdateCfg")).find(ok));
  EXPECT_TRUE(GetChannelConfig().Find("linked", &e));
  GetChannelConfig().Load("none.ini");  // empty again for the other cases
  CServerConfig::SetExeFolderForTest("");
}

// /client makes a relay connection: to a real upstream (GStreamer's RTSP
// server) it succeeds once the relay has its media; to a port where
// nothing listens it fails. A viewer's DESCRIBE of a relay or recording
// that cannot be served gets one 404, not one per report of the failure.
TEST_F(HttpServerTest, ClientRelaysAReachableUpstreamAndRefusesAnUnreachableOne) {
  peers::RtspServerProcess upstream;
  ASSERT_TRUE(upstream.started());
  // Nothing listens on the port: every connect attempt is refused at once.
  const std::string closed = std::to_string(FreePort());
  const struct {
    std::string url;
    const char* returncode;
  } rows[] = {
      {upstream.Url("/h264"), "<returncode msg='Succeed to connect.'/>"},
      {"rtsp://127.0.0.1:" + closed + "/x", "<returncode msg='Fail to connect.'/>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const std::string reply = Curl(Url("/client?url=" + zelbase::url_encode(row.url)));
    EXPECT_NE(std::string::npos, reply.find(row.returncode)) << reply;
    EXPECT_NE(std::string::npos, reply.find("url='" + row.url + "'")) << reply;
  }
  for (const std::string& query : {"srcip=127.0.0.1&srcport=" + closed, std::string("npt=10")}) {
    SCOPED_TRACE(query);
    RtspPeer viewer(rtsp_);
    viewer.Request("DESCRIBE", "rtsp://127.0.0.1/live/cam?" + query, "User-Agent: x\r\n");
    EXPECT_EQ(404, viewer.NextReply().status);
    EXPECT_EQ(0, viewer.NextReply().status) << "a second answer to one request";
  }
}

TEST_F(HttpServerTest, DisconnectEndsAnRtspSession) {
  RtspPeer viewer(rtsp_);
  viewer.Request("OPTIONS", "rtsp://127.0.0.1/x");
  ASSERT_EQ(200, viewer.NextReply().status);
  // The session's id appears in the handler's full status within a few
  // seconds; it is the element with this viewer's port (sessions of earlier
  // cases may still be listed while they close).
  sockaddr_in own{};
  socklen_t own_size = sizeof own;
  ASSERT_EQ(0, getsockname(viewer.Fd(), reinterpret_cast<sockaddr*>(&own), &own_size));
  const std::string port = "c_port='" + std::to_string(ntohs(own.sin_port)) + "'";
  std::string sid;
  for (int i = 0; i < 50 && sid.empty(); ++i) {
    const std::string info = Curl(Url("/info?mod=rtspserver&Full=y"));
    const std::size_t mine = info.find(port);
    const std::size_t at = mine == std::string::npos ? mine : info.rfind("<rtspSession sid='", mine);
    if (at != std::string::npos) sid = info.substr(at + 18, 16);
    else Sleep(100);
  }
  ASSERT_EQ(16u, sid.size());
  Curl(Url("/disconnect?sid=" + sid));
  EXPECT_TRUE(viewer.Closed());
}

TEST_F(HttpServerTest, OneRequestPerConnectionAndHostileHeads) {
  const std::string two = Exchange(http_, "GET /info HTTP/1.1\r\nHost: x\r\n\r\nGET /info HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(0u, two.find("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(std::string::npos, two.find("HTTP/1.1", 5));  // only the first is answered
  EXPECT_NE(std::string::npos, two.find("Content-Type: text/XML; charset=ks_c_5601-1987\r\n"));
  // Heads over the limit, or bytes that never end a head, are answered 413.
  for (const std::string& big : {"GET /info HTTP/1.1\r\nX: " + std::string(4100, 'a') + "\r\n\r\n",
                                 std::string(12000, 'b')}) {
    const std::string reply = Exchange(http_, big);
    EXPECT_EQ(0u, reply.find("HTTP/1.1 413 ")) << reply;
    EXPECT_NE(std::string::npos, reply.find("code='413'"));
  }
  EXPECT_EQ(0u, Exchange(http_, "GET /info HTTP/1.1\r\n\r\n").find("HTTP/1.1 200 OK"));  // still serving
}

TEST_F(HttpServerTest, EveryConnectionLeavesAW3CLine) {
  Curl(Url("/info?w3c=1"));
  std::string log;
  for (int i = 0; i < 50 && log.find("w3c=1") == std::string::npos; ++i) {
    for (const auto& e : std::filesystem::directory_iterator(dir_->path() + "/web")) log = TempFolder::read(e.path());
    if (log.find("w3c=1") == std::string::npos) Sleep(50);
  }
  EXPECT_NE(std::string::npos, log.find("#Software: Tarvello 1.0\r\n"));
  EXPECT_NE(std::string::npos, log.find("GET /info w3c=1 200 0 ")) << log;
  EXPECT_NE(std::string::npos, log.find("Test+Agent+1.0"));
}

TEST_F(HttpServerTest, ListensOnLoopbackOnlyWhenNoAddressIsConfigured) {
  // The fixture configures no http.bindip: the listening socket's local
  // address is 127.0.0.1, not the wildcard.
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X ", http_);
  std::string local;
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state;
    fields >> slot >> address >> remote >> state;
    if (state == "0A" && (address + " ").find(wanted) != std::string::npos) local = address;
  }
  EXPECT_EQ("0100007F" + std::string(wanted).substr(0, 5), local);
}

// Every path, bad methods and hostile values: the status is the reply's
// own, and every reply is well-formed XML.
TEST_F(HttpServerTest, EveryReplyIsWellFormedWithItsStatus) {
  const struct {
    const char* method;
    std::string path;
    int status;
  } cases[] = {
      {"GET", "/info", 200},
      {"GET", "/info?mod=ALL&Full=y", 200},
      {"GET", "/info?mod=%27%22%3C%26%5D%5D%3E", 200},
      {"GET", "/UpdateCfg", 200},
      {"GET", "/hello?q=%27%22%3C%26", 200},
      {"GET", "/nothing/here?x=%5D%5D%3E%3C%26%27%22", 400},
      {"GET", "/%5D%5D%3E%3C%26", 400},
      {"GET", "/disconnect", 400},
      {"GET", "/disconnect?sid=%27%22%3C%26%5D%5D%3E", 400},
      {"GET", "/disconnect?sid=ffffffffffffffff", 400},
      {"GET", "/disconnect?sid=0000000000000000", 400},
      {"GET", "/disconnect?sid=-1", 400},
      {"GET", "/client?url=%27%22%3C%26%5D%5D%3E", 200},
      {"GET", "/client?url=rtsp%3A%2F%2F127.0.0.1%3A1%2F%27%3C%26%5D%5D%3E", 200},
      {"POST", "/info", 200},
      {"DELETE", "/disconnect?sid=%3C", 400},
      {"PUT", "/UpdateCfg", 200},
      {"BREW", "/info", 200},
  };
  int i = 0;
  for (const auto& c : cases) {
    const CurlReply reply = CurlRequest(c.method, Url(c.path));
    const std::string file = dir_->file("reply" + std::to_string(i++) + ".xml");
    EXPECT_EQ("", XmlProblems(file, reply.body)) << c.method << " " << c.path << "\n" << reply.body;
    EXPECT_EQ(c.status, reply.status) << c.method << " " << c.path << "\n" << reply.body;
  }
}

// Several hundred connections that never send a request neither stop a
// real request from being answered nor stay open past the idle time-out
// (3 s here): each is answered 408 and closed.
TEST_F(HttpServerTest, IdleConnectionsDoNotBlockRequestsAndTimeOut) {
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    const int s = Connect(http_);
    ASSERT_GE(s, 0) << i;
    idle.push_back(s);
  }
  const CurlReply info = CurlRequest("GET", Url("/info"));
  EXPECT_EQ(200, info.status);
  EXPECT_NE(std::string::npos, info.body.find("<response type='info' code='0'"));
  int timed_out = 0;
  for (int s : idle) {
    std::string got;
    for (;;) {
      pollfd p{s, POLLIN, 0};
      if (poll(&p, 1, 20000) != 1) break;
      char buf[4096];
      const ssize_t n = recv(s, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    if (got.find("HTTP/1.1 408 ") == 0) ++timed_out;
    close(s);
  }
  EXPECT_EQ(300, timed_out);
}

// The configuration is reloaded again and again, with settings that change
// between reloads, while two viewers play a channel a host feeds and the
// full status is read: every reload is answered and each viewer keeps
// receiving every packet in order. (The ThreadSanitizer build runs this.)
TEST_F(HttpServerTest, UpdateCfgLoopsWhileViewersPlay) {
  const char kSdp[] =
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=reload\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
      "a=control:trackID=1\r\n";
  const int source = rtpSender_OpenPullSession("reload", "", "", "", nullptr, nullptr, 0);
  ASSERT_EQ(1, rtpSender_SetSDP(source, kSdp));
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(rtsp_) + "/reload";
  RtspPeer first(rtsp_), second(rtsp_);
  const unsigned char flag = 0x04;
  unsigned ts = 0;
  for (RtspPeer* viewer : {&first, &second}) {
    viewer->Request("DESCRIBE", url, "User-Agent: x\r\n");
    ASSERT_EQ(200, viewer->NextReply().status);
    viewer->Request("SETUP", url + "/trackID=1", "Transport: RTP/AVP/TCP;interleaved=0-1\r\n");
    ASSERT_EQ(200, viewer->NextReply().status);
    viewer->Request("PLAY", url);
    RtspPeer::Reply play;
    for (int i = 0; i < 250 && play.status == 0; ++i) {
      rtpSender_Pushsample(source, 1, 96, ts += 3600, 0, &flag, 1);
      if (viewer->Readable(20)) play = viewer->NextReply();
    }
    ASSERT_EQ(200, play.status);
  }
  // Frames the first viewer got while the second one joined.
  while (first.Readable(0)) first.NextFrame();
  const std::string config = dir_->file("config.ini");
  const std::string kept = TempFolder::read(config);
  std::atomic<bool> stop{false};
  std::atomic<int> reloads{0};
  std::thread reloader([&] {
    for (int round = 0; !stop.load(); ++round) {
      // Each reload reads other values: the RTSP server's session log and
      // its packet lines switch on and off.
      std::string text = kept;
      if (round % 2) {
        text.insert(text.find("[SS_RTSPSVR]\n") + 13,
                    "rtplogOpt=1\nsessionlog.enable=1\nsessionlog.path=" + dir_->path() + "/sessions\n");
      }
      dir_->write("next.ini", text);
      std::filesystem::rename(dir_->file("next.ini"), config);
      const std::string reply = Exchange(http_, "GET /UpdateCfg HTTP/1.1\r\n\r\n");
      if (reply.find("<response type='Update config' code='0' msg='ok'>") != std::string::npos) ++reloads;
    }
  });
  std::thread status([&] {
    while (!stop.load()) Exchange(http_, "GET /info?mod=ALL&Full=y HTTP/1.1\r\n\r\n");
  });
  // 200 packets while the reloads go on; each viewer gets each, in order.
  int last_sequence[2] = {-1, -1};
  int received[2] = {0, 0};
  for (int i = 0; i < 200; ++i) {
    rtpSender_Pushsample(source, 1, 96, ts += 3600, 0, &flag, 1);
    int v = 0;
    for (RtspPeer* viewer : {&first, &second}) {
      const RtspPeer::Frame f = viewer->NextFrame();
      if (f.channel == 0 && f.data.size() >= 12) {
        const int sequence = (static_cast<unsigned char>(f.data[2]) << 8) | static_cast<unsigned char>(f.data[3]);
        if (last_sequence[v] >= 0) {
          EXPECT_EQ((last_sequence[v] + 1) & 0xFFFF, sequence) << v << " " << i;
        }
        last_sequence[v] = sequence;
        ++received[v];
      }
      ++v;
    }
  }
  // The reloads went on through all of it; twenty at least are answered
  // (bounded: a reload that is never answered fails the test, not hangs it).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (reloads.load() < 20 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  stop = true;
  reloader.join();
  status.join();
  std::filesystem::rename(dir_->write("next.ini", kept), config);
  Exchange(http_, "GET /UpdateCfg HTTP/1.1\r\n\r\n");
  EXPECT_GE(reloads.load(), 20);
  EXPECT_EQ(200, received[0]);
  EXPECT_EQ(200, received[1]);
  rtpSender_CloseSrcSession(source);
}

}  // namespace
