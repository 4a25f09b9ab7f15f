// A live channel through an engine object, without the main program: the
// RTSP source registered as "rtsp" (or "rtsps") is Glasko over Wembry or
// Tellan over libOstrix.so, the renderer is the video renderer plug-in
// Velloc (its frame reports count the frames it takes; its audio pin plays
// through the platform audio renderer onto SDL's disk driver, and the
// decoded-audio events count the audio). GStreamer's RTSP server sends
// H.264 at 25 frames a second and PCMU at 8000 Hz; what is rendered of both
// streams must cover the same stretch of their time line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "engine/brivon_player.h"
#include "engine/tests/recording_events.h"
#include "outside/tls_driver/tests/test_certificates.h"
#include "platform/core/clock.h"
#include "platform/core/sync.h"
#include "tests/peers/rtsp_server/rtsp_server_process.h"

namespace {

constexpr int kFps = 25;
constexpr int kFrames = 60;                   // 2.4 s of video
constexpr double kPcmBytesPerSecond = 16000;  // 8000 Hz, one channel, 16 bits
constexpr long long kPcmBytesPerPacket = 320;  // 20 ms of it
constexpr int kBoundMs = 20000;
// The stretch of the streams' time line (milliseconds, both from 0) whose
// frames and audio are compared, clear of the first pictures, which the
// decoder may take without giving them on.
constexpr unsigned kWindowStartMs = 400;
constexpr unsigned kWindowEndMs = 2000;

std::string module_file(const char* name) { return std::string(ZARN_MODULE_DIR) + "/" + name + ".so"; }

// The engine's decoded-media events, counted instead of recorded: video
// frames as Velloc reports them (a picture handed on in more than one sample
// of the same time counts once), audio as the decoder hands it on; in all,
// and within the compared stretch of the time line by their stream times.
// The audio comes as the sound device takes it and the video as it is
// decoded, each late by its own pipeline: counted by stream time, the two
// can be compared at any moment once both have passed the stretch.
class counting_events : public recording_events {
 public:
  void OnMediaDecoded(int kind, unsigned char, const unsigned char*, int, unsigned size, unsigned time,
                      bool) override {
    std::lock_guard<std::mutex> g(lock_);
    std::uint64_t& first = kind == 2 ? first_video_ms_ : first_audio_ms_;
    if (first == 0) first = platform::now_ms();
    const bool in_window = time >= kWindowStartMs && time < kWindowEndMs;
    if (kind == 2) {
      if (!any_frame_ || time != last_time_) {
        ++counts_.frames;
        if (in_window) ++counts_.window_frames;
      }
      any_frame_ = true;
      last_time_ = time;
    } else if (kind == 1) {
      ++counts_.audio_samples;
      counts_.audio_bytes += size;
      if (in_window) counts_.window_audio_bytes += size;
      if (time >= kWindowEndMs) counts_.audio_past_window = true;
    }
  }
  struct counts {
    long long frames = 0;
    long long audio_samples = 0;
    long long audio_bytes = 0;
    long long window_frames = 0;
    long long window_audio_bytes = 0;
    bool audio_past_window = false;
  };
  // All the counts at one moment.
  counts now() {
    std::lock_guard<std::mutex> g(lock_);
    return counts_;
  }
  // When the first video frame and the first audio came, in seconds after
  // `since` (the layer's clock), for the failure texts.
  std::string first_arrivals(std::uint64_t since) {
    std::lock_guard<std::mutex> g(lock_);
    auto at = [since](std::uint64_t ms) {
      return ms == 0 ? std::string("never") : std::to_string(static_cast<double>(ms - since) / 1000.0) + " s";
    };
    return "first video frame at " + at(first_video_ms_) + ", first audio at " + at(first_audio_ms_);
  }

