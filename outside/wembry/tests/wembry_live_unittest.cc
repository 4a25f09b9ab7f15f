// A live channel without the engine: the adapter source over our outside
// RTSP library, playing GStreamer's RTSP server (H.264 at 25 frames a
// second and PCMU in 20 ms packets) into counting renderers, over plain
// RTSP and over TLS; every frame of the stretch played must arrive, one
// frame time after the other.
#include <dirent.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>

#include "outside/tls_driver/tests/test_certificates.h"
#include "outside/wembry/tests/glasko_session.h"
#include "outside/wembry/tls_tunnel.h"
#include "platform/media/voice_subtypes.h"
#include "plugins/interface/codes.h"
#include "tests/peers/rtsp_server/rtsp_server_process.h"

namespace {

constexpr int kFrames = 50;                     // two seconds of video
constexpr REFERENCE_TIME kFrameTime = 400000;   // 40 ms at 25 frames a second
constexpr REFERENCE_TIME kPacketTime = 200000;  // 20 ms of PCMU
constexpr long kPacketBytes = 160;
constexpr int kBoundMs = 20000;
// AVC1 as the adapter's media types name it.
const GUID kAvc1{0x31435641, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// The frame times of the samples: parts of one frame (the client hands a
// key frame's parameter sets and its picture on as two samples of the same
// time) count once.
std::vector<REFERENCE_TIME> frame_times(const std::vector<recording_renderer::sample>& samples) {
  std::vector<REFERENCE_TIME> times;
  for (const auto& s : samples)
    if (times.empty() || times.back() != s.start) times.push_back(s.start);
  return times;
}

// Each frame one frame time after the one before: nothing lost, nothing
// twice, nothing out of order.
void expect_contiguous(const std::vector<REFERENCE_TIME>& times, REFERENCE_TIME step, const char* what) {
  ASSERT_FALSE(times.empty()) << what;
  for (std::size_t i = 1; i < times.size(); ++i)
    EXPECT_EQ(times[i] - times[i - 1], step) << what << " frame " << i;
  EXPECT_EQ((times.back() - times.front()) / step + 1, static_cast<REFERENCE_TIME>(times.size())) << what;
}

// Voluntary switches of this process's threads, summed by thread name.
std::map<std::string, long long> switches_by_name() {
  std::map<std::string, long long> out;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return out;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    std::string name;
    std::getline(std::ifstream(task + "/comm"), name);
    std::ifstream status(task + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) out[name] += std::atoll(line.c_str() + 24);
  }
  closedir(dir);
  return out;
}

class WembryLiveTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    const std::string folder = make_test_folder();
    server_cert_ = new test_certificate(make_test_certificate(folder, "server"));
    other_cert_ = new test_certificate(make_test_certificate(folder, "other"));
  }
  static void TearDownTestSuite() {
    remove_test_folder(server_cert_->folder);
    delete server_cert_;
    delete other_cert_;
  }

  bool tls() const { return GetParam(); }
  std::vector<std::string> server_args() const {
    std::vector<std::string> args = {"--fps", "25", "--width", "320", "--height", "240"};
    if (tls()) args.insert(args.end(), {"--tls-cert", server_cert_->cert_path, "--tls-key", server_cert_->key_path});
    return args;
  }
  static std::string config(const test_certificate* trusted) {
    return trusted == nullptr ? ";" : "Vantrel.dll;CertHome=Key#CAFile=" + trusted->cert_path;
  }

  static test_certificate* server_cert_;
  static test_certificate* other_cert_;
};

test_certificate* WembryLiveTest::server_cert_ = nullptr;
test_certificate* WembryLiveTest::other_cert_ = nullptr;

