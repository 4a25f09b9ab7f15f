// Scenarios of the engine object's sessions over the test modules: Start
// opens the source by the URI's scheme and runs the live graph, Pause,
// SeekTo and Stop steer it, the end of the stream completes it, and missing
// modules and settings are reported as the errors the application sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/brivon_player.h"
#include "engine/capture_devices.h"
#include "engine/player_impl.h"
#include "platform/media/capture.h"
#include "platform/media/guids.h"
#include "engine/module_registry.h"
#include "engine/tests/impl_test_access.h"
#include "engine/tests/fake_window.h"
#include "engine/tests/recording_events.h"
#include "engine/tests/test_modules.h"

namespace {

// RTLD_NOLOAD only finds a module that is already in the process, so this never loads the source
// itself. When it is not loaded there is nothing to reset and the function returns quietly.
void reset_counters() {
  void* h = ::dlopen(test_module("test_graph_source").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return;
  if (auto fn = reinterpret_cast<void (*)()>(::dlsym(h, "test_reset"))) fn();
  ::dlclose(h);
}

// Leaves the player built but not initialized, and registers neither a source nor a video decoder.
// Each test adds those it needs and calls Initialize itself, so it can also check what happens
// when a part is missing or a call comes too early.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry is one instance for the whole process, so modules registered by an earlier test
    // would still be found without this.
    module_registry::instance().clear();
    // Only the modules each test registers: whatever module files lie in
    // the build folder must not stand in for a missing one.
    module_registry::instance().set_directory({});
    player_ = std::make_unique<BrivonPlayer>();
    player_->SetPlayerEvent(&events_);
    player_->SetModule("Velloc", test_module("test_graph_renderer").c_str(), "", "");
    player_->SetModule("Fennet", test_module("test_graph_renderer").c_str(), "", "");
    player_->SetModule("speex_decoder", test_module("test_graph_decoder").c_str(), "", "audio=1");
    player_->SetDataSourceURI("rtsp://127.0.0.1/live");
    player_->SetVedioWindow(fake_window(0x100), true);
    player_->SetMixerEventCallbackWindow(fake_window(0x200));
  }
  void TearDown() override {
    // The player goes first, while the registry still has the modules it was set up with, and
    // while events_, to which it holds a pointer, is alive.
    player_.reset();
    module_registry::instance().clear();
  }
  // Registers the test source for "rtsp" with the given configuration. The counters are reset
  // first, so a test can expect exact counts. A test may call this again to replace the
  // configuration before its next Start. A failed assertion leaves only this helper, not the
  // calling test.
  void source(const char* config) {
    reset_counters();
    ASSERT_TRUE(player_->SetModule("rtsp", test_module("test_graph_source").c_str(), "", config));
  }
  // Kept apart from source() so that a test can offer a video stream with no decoder to match it.
  void with_video_decoder() {
    ASSERT_TRUE(player_->SetModule("h264_decoder", test_module("test_graph_decoder").c_str(), "", ""));
  }
  // Waits until the line is among the calls; false after a bounded time.
  bool saw(const std::string& line) {
    // The loop variable only bounds the rounds. Each round searches a fresh copy of all calls from
    // the beginning, so a line recorded before saw() was called also counts.
    for (std::size_t n = 1; n <= 64; ++n) {
      auto lines = events_.lines();
      for (const auto& l : lines)
        if (l == line) return true;
      // Waits for one call more than the copy held: with 2 lines copied it waits for a third. A
      // call that arrives between the copy and the wait already satisfies it and is not missed.
      if (!events_.wait_for(lines.size() + 1, 5)) return false;
    }
    // Reached when new calls kept coming for 64 rounds and none was the wanted line.
    return false;
  }
  // Declared before player_, so that even without TearDown the player would be destroyed before
  // the recorder it reports to.
  recording_events events_;
  std::unique_ptr<BrivonPlayer> player_;
};

TEST_F(SessionTest, StartBeforeInitializeIsTrueAndSilent) {
  EXPECT_TRUE(player_->Start(0));
  EXPECT_TRUE(player_->Stop(0));
  EXPECT_TRUE(events_.lines().empty());
}

