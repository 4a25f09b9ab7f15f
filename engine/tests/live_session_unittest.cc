// A live session on the real plug-ins: the RTSP source Tellan (over
// libOstrix.so) plays GStreamer's RTSP server (a 440 Hz PCMU tone), the
// outside decoder makes PCM of it, and the observing renderer module stands
// in for the video renderer: its audio pin plays through the platform audio
// renderer onto SDL's disk driver, and it logs the event switches that
// reach it. What is checked is what the user gets: the server's clock, the
// output volume on the device, switches that act while the session runs,
// and nothing left playing after Stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/brivon_player.h"
#include "engine/tests/observing_renderer.h"
#include "engine/tests/recording_events.h"
#include "engine/tests/test_modules.h"
#include "platform/core/clock.h"
#include "platform/core/sync.h"
#include "tests/peers/rtsp_server/rtsp_server_process.h"

namespace {

constexpr int kBoundMs = 20000;
// The device's format is the decoder's: 8000 Hz, one channel, 16 bits.
constexpr long long kBytesPerSecond = 16000;

std::string module_file(const char* name) { return std::string(ZARN_MODULE_DIR) + "/" + name + ".so"; }

long long file_size(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<long long>(in.tellg()) : -1;
}

// Root mean square of the 16-bit samples in [from, from + length).
double rms_of(const std::string& path, long long from, long long length) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(from);
  std::vector<char> raw(static_cast<std::size_t>(length));
  in.read(raw.data(), length);
  const std::size_t got = static_cast<std::size_t>(in.gcount());
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < got; i += 2, ++n) {
    const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[i]) | (raw[i + 1] << 8));
    sum += static_cast<double>(v) * v;
  }
  return n == 0 ? -1 : std::sqrt(sum / static_cast<double>(n));
}

// "Sun, 13 Dec 2026 19:35:57 GMT" as seconds since the epoch; -1 otherwise.
long long http_date(const std::string& text) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (end == nullptr || *end != '\0') return -1;
  return static_cast<long long>(timegm(&tm));
}

class LiveSession : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_file_ = ::testing::TempDir() + "live_session_audio_" + std::to_string(::getpid()) + ".raw";
    std::remove(disk_file_.c_str());
    // SDL reads these once, when the audio subsystem starts in this process.
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", disk_file_.c_str(), 1);
    observer_ = test_module("observing_renderer");
    player_ = std::make_unique<BrivonPlayer>();
    player_->SetPlayerEvent(&events_);
    player_->SetModel2Event(&events_);
  }
  void TearDown() override {
    player_.reset();
    std::remove(disk_file_.c_str());
  }

  void configure(const std::string& url) {
    ASSERT_TRUE(player_->SetModule("rtsp", module_file("Tellan").c_str(), "", ""));
    ASSERT_TRUE(player_->SetModule("Velloc", observer_.c_str(), "", ""));
    ASSERT_TRUE(player_->SetModule("unified_decoder", module_file("unified_decoder").c_str(), "", ""));
    observer::reset(observer_);
    player_->SetDataSourceURI(url.c_str());
    player_->SetRecvBufferingTime(300);
    player_->SetSocketConnectionTimeOut(15000);
    // Tellan ends the stream at the first empty fetch with a time-out of 0.
    player_->SetSokcetSoTimeOut(5000);
    player_->SetVedioWindow(reinterpret_cast<HWND>(std::uintptr_t{0x100}), true);
    player_->SetMixerEventCallbackWindow(reinterpret_cast<HWND>(std::uintptr_t{0x200}));
    ASSERT_TRUE(player_->Initialize());
  }

  bool saw_prefix(const std::string& prefix) {
    for (int n = 0; n < 64; ++n) {
      const auto lines = events_.lines();
      for (const auto& l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0) return true;
      if (!events_.wait_for(lines.size() + 1, 10)) return false;
    }
    return false;
  }

  // Waits until the device has played `bytes` more; the disk driver writes
  // as the device plays and says nothing, so the file is looked at every
  // 20 ms on the layer's clock, up to a bound.
  bool wait_for_played(long long bytes) {
    const long long target = file_size(disk_file_) + bytes;
    const auto until = platform::now_ms() + kBoundMs;
    while (file_size(disk_file_) < target) {
      if (platform::now_ms() >= until) return false;
      Sleep(20);
    }
    return true;
  }

  // The level heard once a new output volume has passed what was ahead of
  // the device when it was set: the renderer's queue (a fifth of a second),
  // the device buffer, the sample being written, and what the disk driver
  // has played but still holds in its file buffer (4 KiB, a quarter of a
  // second at this rate), which the file's size does not show yet.
  double level_at(int volume) {
    EXPECT_TRUE(player_->SetMixerVolume(volume));
    EXPECT_EQ(player_->GetMixerVolume(), volume);
    const long long settle = kBytesPerSecond, measure = kBytesPerSecond / 2;
    const long long mark = file_size(disk_file_);
    if (!wait_for_played(settle + measure)) return -1;
    return rms_of(disk_file_, mark + settle, measure);
  }

  std::string disk_file_;
  std::string observer_;
  recording_events events_;
  std::unique_ptr<BrivonPlayer> player_;
};