 private:
  std::mutex lock_;
  bool any_frame_ = false;
  unsigned last_time_ = 0;
  counts counts_;
  std::uint64_t first_video_ms_ = 0;
  std::uint64_t first_audio_ms_ = 0;
};

// True once the session completed, stopped or failed.
bool session_ended(recording_events& events) {
  for (const auto& l : events.lines())
    if (l == "OnCompleted()" || l == "OnStopped()" || l.rfind("OnError(", 0) == 0) return true;
  return false;
}

// The counters carry no wake-up, so this looks at them every 20 ms on the
// layer's clock, up to a bound or the end of the session.
template <typename Done>
bool wait_for(counting_events& events, Done done, int bound_ms) {
  const auto until = platform::now_ms() + static_cast<std::uint64_t>(bound_ms);
  while (!done()) {
    if (platform::now_ms() >= until || session_ended(events)) return false;
    Sleep(20);
  }
  return true;
}

std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One live source as the engine sees it: which module file stands under
// the URI's scheme, with what load name and configuration text.
// receive_timeout_ms: what SetSokcetSoTimeOut gets, -1 to leave the
// engine's default (0, sent to the source as "scrt" 0).
struct live_source {
  const char* name;
  const char* module;
  const char* load_name;
  bool tls;
  int receive_timeout_ms;
};

void PrintTo(const live_source& s, std::ostream* out) { *out << s.name; }

const live_source kSources[] = {
    {"glasko_rtsp", "Glasko", "Wembry.dll", false, -1},
    {"glasko_rtsps", "Glasko", "Wembry.dll", true, -1},
    // Tellan takes "scrt" 0 as a time-out of 0 ms and ends the stream at the
    // first empty fetch, so it gets the time-out a main program sets for an
    // older server; the default is the disabled case below.
    {"tellan_rtsp", "Tellan", "", false, 5000},
};

const live_source kTellanDefault[] = {{"tellan_rtsp", "Tellan", "", false, -1}};

class LiveSourceTest : public ::testing::TestWithParam<live_source> {
 protected:
  static void SetUpTestSuite() {
    // SDL reads these once, when the first audio device opens in this process.
    disk_file_ = new std::string("/tmp/e2e_sources_audio_" + std::to_string(::getpid()) + ".raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", disk_file_->c_str(), 1);
    const std::string folder = make_test_folder();
    certificate_ = new test_certificate(make_test_certificate(folder, "server"));
  }
  static void TearDownTestSuite() {
    std::remove(disk_file_->c_str());
    remove_test_folder(certificate_->folder);
    delete certificate_;
    delete disk_file_;
  }

  void SetUp() override {
    std::remove(disk_file_->c_str());
    player_ = std::make_unique<BrivonPlayer>();
    player_->SetPlayerEvent(&events_);
    player_->SetModel2Event(&events_);
  }
  void TearDown() override { player_.reset(); }

  std::vector<std::string> server_args() const {
    std::vector<std::string> args = {"--fps", std::to_string(kFps), "--width", "320", "--height", "240"};
    if (GetParam().tls)
      args.insert(args.end(), {"--tls-cert", certificate_->cert_path, "--tls-key", certificate_->key_path});
    return args;
  }
  // The configuration text SetModule hands the source: the TLS driver and
  // the certificate to trust for the adapter over rtsps.
  std::string configuration() const {
    const live_source& s = GetParam();
    if (std::string(s.module) != "Glasko") return "";
    return s.tls ? "Vantrel.dll;CertHome=Key#CAFile=" + certificate_->cert_path : ";";
  }
  const char* scheme() const { return GetParam().tls ? "rtsps" : "rtsp"; }

  void configure(const std::string& url) {
    const live_source& s = GetParam();
    ASSERT_TRUE(player_->SetModule(scheme(), module_file(s.module).c_str(), s.load_name, configuration().c_str()));
    ASSERT_TRUE(player_->SetModule("Velloc", module_file("Velloc").c_str(), "", ""));
    ASSERT_TRUE(player_->SetModule("h264_decoder", module_file("h264_decoder").c_str(), "", ""));
    ASSERT_TRUE(player_->SetModule("unified_decoder", module_file("unified_decoder").c_str(), "", ""));
    player_->SetEnableVideoDecodedEvent(true);
    player_->SetEnableAudioDecodedEvent(true);
    player_->SetDataSourceURI(url.c_str());
    player_->SetAuthKey1("halvex");
    player_->SetAuthKey2("channel-key");
    player_->SetRecvBufferingTime(300);
    player_->SetSocketConnectionTimeOut(15000);
    if (s.receive_timeout_ms >= 0) player_->SetSokcetSoTimeOut(s.receive_timeout_ms);
    // Start asks for both windows; these are no windows, so Velloc makes no
    // output window and draws nothing (its frames are still taken and reported).
    player_->SetVedioWindow(reinterpret_cast<HWND>(std::uintptr_t{0x100}), true);
    player_->SetMixerEventCallbackWindow(reinterpret_cast<HWND>(std::uintptr_t{0x200}));
    ASSERT_TRUE(player_->Initialize());
  }

  // Waits until the line is among the calls; false after a bounded time.
  bool saw(const std::string& line) {
    for (int n = 0; n < 64; ++n) {
      const auto lines = events_.lines();
      for (const auto& l : lines)
        if (l == line) return true;
      if (!events_.wait_for(lines.size() + 1, 10)) return false;
    }
    return false;
  }
  bool saw_error() {
    for (const auto& l : events_.lines())
      if (l.rfind("OnError(", 0) == 0) return true;
    return false;
  }

  void plays_the_stream_into_the_renderers();