TEST_P(WembryLiveTest, PlaysEveryFrameOfTheStream) {
  peers::RtspServerProcess server(server_args());
  ASSERT_TRUE(server.started());
  glasko_session session(config(tls() ? server_cert_ : nullptr));
  ASSERT_TRUE(session.loaded());
  const filter_result opened = session.open(server.Url("/h264_pcmu", "", tls() ? "rtsps" : "rtsp"));
  ASSERT_EQ(opened.code, 0) << opened.text;
  EXPECT_EQ(session.source()->get_video_codec(), 102) << "H.264";
  EXPECT_EQ(session.source()->get_audio_codec(), 208) << "PCMU";
  EXPECT_FALSE(session.source()->can_seek()) << "a live stream";
  ASSERT_TRUE(session.build_graph());
  ASSERT_NE(session.video(), nullptr);
  ASSERT_NE(session.audio(), nullptr);
  EXPECT_EQ(session.video()->subtype(), kAvc1);
  EXPECT_EQ(session.audio()->subtype(), kSubtypePcmu);

  ASSERT_TRUE(session.run());
  EXPECT_TRUE(session.host().wait_for(EVENT_SOURCE_STARTED, kBoundMs));
  // From here the frames go from the client's thread to the pins: the
  // library's worker sleeps, and each pin wakes about once per frame.
  const auto before = switches_by_name();
  const std::size_t frames_before = session.video()->samples().size() + session.audio()->samples().size();
  EXPECT_TRUE(session.video()->wait_for_frames(kFrames, kBoundMs));
  EXPECT_TRUE(session.audio()->wait_for_frames(2 * kFrames, kBoundMs));
  const auto after = switches_by_name();
  const long long frames = static_cast<long long>(session.video()->samples().size() +
                                                  session.audio()->samples().size() - frames_before);
  session.stop();
  auto grown = [&](const char* name) {
    const auto a = after.find(name), b = before.find(name);
    return (a != after.end() ? a->second : 0) - (b != before.end() ? b->second : 0);
  };
  EXPECT_LE(grown("wembry"), 2) << "the library's worker woke while frames came";
  // (A pin also sleeps now and then on its queue's lock or the renderer.)
  EXPECT_LE(grown("source stream"), 2 * frames + 10) << frames << " frames";

  const auto video = frame_times(session.video()->samples());
  const auto packets = session.audio()->samples();
  const auto audio = frame_times(packets);
  EXPECT_GE(video.size(), static_cast<std::size_t>(kFrames));
  expect_contiguous(video, kFrameTime, "video");
  EXPECT_EQ(audio.size(), packets.size()) << "one packet per audio time";
  expect_contiguous(audio, kPacketTime, "audio");
  for (const auto& s : packets) EXPECT_EQ(s.length(), kPacketBytes);
  // Video and audio of the same stretch: within a second of each other.
  const REFERENCE_TIME video_span = video.back() - video.front();
  const REFERENCE_TIME audio_span = audio.back() - audio.front();
  EXPECT_LT(std::llabs(video_span - audio_span), 10000000);
}

TEST_P(WembryLiveTest, AServerGoingAwayIsReported) {
  peers::RtspServerProcess server(server_args());
  ASSERT_TRUE(server.started());
  glasko_session session(config(tls() ? server_cert_ : nullptr));
  // At the default receive time-out: a loaded machine can keep the set-up
  // (a TLS handshake first) silent for a second.
  ASSERT_EQ(session.open(server.Url("/h264_pcmu", "", tls() ? "rtsps" : "rtsp")).code, 0);
  ASSERT_TRUE(session.build_graph());
  ASSERT_TRUE(session.run());
  ASSERT_TRUE(session.video()->wait_for_frames(5, kBoundMs));
  server.Stop();
  EXPECT_TRUE(session.host().wait_for(EVENT_SOURCE_DISCONNECTED, kBoundMs));
  // The pins run dry and end their streams: the graph completes.
  EXPECT_TRUE(session.wait_for_completion(kBoundMs));
}

TEST_P(WembryLiveTest, RefusesAServerItCannotReach) {
  int port = 0;
  {
    peers::RtspServerProcess gone(server_args());
    ASSERT_TRUE(gone.started());
    port = gone.port();
  }
  glasko_session session(config(tls() ? server_cert_ : nullptr));
  const std::string url = std::string(tls() ? "rtsps" : "rtsp") + "://127.0.0.1:" + std::to_string(port) + "/h264";
  EXPECT_EQ(session.open(url).code, kWembryConnectFailed);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, WembryLiveTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "rtsps" : "rtsp"; });

class WembryTlsTest : public WembryLiveTest {};

TEST_F(WembryTlsTest, AServerWithAnotherCertificateIsRefused) {
  peers::RtspServerProcess server({"--tls-cert", server_cert_->cert_path, "--tls-key", server_cert_->key_path});
  ASSERT_TRUE(server.started());
  glasko_session session(config(other_cert_));
  EXPECT_EQ(session.open(server.Url("/h264_pcmu", "", "rtsps")).code, kWembryCertificateRefused);
}

TEST_F(WembryTlsTest, ABrokenDriverConfigurationFailsTheOpen) {
  peers::RtspServerProcess server({"--tls-cert", server_cert_->cert_path, "--tls-key", server_cert_->key_path});
  ASSERT_TRUE(server.started());
  const std::string url = server.Url("/h264_pcmu", "", "rtsps");
  for (const std::string& text : {std::string(";"), std::string("Missing.dll;"),
                                 "Vantrel.dll;CAFile=" + server_cert_->folder + "/none.crt"}) {
    glasko_session session(text);
    EXPECT_EQ(session.open(url).code, 1001) << text;
  }
}

}  // namespace