TEST_F(LiveSession, ServerTimeFollowsTheServersDateHeader) {
  peers::RtspServerProcess server;
  ASSERT_TRUE(server.started());
  ASSERT_NO_FATAL_FAILURE(configure(server.Url("/pcmu")));
  EXPECT_STREQ(player_->GetEstimatedServerTime(), "");
  ASSERT_TRUE(player_->Start(0));
  ASSERT_TRUE(saw_prefix("OnStarted(")) << testing::PrintToString(events_.lines());
  // The source reports the date on its graph's dispatcher, which may come
  // after the start: look again every 20 ms, within a bound.
  std::string date = player_->GetEstimatedServerTime();
  for (const auto until = platform::now_ms() + kBoundMs; date.empty() && platform::now_ms() < until;) {
    Sleep(20);
    date = player_->GetEstimatedServerTime();
  }
  const long long server_time = http_date(date);
  ASSERT_GT(server_time, 0) << '"' << date << '"';
  // The server's clock is this machine's: the date is of the last answer.
  EXPECT_LE(std::llabs(server_time - static_cast<long long>(std::time(nullptr))), 60) << date;
  EXPECT_TRUE(player_->Stop(0));
}

TEST_F(LiveSession, OutputVolumeScalesWhatTheDeviceGets) {
  peers::RtspServerProcess server;
  ASSERT_TRUE(server.started());
  ASSERT_NO_FATAL_FAILURE(configure(server.Url("/pcmu")));
  ASSERT_TRUE(player_->Start(0));
  ASSERT_TRUE(saw_prefix("OnStarted(")) << testing::PrintToString(events_.lines());
  ASSERT_TRUE(wait_for_played(kBytesPerSecond / 4)) << "nothing reached the device";
  const double full = level_at(100);
  const double half = level_at(50);
  const double silent = level_at(0);
  player_->SetMixerVolume(100);
  EXPECT_TRUE(player_->Stop(0));
  // The tone is loud (GStreamer's default amplitude is 0.8 of full scale).
  EXPECT_GT(full, 10000) << full;
  EXPECT_NEAR(half / full, 0.5, 0.05) << half << " / " << full;
  EXPECT_GE(silent, 0);
  EXPECT_LT(silent, 1.0) << silent;
}