// Each step waits for its event before the next command is given, so the commands do not overtake
// one another.
TEST_F(SessionTest, LiveSessionConnectsStartsPausesSeeksAndStops) {
  source("v=102;a=206;n=-1");
  with_video_decoder();
  ASSERT_TRUE(player_->Initialize());
  ASSERT_TRUE(player_->Start(0));
  EXPECT_TRUE(saw("OnConnected()"));
  EXPECT_TRUE(saw("OnStarted(0,0,0,1,1)"));
  EXPECT_TRUE(player_->Pause());
  EXPECT_TRUE(saw("OnPaused()"));
  EXPECT_TRUE(player_->SeekTo(3));
  EXPECT_TRUE(saw("OnSought(0,0,0)"));
  // A lower bound rather than equality, because playback may have moved on since the seek to 3.
  EXPECT_GE(player_->GetPlayTime(), 3);
  EXPECT_EQ(player_->GetScale(), 1.0f);
  // The smallest well-formed message: type 0x25, flag 0 and a two-byte body length of 0, with no
  // body after it.
  const unsigned char message[4] = {0x25, 0, 0, 0};
  EXPECT_TRUE(impl_test_access::live_session(*player_->get_impl())->send_relay_message(4, message));
  // Exactly one, because source() reset the counter at the start of the test.
  EXPECT_EQ(module_counter("test_graph_source", "test_relay_messages"), 1);
  EXPECT_TRUE(player_->Stop(0));
  EXPECT_TRUE(saw("OnStopped()"));
  // Copied only after OnStopped was seen, so the five awaited calls are all in it. The size check
  // protects the indexing below; further calls are allowed, and only the first two have a fixed
  // place.
  const auto lines = events_.lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "OnConnected()");
  EXPECT_EQ(lines[1], "OnStarted(0,0,0,1,1)");
}

TEST_F(SessionTest, ReceivedMediaDescriptionsComeFromTheSource) {
  source("v=102;a=206;n=-1");
  with_video_decoder();
  EXPECT_STREQ(player_->GetRecvMediaCodec(), "00");
  ASSERT_TRUE(player_->Initialize());
  // Initialize alone changes nothing: the codecs become known only when Start has opened the
  // source.
  EXPECT_STREQ(player_->GetRecvMediaCodec(), "00");
  ASSERT_TRUE(player_->Start(0));
  // The second digit follows the audio: it is 5 here and 1 in the next test, where k=1 changes the
  // audio description and the video digit stays 3.
  EXPECT_STREQ(player_->GetRecvMediaCodec(), "35");
  EXPECT_EQ(player_->GetRecvAudioSampleRate(), 8000);
  EXPECT_EQ(player_->GetRecvAudioChannelCount(), 1);
  EXPECT_EQ(player_->GetRecvAudioBitPerSample(), 16);
  // Without k=1 the source gives no video configuration, which reads as an empty string and a rate
  // of 0.
  EXPECT_STREQ(player_->GetRecvVideoCodecConf(), "");
  EXPECT_EQ(player_->GetRecvVideoSampleRate(), 0);
  player_->Stop(0);
}

// Configuration entries as lower-case hex joined by "/"; of an AAC LATM
// block (1018) only the first entry.
TEST_F(SessionTest, CodecConfigurationsAreGivenAsHexEntries) {
  source("v=102;a=206;k=1;n=-1");
  with_video_decoder();
  ASSERT_TRUE(player_->Initialize());
  ASSERT_TRUE(player_->Start(0));
  // Two entries, of three bytes and two bytes, each byte written as two hex digits.
  EXPECT_STREQ(player_->GetRecvVideoCodecConf(), "6742c0/68ce");
  EXPECT_EQ(player_->GetRecvVideoSampleRate(), 90000);
  EXPECT_STREQ(player_->GetRecvAudioCodecConf(), "1408");
  EXPECT_STREQ(player_->GetRecvMediaCodec(), "31");
  player_->Stop(0);
}

