// A relay of GStreamer's RTSP server: the upstream asks for Basic or Digest
// authentication, a channel entry carries the credentials, and two ffprobe
// viewers play the relayed channel at the same time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "streaming/server/channel_config.h"
#include "streaming/server/server_api.h"
#include "streaming/server/server_config.h"
#include "streaming/server/tests/rtsp_peer.h"
#include "streaming/server/tests/temp_folder.h"
#include "streaming/server/tests/test_server.h"
#include "tests/peers/rtsp_server/rtsp_server_process.h"

namespace {

FILE* Start(const std::string& command) { return popen(("timeout 60 " + command + " 2>&1").c_str(), "r"); }

std::string Finish(FILE* p, int* status) {
  std::string out;
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

class GstRelayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempFolder();
    basic_ = new peers::RtspServerProcess({"--auth", "basic", "--user", "relay", "--password", "s3cret"});
    digest_ = new peers::RtspServerProcess({"--auth", "digest", "--user", "relay", "--password", "s3cret"});
    if (!basic_->started() || !digest_->started()) return;
    // Every log on, at its most detailed, in one folder; the channel file
    // named in the configuration is read at the start.
    logs_ = dir_->file("logs");
    const std::string config = dir_->write(
        "config.ini", "[System]\nchannelfile=chan.ini\n[SS_MAIN]\nerrlog.enable=1\nerrlog.path=" + logs_ +
                          "\n[SS_RTSPSVR]\ntaskthread=2\nrtplogOpt=1\nsessionlog.enable=1\nsessionlog.level=6\n"
                          "sessionlog.path=" + logs_ + "\nsvclog.enable=1\nsvclog.level=6\nsvclog.path=" + logs_ +
                          "\n[SS_RTSPCLT]\ntaskthread=1\nsessionlog.enable=1\nsessionlog.level=6\n"
                          "sessionlog.path=" + logs_ + "\nconnectlog.enable=1\nconnectlog.path=" + logs_ + "\n");
    std::string channels = "[System]\nMaxSession=100\n[Live]\nchannels=cam_basic,cam_digest\n";
    for (const auto& [name, upstream] : {std::pair{"cam_basic", basic_}, std::pair{"cam_digest", digest_}}) {
      channels += std::string("[") + name + "]\nSourceURI1=" + upstream->Url("/h264") +
                  "\nSourceAddress1=127.0.0.1\nSourcePort1=" + std::to_string(upstream->port()) +
                  "\nSourceAuthKey1=relay\nSourceAuthKey2=s3cret\n";
    }
    dir_->write("chan.ini", channels);
    CServerConfig::SetExeFolderForTest(dir_->path());
    if (!StartTestServer(0x13, config, &port_)) return;
    tChannelEntry entry;
    started_ = GetChannelConfig().Find("cam_basic", &entry);
  }
  static void TearDownTestSuite() {
    streamserver_Stop();
    CServerConfig::SetExeFolderForTest("");
    delete basic_;
    delete digest_;
    delete dir_;
  }
  void SetUp() override {
    if (!started_) GTEST_SKIP() << "GStreamer's RTSP server or ours did not start";
  }
  static std::string Url(const std::string& channel) {
    return "rtsp://127.0.0.1:" + std::to_string(port_) + "/" + channel;
  }

  static TempFolder* dir_;
  static std::string logs_;
  static peers::RtspServerProcess* basic_;
  static peers::RtspServerProcess* digest_;
  static int port_;
  static bool started_;
};
TempFolder* GstRelayTest::dir_ = nullptr;
std::string GstRelayTest::logs_;
peers::RtspServerProcess* GstRelayTest::basic_ = nullptr;
peers::RtspServerProcess* GstRelayTest::digest_ = nullptr;
int GstRelayTest::port_ = 0;
bool GstRelayTest::started_ = false;

TEST_F(GstRelayTest, TwoViewersPlayAnAuthenticatedUpstream) {
  for (const char* channel : {"cam_basic", "cam_digest"}) {
    const std::string probe = "ffprobe -v error -rtsp_transport tcp -show_entries stream=codec_name,width,height "
                              "-of csv=p=0 " + Url(channel);
    FILE* first = Start(probe);
    FILE* second = Start(probe);
    int status1 = -1, status2 = -1;
    const std::string out1 = Finish(first, &status1);
    const std::string out2 = Finish(second, &status2);
    EXPECT_EQ(0, status1) << channel << "\n" << out1;
    EXPECT_EQ(0, status2) << channel << "\n" << out2;
    EXPECT_NE(std::string::npos, out1.find("h264,320,240\n")) << channel << "\n" << out1;
    EXPECT_NE(std::string::npos, out2.find("h264,320,240\n")) << channel << "\n" << out2;
  }
}

TEST_F(GstRelayTest, WrongCredentialsAreNotRelayed) {
  // The same upstream asked for directly without the entry's credentials
  // refuses the viewer; the relay does not lend the entry's to it.
  int status = -1;
  const std::string out = Finish(Start("ffprobe -v error -rtsp_transport tcp '" + Url("h264") +
                                       "?srcip=127.0.0.1&srcport=" + std::to_string(basic_->port()) + "'"),
                                 &status);
  EXPECT_NE(0, status) << out;
  EXPECT_NE(std::string::npos, out.find("404 Not Found")) << out;
}

// After Basic and Digest sessions upstream, and a client that sent its own
// Authorization header, no log line holds a credential.
TEST_F(GstRelayTest, NoCredentialReachesAnyLog) {
  int status = -1;
  for (const char* channel : {"cam_basic", "cam_digest"}) {
    const std::string out = Finish(Start("ffprobe -v error -rtsp_transport tcp -show_entries stream=codec_name "
                                         "-of csv=p=0 " + Url(channel)), &status);
    EXPECT_EQ(0, status) << channel << "\n" << out;
  }
  {
    // "viewer:pa55word" in Basic, and a Digest answer.
    RtspPeer peer(port_);
    peer.Request("DESCRIBE", Url("cam_basic"), "User-Agent: t\r\nAuthorization: Basic dmlld2VyOnBhNTV3b3Jk\r\n");
    EXPECT_EQ(200, peer.NextReply().status);
    peer.Request("OPTIONS", Url("cam_basic"),
                 "Authorization: Digest username=\"viewer\", realm=\"r\", nonce=\"n\", uri=\"/\", "
                 "response=\"0123456789abcdef0123456789abcdef\"\r\n");
    EXPECT_EQ(200, peer.NextReply().status);
  }
  streamserver_Stop();  // the session logs are complete once the sessions end
  started_ = false;
  int files = 0;
  bool masked = false;  // the heads were logged: a leak would show
  for (const auto& entry : std::filesystem::recursive_directory_iterator(logs_)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string text = TempFolder::read(entry.path().string());
    masked = masked || text.find("Authorization: ***") != std::string::npos;
    for (const char* secret : {"s3cret", "cmVsYXk6czNjcmV0", "pa55word", "dmlld2VyOnBhNTV3b3Jk",
                               "0123456789abcdef0123456789abcdef"}) {
      EXPECT_EQ(std::string::npos, text.find(secret)) << secret << " in " << entry.path();
    }
  }
  EXPECT_GT(files, 2);
  EXPECT_TRUE(masked);
}

}  // namespace