  static std::string* disk_file_;
  static test_certificate* certificate_;
  counting_events events_;
  std::unique_ptr<BrivonPlayer> player_;
};

std::string* LiveSourceTest::disk_file_ = nullptr;
test_certificate* LiveSourceTest::certificate_ = nullptr;

void LiveSourceTest::plays_the_stream_into_the_renderers() {
  peers::RtspServerProcess server(server_args());
  ASSERT_TRUE(server.started());
  ASSERT_NO_FATAL_FAILURE(configure(server.Url("/h264_pcmu", "", scheme())));

  const std::uint64_t started_at = platform::now_ms();
  ASSERT_TRUE(player_->Start(0)) << testing::PrintToString(events_.lines());
  EXPECT_TRUE(saw("OnConnected()"));
  EXPECT_TRUE(saw("OnStarted(0,0,0,1,1)"));
  EXPECT_EQ(player_->GetRecvAudioSampleRate(), 8000);
  EXPECT_EQ(player_->GetRecvAudioChannelCount(), 1);

  ASSERT_TRUE(wait_for(events_, [this] { return events_.now().frames >= kFrames; }, kBoundMs))
      << events_.now().frames << " frames, " << events_.now().audio_samples << " audio samples, "
      << testing::PrintToString(events_.lines());
  // The audio may still be behind the pictures here, held back by the sound
  // device's pace: a stalled stream never gets past the stretch.
  EXPECT_TRUE(wait_for(events_, [this] { return events_.now().audio_past_window; }, kBoundMs))
      << events_.now().audio_samples << " audio samples; " << events_.first_arrivals(started_at);
  EXPECT_TRUE(player_->Stop(0));
  const double wall_seconds = static_cast<double>(platform::now_ms() - started_at) / 1000.0;
  EXPECT_TRUE(saw("OnStopped()"));
  EXPECT_FALSE(saw_error()) << testing::PrintToString(events_.lines());

  const counting_events::counts counted = events_.now();
  const long long frames = counted.frames;
  const long long packets = counted.audio_samples;
  const long long audio_bytes = counted.audio_bytes;
  const double video_seconds = static_cast<double>(frames) / kFps;
  const double audio_seconds = static_cast<double>(audio_bytes) / kPcmBytesPerSecond;
  // No more media than the live server can have sent since the start, and
  // the two streams cover the same stretch of their time line: a lost,
  // doubled or stalled stream shows as a gap between them.
  EXPECT_GE(frames, kFrames);
  EXPECT_LE(video_seconds, wall_seconds + 0.2);
  EXPECT_GT(packets, 0);
  EXPECT_EQ(audio_bytes, packets * kPcmBytesPerPacket) << "each 20 ms PCMU packet decoded whole";
  EXPECT_LE(audio_seconds, wall_seconds + 0.2);
  const double window_video_seconds = static_cast<double>(counted.window_frames) / kFps;
  const double window_audio_seconds = static_cast<double>(counted.window_audio_bytes) / kPcmBytesPerSecond;
  EXPECT_NEAR(window_video_seconds, window_audio_seconds, 0.2)
      << "between " << kWindowStartMs << " and " << kWindowEndMs << " ms; in all " << frames << " frames, " << packets
      << " audio samples, " << audio_bytes << " bytes in " << wall_seconds << " s; "
      << events_.first_arrivals(started_at);

  // The audio went out through SDL: the server's tone, not silence.
  player_.reset();
  const std::vector<unsigned char> played = read_file(*disk_file_);
  std::size_t loud = 0;
  for (std::size_t i = 0; i + 1 < played.size(); i += 2) {
    const auto sample = static_cast<std::int16_t>(played[i] | (played[i + 1] << 8));
    if (sample > 1000 || sample < -1000) ++loud;
  }
  EXPECT_GT(loud, 1000u) << played.size() << " bytes played";
}

TEST_P(LiveSourceTest, PlaysTheH264AndPcmuStreamIntoTheRenderers) { plays_the_stream_into_the_renderers(); }

INSTANTIATE_TEST_SUITE_P(Sources, LiveSourceTest, ::testing::ValuesIn(kSources),
                         [](const ::testing::TestParamInfo<live_source>& info) { return info.param.name; });

// The engine's own default receive time-out through Tellan: "scrt" 0 means
// no time-out, so the stream plays on.
class TellanDefaultTimeOutTest : public LiveSourceTest {};

TEST_P(TellanDefaultTimeOutTest, PlaysTheH264AndPcmuStreamIntoTheRenderers) {
  plays_the_stream_into_the_renderers();
}

INSTANTIATE_TEST_SUITE_P(Sources, TellanDefaultTimeOutTest, ::testing::ValuesIn(kTellanDefault),
                         [](const ::testing::TestParamInfo<live_source>& info) { return info.param.name; });

}  // namespace