TEST_F(SessionTest, StoredContentOpensByItsSchemeWithTheStartText) {
  // Registered under "file" and not "rtsp", so Start can find the source only by taking the scheme
  // from the URI set below.
  ASSERT_TRUE(player_->SetModule("file", test_module("test_graph_source").c_str(), "", "a=206;n=-1"));
  player_->SetDataSourceURI("file:///clips/one.wav");
  player_->SetAuthKey1("k1");
  ASSERT_TRUE(player_->Initialize());
  ASSERT_TRUE(player_->Start("20240101T101010-20240101T101020"));
  EXPECT_TRUE(saw("OnStarted(0,0,0,1,1)"));
  // The stored open's block: "scpc" 2, no "scrt", "scu1", "scck" (key 1), "sccs".
  unsigned char block[1024];
  void* h = ::dlopen(test_module("test_graph_source").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(h, nullptr);
  auto read = reinterpret_cast<int (*)(unsigned char*, int)>(::dlsym(h, "test_last_options"));
  const int n = read(block, sizeof block);
  ::dlclose(h);
  // Built with the length n because the block contains zero bytes, which would end a plain C
  // string early.
  const std::string text(reinterpret_cast<const char*>(block), n);
  // Each entry is a four-character tag, a 16-bit little-endian length and the value. The lengths
  // are 0x15 = 21 for the URI and 0x1f = 31 for the start text; the last value, d0 07 00 00, is
  // 2000. Literals with zero bytes need their explicit size, such as 4 + 2 + 4 = 10 for the first.
  const std::string expected = std::string("scpc\x04\x00\x02\x00\x00\x00", 10) + "scu1" + std::string("\x15\x00", 2) +
                               "file:///clips/one.wav" + "scck" + std::string("\x02\x00", 2) + "k1" + "sccs" +
                               std::string("\x1f\x00", 2) + "20240101T101010-20240101T101020" + "scbt" +
                               std::string("\x04\x00\xd0\x07\x00\x00", 6);
  EXPECT_EQ(text, expected);
  EXPECT_TRUE(player_->Stop(0));
}

// The live open's block, written here from the option layout: the source
// address and the low 16 bits of the port, the media switched off, the
// developer entries.
TEST_F(SessionTest, LiveOptionsCarryTheSourceMediaAndDeveloperSettings) {
  source("a=206;n=-1");
  ASSERT_TRUE(player_->Initialize());
  player_->SetDataSourceAddress("10.0.0.1");
  // 65536 + 554 = 66090, which must appear in the block as 554.
  player_->SetDataSourcePort(0x10000 + 554);
  player_->EnableVideo(0);
  player_->EnableAudio(0);
  player_->SetDeveloperMode(1, "dev", 7);
  ASSERT_TRUE(player_->Start(0));
  unsigned char block[1024];
  void* h = ::dlopen(test_module("test_graph_source").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(h, nullptr);
  auto read = reinterpret_cast<int (*)(unsigned char*, int)>(::dlsym(h, "test_last_options"));
  const int n = read(block, sizeof block);
  ::dlclose(h);
  // Writes the length as one byte and a zero, which is enough for values shorter than 256 bytes.
  auto entry = [](const char* tag, const std::string& value) {
    return std::string(tag) + static_cast<char>(value.size()) + '\0' + value;
  };
  // Copies the integer as it lies in memory, so the expected bytes are little-endian on a
  // little-endian host.
  auto int32 = [](int v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // The whole block is compared, so the order of the entries matters and an additional one fails
  // the test. The developer number 7 takes two bytes, unlike the four-byte integers before it.
  const std::string expected = entry("scpc", int32(2)) + entry("scrt", int32(0)) +
                               entry("scu1", "rtsp://127.0.0.1/live") + entry("scbt", int32(2000)) +
                               entry("sca1", "10.0.0.1") + entry("scp1", int32(554)) + entry("scev", int32(0)) +
                               entry("scea", int32(0)) + entry("scdm", "dev") + entry("scdt", std::string("\x07\0", 2));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), n), expected);
  // Switched on again while the graph runs: both commands reach it.
  const int before = module_counter("test_graph_renderer", "test_commands");
  player_->EnableVideo(1);
  player_->EnableAudio(1);
  // The bus delivers on its dispatcher thread: look again, within a bound.
  for (int i = 0; i < 2000 && module_counter("test_graph_renderer", "test_commands") < before + 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // At least two more, one for each switch; other commands may reach the renderers in the
  // meantime.
  EXPECT_GE(module_counter("test_graph_renderer", "test_commands"), before + 2);
  EXPECT_EQ(impl_test_access::live_session(*player_->get_impl())->video_on_, 1);
  EXPECT_EQ(impl_test_access::live_session(*player_->get_impl())->audio_on_, 1);
  EXPECT_TRUE(player_->Stop(0));
}

TEST_F(SessionTest, ForwardSetsTheRateOfStoredPlaybackOnly) {
  source("a=206;n=300000");
  ASSERT_TRUE(player_->Initialize());
  EXPECT_FALSE(player_->Forward(2.0f));  // not running
  ASSERT_TRUE(player_->Start(0));
  EXPECT_EQ(player_->GetTotalSecond(), 3000);  // 300000 samples of 10 ms
  EXPECT_TRUE(player_->Forward(2.0f));
  EXPECT_EQ(player_->GetScale(), 2.0f);
  // Changing the model while the session runs is enough to make Forward refuse, and the refused
  // call must leave the rate at 2.0.
  player_->SetKVRmodel(KVR_MODEL_2);
  EXPECT_FALSE(player_->Forward(1.0f));
  EXPECT_EQ(player_->GetScale(), 2.0f);
  EXPECT_TRUE(player_->Stop(0));
  EXPECT_EQ(player_->GetTotalSecond(), 0);  // no graph
}

// No module is registered for "udp", yet Start returns true and OnConnected is still raised.
TEST_F(SessionTest, UnknownSchemeOpensNothingAndStartStillAnswersTrue) {
  player_->SetDataSourceURI("udp://127.0.0.1:5000");
  ASSERT_TRUE(player_->Initialize());
  EXPECT_TRUE(player_->Start(0));
  EXPECT_TRUE(saw("OnConnected()"));
  EXPECT_TRUE(player_->Stop(0));  // not running: nothing to stop
}

TEST_F(SessionTest, EndOfStreamCompletesThenStops) {
  // Ten samples and then the end. The test never calls Stop, so OnStopped has to follow from the
  // completion.
  source("v=102;n=10");
  with_video_decoder();
  ASSERT_TRUE(player_->Initialize());
  ASSERT_TRUE(player_->Start(0));
  EXPECT_TRUE(saw("OnCompleted()"));
  EXPECT_TRUE(saw("OnStopped()"));
  const auto lines = events_.lines();
  // Gives the position of a line, or the number of lines when it is absent; both lines were
  // already seen above, so the comparison is between real positions.
  auto at = [&](const char* l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  EXPECT_LT(at("OnCompleted()"), at("OnStopped()"));
}

// A graph's end reaches the engine object on the event thread, after the
// graph may have been replaced by a new Start: the end of the replaced
// graph must not end the session of the new one; the new graph's own end
// does. A Start without a URI marks the moment: its error is posted after
// whatever the end's work posted, and that work runs before it is told.
TEST_F(SessionTest, TheEndOfAReplacedGraphLeavesTheNewSessionRunning) {
  source("a=206;n=-1");
  ASSERT_TRUE(player_->Initialize());
  BrivonPlayer::impl& e = *player_->get_impl();
  // The serial belongs to the session's current graph, so it is read under the engine lock, as
  // other threads also work on that state.
  auto serial = [&e] {
    std::lock_guard<engine_lock> g(impl_test_access::lock(e));
    return impl_test_access::live_session(e)->graph_serial();
  };
  // Puts the URI back afterwards, and the failed Start must not disturb the running session, which
  // the checks below confirm.
  auto mark = [this](const char* url) {
    player_->SetDataSourceURI("");
    EXPECT_FALSE(player_->Start(0));
    player_->SetDataSourceURI(url);
  };
  ASSERT_TRUE(player_->Start(0));
  const std::uint32_t replaced = serial();
  ASSERT_TRUE(player_->Start(0));
  const std::uint32_t current = serial();
  ASSERT_NE(replaced, current);
  // Delivers the end by hand with the old serial, as if it had been under way when the second
  // Start replaced the graph.
  impl_test_access::live_graph_ended(e, EVENT_GRAPH_COMPLETE, replaced);
  mark("rtsp://127.0.0.1/live");
  ASSERT_TRUE(saw("OnError(E0010,invalid target url)"));
  {
    const auto lines = events_.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "OnCompleted()"), 0) << testing::PrintToString(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "OnStopped()"), 0) << testing::PrintToString(lines);
  }
  {
    // Held only within this block, so the lock is free again before the next end is delivered.
    std::lock_guard<engine_lock> g(impl_test_access::lock(e));
    EXPECT_EQ(impl_test_access::running(e), 1);
    EXPECT_EQ(impl_test_access::live_session(e)->running_, 1);
    EXPECT_NE(impl_test_access::live_session(e)->graph_, nullptr);
  }
  impl_test_access::live_graph_ended(e, EVENT_GRAPH_COMPLETE, current);
  ASSERT_TRUE(saw("OnStopped()"));
  const auto lines = events_.lines();
  auto at = [&](const char* l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  EXPECT_LT(at("OnCompleted()"), at("OnStopped()"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "OnCompleted()"), 1);
  // Held until the test body returns, which is before TearDown destroys the player and the lock
  // with it.
  std::lock_guard<engine_lock> g(impl_test_access::lock(e));
  EXPECT_EQ(impl_test_access::running(e), 0);
  EXPECT_EQ(impl_test_access::live_session(e)->graph_, nullptr);
}

