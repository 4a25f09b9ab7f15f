/*
 * Drives BrivonPlayer through its public methods and checks each effect where it lands: in
 * getters, in the settings, sending session and receivers that impl_test_access opens up, in
 * recorded events, and in counters the test modules export. Module registry and thread count
 * belong to the whole process, so the tests depend on each other's cleanup: engine counts are
 * compared with exact numbers, and a test that kept an engine object alive would upset those after
 * it. Sessions exist only after Initialize; tests that skip it check the answers given without
 * one.
 */
#include "engine/brivon_player.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/kvr_player_impl.h"
#include "engine/module_registry.h"
#include "engine/player_impl.h"
#include "engine/streamer_impl.h"
#include "engine/tests/impl_test_access.h"
#include "engine/tests/recording_events.h"
#include "engine/tests/test_modules.h"

namespace {

using access = impl_test_access;

// The reference is good only while some player still shares this engine object; assigning to or
// destroying the last such player leaves it dangling.
BrivonPlayer::impl& engine_of(const BrivonPlayer& player) { return *player.get_impl(); }

// The kernel lists one directory per thread of the process here, so the entries left after "." and
// ".." are the threads. On failure the -1 matches no real count, and a comparison with an expected
// number fails.
int thread_count() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count;
}

// Threads of this layer are joined, but the kernel lets a joined thread go
// a moment later; wait (bounded) for the count to settle.
bool thread_count_reaches(int expected) {
  // At most 2000 sleeps of 1 ms, so about two seconds or a little more. The count is read afresh
  // for the result, so one that settles during the last sleep still passes.
  for (int i = 0; i < 2000 && thread_count() != expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return thread_count() == expected;
}

TEST(BrivonPlayer, VersionAndLifecycleExports) {
  EXPECT_EQ(BrivonPlayerVersion(), 1);
  // Destroying null must be harmless, even before any engine object has been made.
  BrivonPlayerDestroy(nullptr);
  BrivonPlayer* player = BrivonPlayerCreate();
  ASSERT_NE(player, nullptr);
  ASSERT_NE(player->get_impl(), nullptr);
  EXPECT_STREQ(player->GetVersion(), "1.4.40");
  // Exactly 1 also shows that no earlier test left an engine object registered.
  EXPECT_EQ(module_registry::instance().engine_count(), 1);
  BrivonPlayerDestroy(player);
  EXPECT_EQ(module_registry::instance().engine_count(), 0);
}

TEST(BrivonPlayer, SettingsAndDefaults) {
  BrivonPlayer player;
  EXPECT_EQ(player.GetRecvBufferingTime(), 2000);
  EXPECT_EQ(player.GetKVRmodel(), KVR_MODEL_1);
  EXPECT_EQ(player.GetPlaySyncMode(), 0);
  EXPECT_STREQ(player.GetAuthKey1(), "");
  // Zero is a value of its own here: it reads back as 0 and does not bring back the default of
  // 2000.
  player.SetRecvBufferingTime(0);
  player.SetPlaySyncMode(3);
  player.SetAuthKey1("k1");
  player.SetAuthKey2("k2");
  EXPECT_EQ(player.GetRecvBufferingTime(), 0);
  EXPECT_EQ(player.GetPlaySyncMode(), 3);
  EXPECT_STREQ(player.GetAuthKey1(), "k1");
  EXPECT_STREQ(player.GetAuthKey2(), "k2");

  struct model_case {
    int model;
    const char* model_string;
  };
  // Several models share one string: 400 and 300 both give "KVR4", yet GetKVRmodel still tells
  // them apart because the number is kept as given.
  const model_case cases[] = {{400, "KVR4"}, {300, "KVR4"}, {200, "KVR2"}, {100, "KVR1"}};
  for (const auto& c : cases) {
    player.SetKVRmodel(static_cast<_KVRModel>(c.model));
    EXPECT_EQ(player.GetKVRmodel(), c.model);
    EXPECT_EQ(access::settings(engine_of(player)).model_string, c.model_string) << c.model;
  }
  // Session-bound methods answer their empty results without a session.
  EXPECT_FALSE(player.Rewind(1.0f));
  // Without a session the failure value follows the return type: -1 for a choice of camera, 0 for
  // a count, false for a request.
  EXPECT_EQ(player.SetCamera("A"), -1);
  EXPECT_EQ(player.GetCameraList(nullptr, 0), 0);
  EXPECT_FALSE(player.JoinChannel("id", "name"));
  EXPECT_EQ(player.GetSendFps(), 0.0f);
  EXPECT_TRUE(player.SetModel2VideoWindow(nullptr));
}

// The sending settings land in the sending session, which Initialize
// makes; before it they are lost.
TEST(BrivonPlayer, SendingSettingsReachTheSendingSession) {
  BrivonPlayer player;
  player.SetSendFps(7.0f);
  player.SetDefaultSendingQuality(300);
  // There is no sending session to ask yet, so the getter answers 0 and not the 7 just given.
  EXPECT_EQ(player.GetSendFps(), 0.0f);
  ASSERT_TRUE(player.Initialize());
  // Taken only after Initialize, since the session it refers to does not exist earlier.
  streamer_impl& s = *access::sending_session(engine_of(player));
  EXPECT_EQ(s.frame_rate_, 10.0f);  // the defaults, untouched by the lost calls
  EXPECT_EQ(s.bit_rate_, 128000);

  struct quality_case {
    int level, bit_rate;
    float fps;
  };
  // Pairs of rows mark the two ends of each band: 101 and 200 both give 64000 at 5 fps, while 201
  // moves on to 128000 at 10. Passing 400 raises the bit rate alone, passing 500 the frame rate
  // alone.
  const quality_case levels[] = {{0, 111, 1},        {-5, 111, 1},       {1, 48000, 3},      {100, 48000, 3},
                                 {101, 64000, 5},    {200, 64000, 5},    {201, 128000, 10},  {300, 128000, 10},
                                 {301, 300000, 10},  {400, 300000, 10},  {401, 512000, 10},  {500, 512000, 10},
                                 {501, 512000, 15},  {100000, 512000, 15}};
  for (const quality_case& c : levels) {
    // Both fields are reset each round to values no band uses, so a level that changes nothing
    // shows as 111 and 1 and not as what the previous level left.
    s.bit_rate_ = 111;  // level 0 and below change nothing
    s.frame_rate_ = 1;
    player.SetDefaultSendingQuality(c.level);
    EXPECT_EQ(s.bit_rate_, c.bit_rate) << c.level;
    EXPECT_EQ(s.frame_rate_, c.fps) << c.level;
  }

  // The fraction is cut off, not rounded: 12.9 becomes 12.
  player.SetSendFps(12.9f);
  EXPECT_EQ(player.GetSendFps(), 12.0f);

  struct codec_case {
    const char* text;
    int video, audio;
  };
  // Different texts may choose the same pair, as "31" and "47" do. The one-character "5" sets an
  // audio codec and leaves video at 0, and "00" leaves both at 0.
  const codec_case codecs[] = {{"31", 102, 201}, {"47", 102, 201}, {"5", 0, 206},
                               {"23", 100, 204}, {"12", 101, 200}, {"00", 0, 0}};
  for (const codec_case& c : codecs) {
    player.SetSendMediaCodec(c.text);
    EXPECT_EQ(s.video_codec_, c.video) << c.text;
    EXPECT_EQ(s.audio_codec_, c.audio) << c.text;
  }

  player.SetSendAudioSampleRate(16000);
  player.SetSendAudioChannelCount(2);
  player.SetSendVideoWidth(640);
  player.SetSendVideoHeight(480);
  EXPECT_EQ(s.sample_rate_, 16000);
  EXPECT_EQ(s.channels_, 2);
  EXPECT_EQ(s.width_, 640);
  EXPECT_EQ(s.height_, 480);

  // Voice activity is on exactly for 1; the engine keeps what was given.
  for (auto [given, on] : {std::pair{1, 1}, {2, 0}, {0, 0}}) {
    // The session gets a plain 0 or 1 while the settings keep the raw number: for 2 the session
    // holds 0 and the settings hold 2.
    player.EnableVAD(given);
    EXPECT_EQ(s.vad_, on) << given;
    EXPECT_EQ(access::settings(engine_of(player)).vad, given);
  }
  player.SetPreviewVideoFlipHorizontally(true);
  EXPECT_EQ(access::settings(engine_of(player)).preview_mirror, 1);

  // The capture switches are kept for the next start of sending.
  player.SetEnableAudioCaptureEvent(true);
  player.SetEnableVideoCaptureEvent(true);
  player.SetEnableAudioCaptureEncodedEvent(true);
  player.SetEnableVideoCaptureEncodedEvent(false);
  // Points into the engine object's own settings, so it must not be used after the player is gone.
  const std::uint8_t* sw = access::settings(engine_of(player)).switches;
  EXPECT_EQ(sw[SWITCH_AUDIO_CAPTURED], 1);
  EXPECT_EQ(sw[SWITCH_VIDEO_CAPTURED], 1);
  EXPECT_EQ(sw[SWITCH_AUDIO_CAPTURE_ENCODED], 1);
  EXPECT_EQ(sw[SWITCH_VIDEO_CAPTURE_ENCODED], 0);
}

// Muting for model 4 mutes the channel receiver alone; the group receiver
// keeps playing.
TEST(BrivonPlayer, MuteModel4MutesOnlyTheChannelReceiver) {
  BrivonPlayer player;
  player.SetKVRmodel(KVR_MODEL_4);
  ASSERT_TRUE(player.Initialize());
  // Set before muting so that the test can tell a mute flag from a volume forced to zero: 60 must
  // read back both during the mute and after it.
  player.SetPlayVolume(60);
  player.SetMuteModel4(1);
  EXPECT_EQ(access::channel_receiver(engine_of(player))->muted(), 1);
  EXPECT_EQ(access::group_receiver(engine_of(player))->muted(), 0);
  // The session's own flag stays 0 as well, so this mute is not recorded as one of the whole
  // session.
  EXPECT_EQ(access::live_session(engine_of(player))->muted_, 0);
  EXPECT_EQ(player.GetPlayVolume(), 60);
  player.SetMuteModel4(0);
  EXPECT_EQ(access::channel_receiver(engine_of(player))->muted(), 0);
  EXPECT_EQ(access::channel_receiver(engine_of(player))->get_volume(), 60);
}

TEST(BrivonPlayer, CopiesShareOneEngineObject) {
  {
    BrivonPlayer a;
    BrivonPlayer b;
    EXPECT_EQ(module_registry::instance().engine_count(), 2);
    b = a;  // b's own engine object goes, a's is shared
    EXPECT_EQ(module_registry::instance().engine_count(), 1);
    EXPECT_EQ(a.get_impl(), b.get_impl());
    // A setting made through one handle is read through the other, which a copied set of settings
    // would not allow.
    b.SetPlaySyncMode(9);
    EXPECT_EQ(a.GetPlaySyncMode(), 9);
    // Self-assignment must not let go of the shared engine object before taking it again; the copy
    // made next from a would then start from a dead one.
    b = b;
    BrivonPlayer c(a);
    EXPECT_EQ(c.get_impl(), a.get_impl());
  }
  // Three handles to one engine object left the scope, and it must go once, with the last of them.
  EXPECT_EQ(module_registry::instance().engine_count(), 0);
}

TEST(BrivonPlayer, ErrorsReachTheEventThreadInOrder) {
  // Declared before the player so that it is destroyed after it; the event thread may call into it
  // until the player has gone.
  recording_events events;
  BrivonPlayer player;
  player.SetPlayerEvent(&events);
  EXPECT_FALSE(player.SetFullScreen());
  EXPECT_FALSE(player.SetMixerVolume(50));
  // This getter reports an error too, besides answering 0, which accounts for the second E0041
  // line below.
  EXPECT_EQ(player.GetMicVolume(), 0);
  // A made-up handle is enough: the mixer calls here depend on a window having been set.
  player.SetMixerEventCallbackWindow(reinterpret_cast<HWND>(0x10));
  EXPECT_TRUE(player.SetMixerVolume(50));  // no event with a mixer window
  ASSERT_TRUE(events.wait_for(3));
  EXPECT_EQ(events.lines(), (std::vector<std::string>{"OnError(E0026,Video handle is invalid)",
                                                      "OnError(E0041,Audio handle is invalid)",
                                                      "OnError(E0041,Audio handle is invalid)"}));
  // Events arrive on a thread other than the caller's, so a handler must not assume it runs inside
  // the call that failed.
  for (auto id : events.threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(BrivonPlayer, DestroyedFromItsOwnCallback) {
  recording_events events;
  BrivonPlayer* player = BrivonPlayerCreate();
  std::atomic<bool> destroyed{false};
  // Installed before the player gets its events, so the first callback already finds it. The
  // exchange lets one callback alone destroy the player; a second event would otherwise destroy it
  // twice.
  events.on_call = [&] {
    if (destroyed.exchange(true)) return;
    player->SetPlaySyncMode(1);  // the engine object is usable inside its callback
    BrivonPlayerDestroy(player);
  };
  player->SetPlayerEvent(&events);
  // Without a video window this fails, and the error it reports is the callback the test needs.
  player->SetFullScreen();
  ASSERT_TRUE(events.wait_for(1));
  // The deferred destruction runs right after the callback; wait for it.
  for (int i = 0; i < 5000 && module_registry::instance().engine_count() != 0; ++i) std::this_thread::yield();
  // The yields above catch the quick case; this slower wait gives up after some two seconds, so an
  // engine object that never goes fails the count below and does not hang the test.
  for (int i = 0; i < 2000 && module_registry::instance().engine_count() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(module_registry::instance().engine_count(), 0);
}

TEST(BrivonPlayer, SixtyFourEngineObjectsLeaveNoThreadBehind) {
  // Earlier tests may leave a thread that has been joined but not yet
  // reaped by the kernel; start from the test's own thread alone.
  ASSERT_TRUE(thread_count_reaches(1));
  const int before = thread_count();
  std::vector<BrivonPlayer*> players;
  for (int i = 0; i < 64; ++i) players.push_back(BrivonPlayerCreate());
  // An engine object that has reported nothing has no event thread yet;
  // the first event it reports (here an error: no mixer window) makes it.
  EXPECT_EQ(thread_count(), before);
  for (BrivonPlayer* p : players) EXPECT_FALSE(p->SetMixerVolume(50));
  // Read without waiting: each failing call has already made its thread when it returns. With a
  // baseline of 1 the count is 65.
  EXPECT_EQ(thread_count(), before + 64);  // one event thread each
  EXPECT_EQ(module_registry::instance().engine_count(), 64);
  for (BrivonPlayer* p : players) BrivonPlayerDestroy(p);
  EXPECT_TRUE(thread_count_reaches(before));
  EXPECT_EQ(module_registry::instance().engine_count(), 0);
}

TEST(BrivonPlayer, SetModuleRegistersReplacesAndIsFreedWithTheLastEngine) {
  BrivonPlayer* live = BrivonPlayerCreate();
  BrivonPlayer* playback = BrivonPlayerCreate();
  // Gives the two engine objects different model strings, "KVR4" here and the default "KVR1" for
  // playback, so the texts recorded below show whose string was passed on.
  live->SetKVRmodel(KVR_MODEL_4);
  const std::string factory = test_module("test_factory");
  const std::string factory_b = test_module("test_factory_b");
  const std::string bridge = test_module("test_bridge_renderer");
  EXPECT_TRUE(live->SetModule("rtsp", factory.c_str(), "Wembry.dll", "cfg"));
  EXPECT_TRUE(live->SetModule("rtsp", factory.c_str(), "Wembry.dll", "cfg"));  // no reload
  // The repeated registration with equal arguments must leave one factory, not a second beside it.
  EXPECT_EQ(module_counter("test_factory", "test_factories_alive"), 1);
  EXPECT_TRUE(playback->SetModule("Fennet", bridge.c_str(), "", ""));
  // Registration is refused for a module that cannot be used as well as for a null name, and the
  // refusals leave the earlier registrations working.
  EXPECT_FALSE(playback->SetModule("x", test_module("test_unknown_type").c_str(), "", ""));
  EXPECT_FALSE(playback->SetModule("x", test_module("test_null_load").c_str(), "", ""));
  EXPECT_FALSE(playback->SetModule(nullptr, factory.c_str(), "", ""));

  auto& registry = module_registry::instance();
  // Kept on purpose: while this object lives, the factory that made it has to stay loaded even
  // after its name is given to another module.
  filter_object* a =
      registry.create_object("rtsp", nullptr, kUserAgent, access::settings(engine_of(*live)).model_string);
  // The library and configuration given to SetModule come back as the last two parts, after the
  // model string and user agent of this call.
  EXPECT_EQ(module_text("test_factory", "test_last_create"), "KVR4|ZARN/1.4.40|Wembry.dll|cfg");
  registry.create_object("Fennet", nullptr, kUserAgent, access::settings(engine_of(*playback)).model_string);
  EXPECT_EQ(module_text("test_bridge_renderer", "test_names"), "ZARN/1.4.40|KVR1");

  EXPECT_TRUE(playback->SetModule("rtsp", factory_b.c_str(), "Brosk.dll", ""));  // replaces for every engine
  registry.create_object("rtsp", nullptr, kUserAgent, "KVR1");
  EXPECT_EQ(module_text("test_factory_b", "test_last_create"), "KVR1|ZARN/1.4.40|Brosk.dll|");
  EXPECT_EQ(module_counter("test_factory", "test_objects_alive"), 1);  // the old factory's object lives on
  registry.release_object(a);
  // The replaced factory had only this object left, so releasing it unloads the module at once,
  // with both engine objects still alive.
  EXPECT_FALSE(module_loaded("test_factory"));

  BrivonPlayerDestroy(live);
  // One engine object remains, and that is enough to keep the registered modules loaded.
  EXPECT_TRUE(module_loaded("test_factory_b"));
  BrivonPlayerDestroy(playback);  // the last engine object: objects, factories and files go
  EXPECT_FALSE(module_loaded("test_factory_b"));
  EXPECT_FALSE(module_loaded("test_bridge_renderer"));
  EXPECT_EQ(registry.factory_count(), 0u);
}

}  // namespace