TEST_F(LiveSession, SwitchesActWhileRunningAndStopLeavesNoRenderer) {
  peers::RtspServerProcess server;
  ASSERT_TRUE(server.started());
  ASSERT_NO_FATAL_FAILURE(configure(server.Url("/pcmu")));
  player_->SetEnableAudioDecodedEvent(true);
  ASSERT_TRUE(player_->Start(0));
  ASSERT_TRUE(saw_prefix("OnStarted(")) << testing::PrintToString(events_.lines());
  using observer::switch_seen;
  // Start sends every stored switch, in its order.
  const std::vector<switch_seen> at_start = {{0, 5519, 0}, {0, 5518, 0}, {0, 5520, 0}, {0, 5517, 0}, {0, 5516, 1}};
  // The decoder reports decoded audio while the switch is on.
  EXPECT_TRUE(saw_prefix("OnMediaDecoded(1,")) << testing::PrintToString(events_.lines());
  player_->SetEnableAudioReceivedEvent(true);
  EXPECT_TRUE(saw_prefix("OnMediaReceived(1,")) << testing::PrintToString(events_.lines());
  player_->SetEnableVideoDecodedEvent(true);
  const auto until = platform::now_ms() + kBoundMs;
  while (observer::switches_of(observer_, 0).size() < at_start.size() + 2 && platform::now_ms() < until) Sleep(20);
  std::vector<switch_seen> expected = at_start;
  expected.emplace_back(0, 5518, 1);
  expected.emplace_back(0, 5517, 1);
  EXPECT_EQ(observer::switches_of(observer_, 0), expected);

  EXPECT_EQ(observer::counter(observer_, "observer_audio_renderers_alive"), 1);
  EXPECT_TRUE(player_->Stop(0));
  EXPECT_EQ(observer::counter(observer_, "observer_objects_alive"), 0);
  EXPECT_EQ(observer::counter(observer_, "observer_audio_renderers_alive"), 0);
  EXPECT_TRUE(saw_prefix("OnStopped("));
}

// A source that opens but a graph that cannot run (no audio device): Start
// answers true and the failure comes as the E0002 event.
TEST_F(LiveSession, AFailedRunIsReportedByAnEventNotByStart) {
  if (SDL_WasInit(SDL_INIT_AUDIO) != 0) GTEST_SKIP() << "SDL audio already started in this process";
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  peers::RtspServerProcess server;
  ASSERT_TRUE(server.started());
  ASSERT_NO_FATAL_FAILURE(configure(server.Url("/pcmu")));
  EXPECT_TRUE(player_->Start(0));
  EXPECT_TRUE(saw_prefix("OnError(E0002,")) << testing::PrintToString(events_.lines());
  EXPECT_TRUE(player_->Stop(0));
}

// What the source says of the streams it receives: H.264 with its
// parameter sets at the RTP clock, AAC at its rate.
TEST_F(LiveSession, ReceivedStreamsAreDescribedFromTheSource) {
  peers::RtspServerProcess server({"--aac-rate", "16000"});
  ASSERT_TRUE(server.started());
  ASSERT_NO_FATAL_FAILURE(configure(server.Url("/h264_aac")));
  ASSERT_TRUE(player_->SetModule("h264_decoder", module_file("h264_decoder").c_str(), "", ""));
  ASSERT_TRUE(player_->SetModule("aac_decoder", module_file("aac_decoder").c_str(), "", ""));
  ASSERT_TRUE(player_->Start(0));
  ASSERT_TRUE(saw_prefix("OnStarted(")) << testing::PrintToString(events_.lines());
  EXPECT_STREQ(player_->GetRecvMediaCodec(), "31");
  EXPECT_EQ(player_->GetRecvVideoSampleRate(), 90000);
  EXPECT_EQ(player_->GetRecvAudioSampleRate(), 16000);
  EXPECT_EQ(player_->GetRecvAudioChannelCount(), 1);
  // The sequence and picture parameter sets (NAL types 7 and 8), in hex.
  const std::string video = player_->GetRecvVideoCodecConf();
  const std::size_t slash = video.find('/');
  ASSERT_NE(slash, std::string::npos) << video;
  EXPECT_EQ(video.substr(0, 2), "67") << video;
  EXPECT_EQ(video.substr(slash + 1, 2), "68") << video;
  EXPECT_EQ(video.find_first_not_of("0123456789abcdef/"), std::string::npos) << video;
  EXPECT_TRUE(player_->Stop(0));
}

}  // namespace