TEST_F(SessionTest, MissingDecoderGives200AndTheEngineError) {
  source("v=102;n=10");
  ASSERT_TRUE(player_->Initialize());
  // Capturing starts after Initialize, so the exact comparison covers only what Start prints.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(player_->Start(0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[load-filter] failed to create: h264_decoder\n");
  EXPECT_TRUE(saw("OnError(E0003,load fail [h264_decoder])"));
}

TEST_F(SessionTest, SourceOpenFailuresBecomeStatusErrors) {
  source("a=206;f=1");
  ASSERT_TRUE(player_->Initialize());
  EXPECT_FALSE(player_->Start(0));
  EXPECT_TRUE(saw("OnError(E0010,404 The channel is not exist, check the channel name)"));
  // Same player, new configuration: f=2 makes the open fail in another way. The two error texts
  // differ, so the first one cannot satisfy the second check.
  source("a=206;f=2");
  EXPECT_FALSE(player_->Start(0));
  EXPECT_TRUE(saw("OnError(E0017,server_connection_fail)"));
}

// Each round breaks one setting and repairs the one before, so the expected error belongs to that
// setting alone.
TEST_F(SessionTest, MissingSettingsAreReportedInOrder) {
  source("v=102;n=10");
  ASSERT_TRUE(player_->Initialize());
  player_->SetDataSourceURI("");
  EXPECT_FALSE(player_->Start(0));
  EXPECT_TRUE(saw("OnError(E0010,invalid target url)"));
  player_->SetDataSourceURI("rtsp://x");
  player_->SetVedioWindow(nullptr, false);
  EXPECT_FALSE(player_->Start(0));
  EXPECT_TRUE(saw("OnError(E0026,Video handle is invalid)"));
  player_->SetVedioWindow(fake_window(0x100), false);
  player_->SetMixerEventCallbackWindow(nullptr);
  EXPECT_FALSE(player_->Start(0));
  EXPECT_TRUE(saw("OnError(E0041,Audio handle is invalid)"));
}

TEST_F(SessionTest, Model400UsesTheSourcesOwnStateAndEndsTheConnection) {
  source("a=206;n=10;c=1");
  player_->SetKVRmodel(KVR_MODEL_4);
  ASSERT_TRUE(player_->Initialize());
  ASSERT_TRUE(player_->Start(0));
  // The test does not call Stop: the error and the stop both come from the session itself.
  EXPECT_TRUE(saw("OnError(E0011,has ended this connection)"));
  EXPECT_TRUE(saw("OnStopped()"));
  const auto lines = events_.lines();
  // Connected and started come from the source's notifications only.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "OnConnected()"), 1);
  EXPECT_FALSE(player_->Pause());
  EXPECT_FALSE(player_->SeekTo(1));
}

TEST_F(SessionTest, PlayVolumeReadsBackWhatWasSet) {
  source("a=206;n=-1");
  ASSERT_TRUE(player_->Initialize());
  ASSERT_TRUE(player_->Start(0));
  // Values outside 0 to 100 are clamped: -1 reads back as 0 and 150 as 100. The neighbours 1 and
  // 99 would show a step lost to rounding.
  const std::pair<int, int> table[] = {{0, 0}, {1, 1}, {50, 50}, {99, 99}, {100, 100}, {-1, 0}, {150, 100}};
  for (auto [set, expected] : table) {
    EXPECT_TRUE(player_->SetPlayVolume(set));
    EXPECT_EQ(player_->GetPlayVolume(), expected) << set;
  }
  player_->SetPlayVolume(40);
  // Muting is separate from the volume: 40 must read back both while muted and afterwards.
  player_->SetMute(1);
  EXPECT_EQ(player_->GetPlayVolume(), 40);
  player_->SetMute(0);
  EXPECT_EQ(player_->GetPlayVolume(), 40);
  player_->Stop(0);
}

TEST_F(SessionTest, MixerAndMicrophoneVolumesReadBackWhatWasSet) {
  // No Start here: these volumes need only an initialized player and the mixer window from SetUp.
  ASSERT_TRUE(player_->Initialize());
  const std::pair<int, int> table[] = {{0, 0}, {1, 1}, {50, 50}, {99, 99}, {100, 100}, {-7, 0}, {101, 100}};
  for (auto [set, expected] : table) {
    EXPECT_TRUE(player_->SetMixerVolume(set));
    EXPECT_EQ(player_->GetMixerVolume(), expected) << set;
    EXPECT_TRUE(player_->SetMicVolume(set));
    EXPECT_EQ(player_->GetMicVolume(), expected) << set;
  }
}

// The names are checked against the platform's own device table, read
// without the engine's enumeration, for both lists.
TEST_F(SessionTest, DeviceListsJoinNamesOrAskForRoom) {
  // Gives both lists a known first entry, whatever devices the machine has.
  platform::media::enable_synthetic_devices(true);
  char buffer[512];
  EXPECT_EQ(player_->GetCameraList(buffer, sizeof buffer), 0);  // no sending session yet
  EXPECT_EQ(player_->GetAudioCaptureDeviceList(buffer, sizeof buffer), 0);
  EXPECT_EQ(player_->SetCamera("x"), -1);
  EXPECT_EQ(player_->SetAudioCaptureDevice("x"), -1);
  ASSERT_TRUE(player_->Initialize());
  // A pointer to the member function lets one loop check both lists by the same rules.
  struct list_case {
    REFCLSID category;
    int (BrivonPlayer::*list)(char*, int);
    const char* first;
  };
  const list_case cases[] = {
      {CLSID_VideoInputDeviceCategory, &BrivonPlayer::GetCameraList, platform::media::kSyntheticPatternName},
      {CLSID_AudioInputDeviceCategory, &BrivonPlayer::GetAudioCaptureDeviceList, platform::media::kSyntheticToneName},
  };
  for (const list_case& c : cases) {
    std::string joined;
    int count = 0;
    for (const auto& device : platform::media::list_devices(c.category)) {
      // The separator goes before every name but the first. Copying the name character by
      // character is right for ASCII names.
      joined += (count++ == 0 ? "" : ";") + std::string(device.friendly_name.begin(), device.friendly_name.end());
    }
    // Searching backwards from position 0 can match only there, so this tests that the list starts
    // with the synthetic device.
    ASSERT_EQ(joined.rfind(c.first, 0), 0u) << joined;
    const int length = static_cast<int>(joined.size());
    // The result has two meanings: the length needed when the buffer is too small, the number of
    // devices when it fits. Names "ab" and "cde" join to "ab;cde", so a size of 5 returns 6 and a
    // size of 6 returns 2.
    EXPECT_EQ((player_.get()->*c.list)(buffer, 0), length);
    // The filler shows which bytes were written, both for the refused call and just past the end
    // of the list.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ((player_.get()->*c.list)(buffer, length - 1), length);  // one short: the length, nothing written
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ((player_.get()->*c.list)(buffer, length), count);
    EXPECT_EQ(std::string(buffer, joined.size()), joined);
    EXPECT_EQ(buffer[joined.size()], '#');  // no terminator written
  }
  EXPECT_EQ(player_->SetCamera(platform::media::kSyntheticPatternName), 0);
  EXPECT_EQ(player_->SetAudioCaptureDevice(platform::media::kSyntheticToneName), 0);
}

TEST_F(SessionTest, VolumesNeedTheMixerWindow) {
  ASSERT_TRUE(player_->Initialize());
  // Taken away after Initialize, so the window must be checked when a volume is used, not only at
  // the beginning.
  player_->SetMixerEventCallbackWindow(nullptr);
  EXPECT_FALSE(player_->SetMixerVolume(10));
  EXPECT_EQ(player_->GetMicVolume(), 0);
  EXPECT_TRUE(saw("OnError(E0041,Audio handle is invalid)"));
}

}  // namespace
