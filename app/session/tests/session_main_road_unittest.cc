// The channel session on the real engine against the relay stand-in, with
// no window: connect with one-time passwords, the floor through the lock
// queue, refusal, emergency lock, the lock watchdog on the test clock, the
// scripted talker's burst recorded as a clip, member lists in their three
// formats, a group call from creation to end, a duplicated login.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/session/file_player_instance.h"
#include "app/session/player_instance.h"
#include "app/session/wav_format.h"
#include "app/session/session_codes.h"
#include "app/session/tests/session_doubles.h"
#include "platform/core/clock.h"
#include "tests/peers/relay_stand_in_process.h"

namespace {

std::string Bin(const std::string& name) { return std::string(SESSION_BIN_DIR) + "/" + name; }

std::string History(int code, const std::string& a = "", const std::string& b = "", int n = 0) {
  return "History(" + std::to_string(code) + "," + a + "," + b + "," + std::to_string(n) + ")";
}

// A session that also keeps every decoded audio byte the engine delivers,
// to compare the recorded clips with. A byte is kept once the session has
// handled it: what a test has seen here the session has already recorded
// (or left out), however late the engine's thread runs.
class TappedPlayer : public PlayerInstance {
 public:
  using PlayerInstance::PlayerInstance;
  void OnMediaDecoded(int kind, unsigned char format, const unsigned char* data, int r, unsigned size, unsigned time,
                      bool live) override {
    PlayerInstance::OnMediaDecoded(kind, format, data, r, size, time, live);
    if (!live) Tap(kind, data, size, decoded_);
  }
  void OnKVR4Decoded(int kind, unsigned char format, const unsigned char* data, int r, unsigned size, unsigned time,
                     bool live) override {
    PlayerInstance::OnKVR4Decoded(kind, format, data, r, size, time, live);
    Tap(kind, data, size, group_decoded_);
  }
  std::vector<unsigned char> Decoded(bool group) {
    std::lock_guard<std::mutex> g(m_);
    return group ? group_decoded_ : decoded_;
  }

 private:
  void Tap(int kind, const unsigned char* data, unsigned size, std::vector<unsigned char>& into) {
    if (kind != 1 || data == nullptr) return;
    std::lock_guard<std::mutex> g(m_);
    into.insert(into.end(), data, data + size);
  }
  std::mutex m_;
  std::vector<unsigned char> decoded_, group_decoded_;
};

std::vector<unsigned char> WavSamples(const std::string& path, SF_INFO* info) {
  *info = {};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, info);
  if (f == nullptr) return {};
  std::vector<short> s(static_cast<std::size_t>(info->frames * info->channels));
  sf_read_short(f, s.data(), static_cast<sf_count_t>(s.size()));
  sf_close(f);
  std::vector<unsigned char> out;
  for (short v : s) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
  }
  return out;
}

// Root mean square of 16-bit little-endian samples.
double RmsLevel(const std::vector<unsigned char>& pcm) {
  double sum = 0;
  const std::size_t n = pcm.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    sum += static_cast<double>(v) * v;
  }
  return n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
}

SessionAccount Account(const std::string& id, const std::string& name, const std::string& version = "1.5") {
  SessionAccount a;
  a.userId = id;
  a.userName = name;
  a.serverVersion = version;
  a.token = "tok";
  a.serverName = "Stand-in";
  a.textChatOption = "true";
  return a;
}

// One slot: a session with its window, tile and tables.
struct Slot {
  Slot(zelbase::DllInvoker& module, session_test::FolderClipStore* clips) : player(module, clips) {
    player.SetPttWindow(&window);
    player.SetTile(&tile);
    player.SetConnectedChannels(&db);
  }
  session_test::FakePttWindow window;
  session_test::FakeTile tile;
  session_test::FakeConnectedChannels db;
  TappedPlayer player;
};

class SessionMainRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("ZARN_SYNTHETIC_DEVICES", "1", 1);
    module_ = new zelbase::DllInvoker();
    ASSERT_TRUE(module_->load(Bin("libzarn2.so").c_str()));
    // The renderer plug-ins: Velloc under the file name the engine's tests
    // use, Fennet itself (the registry is the process's; this engine object
    // keeps it loaded).
    registry_holder_ = new BrivonPlayer();
    ASSERT_TRUE(registry_holder_->SetModule("Velloc", Bin("e2e_velloc.so").c_str(), "", ""));
    ASSERT_TRUE(registry_holder_->SetModule("Fennet", Bin("Fennet.so").c_str(), "", ""));
  }
  static void TearDownTestSuite() {
    delete registry_holder_;
    registry_holder_ = nullptr;
    delete module_;
    module_ = nullptr;
  }

  void SetUp() override {
    char templ[] = "/tmp/session_road_XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    folder_ = templ;
    clips_ = std::make_unique<session_test::FolderClipStore>(folder_ + "/Record");
    relay_ = std::make_unique<peers::RelayStandInProcess>(
        SESSION_RELAY_SCRIPT, 90,
        std::vector<std::string>{"--channel", "ch1", "--talker", "--talker-location", "37.5|127.0"}, 15000, true);
    ASSERT_GT(relay_->port(), 0);
    SetSessionAccount(Account("me", "Me"));
  }
  void TearDown() override {
    slots_.clear();
    relay_.reset();
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }

  PTTChannelInfo Channel() {
    PTTChannelInfo c;
    c.ID = "ch1";
    c.URL = relay_->Url("ch1");
    c.recordable = "true";
    c.textChatEnable = "true";
    return c;
  }

  // A slot connected to ch1 and joined (its own join answer seen).
  Slot& Connect(const PTTChannelInfo& channel, const SessionAccount* as = nullptr) {
    slots_.push_back(std::make_unique<Slot>(*module_, clips_.get()));
    Slot& s = *slots_.back();
    if (as != nullptr) s.player.UseAccount(*as);
    EXPECT_TRUE(s.player.Initialize());
    s.player.SetChannelInfo(channel);
    s.player.Start();
    const std::string id = as != nullptr ? as->userId : "me";
    const std::string name = as != nullptr ? as->userName : "Me";
    EXPECT_GE(s.window.WaitFor(History(ON_STARTED)), 0) << "never started";
    EXPECT_GE(s.window.WaitFor(History(ON_JOINED_CHANNEL, id, name)), 0) << "never joined";
    return s;
  }

  // a calls b; both have seen the call start.
  void StartGroupCall(Slot& a, Slot& b) {
    a.player.SetPartnerID("you");
    a.player.SetBusyFlag(0);
    a.player.RequestGroupStart();
    ASSERT_GE(a.window.WaitFor(History(ON_CREATEGROUP_RESPONSE, "me", "Me")), 0);
    ASSERT_GE(b.window.WaitFor(History(ON_INVITEDGROUP, "me", "Me")), 0);
    ASSERT_GE(a.window.WaitFor(History(ON_INVITEGROUP_RESPONSE, "me", "you", 200)), 0);
    ASSERT_GE(b.window.WaitFor("History(" + std::to_string(ON_ACKGROUP) + ","), 0);
    EXPECT_TRUE(a.player.GetChannelStatus().groupCallActive);
    EXPECT_TRUE(b.player.GetChannelStatus().groupCallActive);
  }

  static zelbase::DllInvoker* module_;
  static BrivonPlayer* registry_holder_;
  std::string folder_;
  std::unique_ptr<session_test::FolderClipStore> clips_;
  std::unique_ptr<peers::RelayStandInProcess> relay_;
  std::vector<std::unique_ptr<Slot>> slots_;
};

zelbase::DllInvoker* SessionMainRoad::module_ = nullptr;
BrivonPlayer* SessionMainRoad::registry_holder_ = nullptr;

TEST_F(SessionMainRoad, ConnectsWithOneTimePasswordsJoinsAndListsTheMembers) {
  PTTChannelInfo c = Channel();
  c.authType = "1";
  c.OTP = "one";
  c.OTP2 = "two";
  Slot& s = Connect(c);
  EXPECT_EQ(relay_->Control("urls"), "urls " + relay_->Url("ch1") + "?OTP=one?OTP2=two");
  {
    std::lock_guard<std::mutex> g(s.db.m_);
    EXPECT_EQ(s.db.lines.front(), "add,0,ch1");
  }
  // Joined on a 1.5 server: the member list is asked for and arrives.
  ASSERT_GE(s.window.WaitFor(History(ON_COUSTOM_MESSAGE)), 0);
  std::vector<std::string> ids;
  for (const auto& u : s.player.GetUserList()) ids.push_back(u.userId.str());
  EXPECT_EQ(ids, (std::vector<std::string>{"talker", "me"}));
  EXPECT_TRUE(s.player.GetChannelStatus().connected);
  s.player.Stop();
  EXPECT_FALSE(s.player.LockWorkerRunning());
  EXPECT_GE(s.window.WaitFor(History(ON_STOPED)), 0);
}

TEST_F(SessionMainRoad, AOneTimePasswordChannelWithoutPasswordIsNotStarted) {
  slots_.push_back(std::make_unique<Slot>(*module_, clips_.get()));
  Slot& s = *slots_.back();
  ASSERT_TRUE(s.player.Initialize());
  PTTChannelInfo c = Channel();
  c.authType = "1";
  s.player.SetChannelInfo(c);
  s.player.Start();
  EXPECT_EQ(s.window.Lines(), (std::vector<std::string>{History(ON_ERROR, "E0029")}));
  EXPECT_EQ(s.player.GetChannelInfo().lastErrorCode, "E0029");
}

TEST_F(SessionMainRoad, TheFloorIsTakenAndGivenBackThroughTheQueue) {
  Slot& s = Connect(Channel());
  s.player.Lock();
  ASSERT_GE(s.window.WaitFor(History(REQUEST_LOCK)), 0);
  ASSERT_GE(s.window.WaitFor(History(ON_LOCKED_CHANNEL, "me", "Me")), 0);
  EXPECT_TRUE(s.player.CurrentFloor().floorLocked);
  EXPECT_EQ(relay_->Control("holder ch1"), "holder me");
  const std::size_t from = s.window.Size();
  s.player.UnLock();
  ASSERT_GE(s.window.WaitFor(History(ON_UNLOCKED_CHANNEL, "me", "Me"), from), 0);
  EXPECT_EQ(s.window.Count(History(REQUEST_UNLOCK)), 1);
  EXPECT_FALSE(s.player.CurrentFloor().floorLocked);
  EXPECT_EQ(relay_->Control("holder ch1"), "holder -");
}

// The floor taken, talked on and given back twice in one session, the
// second press right after the release was answered: the press is not
// lost.
TEST_F(SessionMainRoad, TheFloorIsTakenAgainAfterTheOwnRelease) {
  Slot& s = Connect(Channel());
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::size_t from = s.window.Size();
    s.player.Lock();
    ASSERT_GE(s.window.WaitFor(History(ON_LOCKED_CHANNEL, "me", "Me"), from), 0)
        << relay_->Control("report ch1") << " " << ::testing::PrintToString(s.window.Lines());
    // Some own talk reaches the relay before the release.
    const std::string before = relay_->Control("report ch1");
    for (int i = 0; i < 500 && relay_->Control("report ch1") == before; ++i) s.window.WaitFor("never", 0, 10);
    from = s.window.Size();
    s.player.UnLock();
    ASSERT_GE(s.window.WaitFor(History(ON_UNLOCKED_CHANNEL, "me", "Me"), from), 0);
    EXPECT_FALSE(s.player.GetChannelStatus().channelLocked);
    EXPECT_FALSE(s.player.CurrentFloor().floorLocked);
    EXPECT_FALSE(s.player.CurrentFloor().lockPending);
    EXPECT_EQ(relay_->Control("holder ch1"), "holder -");
    // The next press comes at once (well within a second of the release).
  }
  const std::string report = relay_->Control("report ch1");
  EXPECT_EQ(report.rfind("report lock=2 unlock=2 media=", 0), 0u) << report;
  EXPECT_EQ(report.find("media=0 "), std::string::npos) << report;
}

TEST_F(SessionMainRoad, WhileTheTalkerHoldsTheFloorOnlyAnEmergencyLockTakesIt) {
  Slot& s = Connect(Channel());
  ASSERT_EQ(relay_->Control("talk 20"), "ok talk");
  ASSERT_GE(s.window.WaitFor(History(ON_LOCKED_CHANNEL, "talker", "Talker")), 0);
  EXPECT_EQ(s.player.GetChannelStatus().talkerLocation, "37.5|127.0");
  s.player.Lock();  // the floor is another member's: not sent
  s.player.EMGLock();
  ASSERT_GE(s.window.WaitFor(History(REQUEST_EMG_LOCK)), 0);
  EXPECT_EQ(s.window.Count(History(REQUEST_LOCK)), 0);
  ASSERT_GE(s.window.WaitFor(History(ON_LOCKED_CHANNEL, "me", "Me")), 0);
  EXPECT_EQ(s.window.Count("SetEmergencyLock(1)"), 1);
  EXPECT_EQ(relay_->Control("holder ch1"), "holder me");
  s.player.UnLock();
  EXPECT_GE(s.window.WaitFor(History(ON_UNLOCKED_CHANNEL, "me", "Me")), 0);
}

TEST_F(SessionMainRoad, AnUnansweredLockIsWithdrawnWithOneUnlockAfterThreeSecondsOfTheTestClock) {
  Slot& s = Connect(Channel());
  ASSERT_EQ(relay_->Control("ignore-locks on"), "ok ignore-locks on");
  platform::TestClock clock(1000000);
  clock.install();
  s.player.Lock();
  ASSERT_GE(s.window.WaitFor(History(REQUEST_LOCK)), 0);
  // Step the clock until the watchdog withdraws the lock (it has started
  // its wait before the request went out). Once its three seconds are
  // reached, its thread is given real time to act before the clock moves
  // on: on a busy machine it may not run within a few milliseconds.
  std::uint64_t moved = 0;
  while (s.window.Count("SetEmergencyLock(0)") == 0 && moved < 6000) {
    clock.advance(100);
    moved += 100;
    s.window.WaitFor("SetEmergencyLock(0)", 0, moved >= 3000 ? 5000 : 20);
  }
  EXPECT_GE(moved, 3000u);
  EXPECT_LE(moved, 3100u);
  EXPECT_EQ(s.window.Count(History(REQUEST_UNLOCK)), 0);
  // The withdrawal waits at most 900 ms for a late answer, then sends one
  // unlock, and the request is over: the user may ask again. (Small steps:
  // engine threads wait on this clock too, and the unlock's own watchdog
  // runs from the start of the withdrawal.)
  // Bounded: at most 1 s of the test clock (the unlock's watchdog needs 2.1
  // more) over at most 10 s of real time.
  for (int i = 0; i < 2000 && s.player.CurrentFloor().lockPending; ++i) {
    if (s.window.Count(History(REQUEST_UNLOCK)) == 0) {
      s.window.WaitFor(History(REQUEST_UNLOCK), 0, 5);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the engine call returns
    }
    if (s.window.Count(History(REQUEST_UNLOCK)) == 0 || i % 20 == 19) clock.advance(10);
  }
  EXPECT_FALSE(s.player.CurrentFloor().lockPending) << ::testing::PrintToString(s.window.Lines());
  EXPECT_EQ(s.window.Count(History(REQUEST_UNLOCK)), 1);
  // The relay answers the withdrawal (a release naming this user), which
  // ends the unlock's own watchdog: the unlock is not repeated.
  ASSERT_GE(s.window.WaitFor(History(ON_UNLOCKED_CHANNEL, "me", "Me")), 0);
  clock.advance(10000);
  s.window.WaitFor("never", 0, 200);
  EXPECT_EQ(s.window.Count(History(REQUEST_UNLOCK)), 1);
  clock.uninstall();
  // The session asks again, and the engine sends it.
  s.player.Lock();
  EXPECT_GE(s.window.WaitFor(History(REQUEST_LOCK), 0, 15000), 0);
  for (int i = 0; i < 1000 && s.window.Count(History(REQUEST_LOCK)) < 2; ++i) s.window.WaitFor("never", 0, 5);
  EXPECT_EQ(s.window.Count(History(REQUEST_LOCK)), 2);
}

// The relay leaves a press unanswered; the user lets go after 1.2 s (after
// the 900 ms release wait, before the 3 s watchdog). The request ends with
// the withdrawal, and once the relay answers again the next press takes
// the floor: on the channel and in a group call.
TEST_F(SessionMainRoad, AReleasedUnansweredLockDoesNotCostTheNextPress) {
  struct Case {
    const char* name;
    bool group;
    int request_lock, request_unlock, locked;
  } cases[] = {
      {"channel", false, REQUEST_LOCK, REQUEST_UNLOCK, ON_LOCKED_CHANNEL},
      {"group call", true, REQUEST_GROUP_LOCK, REQUEST_GROUP_UNLOCK, ON_LOCKED_GROUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    slots_.clear();
    Slot& s = Connect(Channel());
    if (c.group) {
      const SessionAccount you = Account("you", "You");
      Slot& b = Connect(Channel(), &you);
      ASSERT_NO_FATAL_FAILURE(StartGroupCall(s, b));
    }
    auto press = [&] { c.group ? s.player.LockGroup() : s.player.Lock(); };
    auto release = [&] { c.group ? s.player.UnLockGroup() : s.player.UnLock(); };
    auto pending = [&] {
      const FloorView f = s.player.CurrentFloor();
      const ChannelStatus st = s.player.GetChannelStatus();
      return c.group ? f.groupLockPending || f.groupUnlockPending || st.groupRequestPending
                     : f.lockPending || f.unlockPending || st.requestPending;
    };
    ASSERT_EQ(relay_->Control("ignore-locks on"), "ok ignore-locks on");
    std::size_t from = s.window.Size();
    press();
    ASSERT_GE(s.window.WaitFor(History(c.request_lock), from), 0);
    s.window.WaitFor("never", 0, 1200);
    release();
    ASSERT_GE(s.window.WaitFor(History(c.request_unlock), from), 0);
    for (int i = 0; i < 1000 && pending(); ++i) s.window.WaitFor("never", 0, 10);
    EXPECT_FALSE(pending()) << ::testing::PrintToString(s.window.Lines());
    ASSERT_EQ(relay_->Control("ignore-locks off"), "ok ignore-locks off");
    from = s.window.Size();
    press();
    ASSERT_GE(s.window.WaitFor(History(c.locked, "me", "Me"), from), 0)
        << ::testing::PrintToString(s.window.Lines());
    if (!c.group) {
      EXPECT_EQ(relay_->Control("holder ch1"), "holder me");
    }
    release();
  }
}

// The PTT window stops a failed session on a thread of its own and the
// reconnect starts it again; here the start comes while the stop would
// still be in the floor's release wait (a lock left unanswered, then let
// go). The stop does not end the new session: it runs and takes the floor.
TEST_F(SessionMainRoad, AStartRightAfterAStopInAReleasePauseRunsTheNewSession) {
  Slot& s = Connect(Channel());
  ASSERT_EQ(relay_->Control("ignore-locks on"), "ok ignore-locks on");
  s.player.Lock();
  ASSERT_GE(s.window.WaitFor(History(REQUEST_LOCK)), 0);
  s.player.UnLock();
  s.window.WaitFor("never", 0, 100);  // the release waits for the lock's answer
  std::thread stopper([&s] { s.player.Stop(); });
  s.window.WaitFor("never", 0, 50);
  ASSERT_EQ(relay_->Control("ignore-locks off"), "ok ignore-locks off");
  const std::size_t from = s.window.Size();
  s.player.Start();
  stopper.join();
  ASSERT_GE(s.window.WaitFor(History(ON_STARTED), from), 0) << ::testing::PrintToString(s.window.Lines());
  ASSERT_GE(s.window.WaitFor(History(ON_JOINED_CHANNEL, "me", "Me"), from), 0);
  s.window.WaitFor("never", 0, 1000);
  EXPECT_TRUE(s.player.GetChannelStatus().connected);
  EXPECT_TRUE(s.player.LockWorkerRunning());
  const std::size_t before_lock = s.window.Size();
  s.player.Lock();
  EXPECT_GE(s.window.WaitFor(History(ON_LOCKED_CHANNEL, "me", "Me"), before_lock), 0)
      << ::testing::PrintToString(s.window.Lines());
}

TEST_F(SessionMainRoad, TheTalkersBurstIsRecordedAsTheAudioTheEngineDecoded) {
  Slot& s = Connect(Channel());
  ASSERT_EQ(relay_->Control("talk 1.2"), "ok talk");
  ASSERT_GE(s.window.WaitFor(History(ON_UNLOCKED_CHANNEL, "talker", "Talker")), 0);
  ASSERT_TRUE(clips_->WaitRows(1));
  const PTTRecordInfo row = clips_->Rows()[0];
  EXPECT_EQ(row.lockedName, "Talker");
  EXPECT_EQ(row.channelId, "ch1");
  EXPECT_EQ(row.location, "37.5|127.0");
  EXPECT_EQ(row.serverName, "Stand-in");
  SF_INFO info;
  const auto samples = WavSamples(row.filePath.str(), &info);
  EXPECT_EQ(info.samplerate, 8000);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(row.fileSize, static_cast<int>(44 + samples.size()));
  // The clip is the whole talk as the engine decoded it: every frame the
  // talker sent (320 bytes each decoded), its last ones too, which may be
  // decoded only once the release has come, and none of the live track's
  // audio.
  const std::string frames = relay_->Control("frames ch1");  // "frames forwarded=N dropped=0"
  const std::size_t sent = std::strtoul(frames.c_str() + frames.find('=') + 1, nullptr, 10);
  ASSERT_GT(sent, 0u) << frames;
  EXPECT_EQ(samples.size(), sent * 320) << "the clip lost the end of the talk";
  const auto decoded = s.player.Decoded(false);
  ASSERT_EQ(samples.size(), decoded.size());
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), decoded.begin()));
}

// A second member's emergency lock takes the floor while the talker's
// burst is recorded: the talker's clip is filed then, in the talker's
// format and with its own length, and the second member's talk is a clip
// of its own. (Both slots record the talker: the store is shared.)
TEST_F(SessionMainRoad, AnEmergencyLockOverARecordedBurstMakesTwoClipsEachWithItsOwnFormatAndLength) {
  Slot& a = Connect(Channel());
  const SessionAccount you = Account("you", "You");
  Slot& b = Connect(Channel(), &you);
  ASSERT_EQ(relay_->Control("talk 20"), "ok talk");
  ASSERT_GE(a.window.WaitFor(History(ON_LOCKED_CHANNEL, "talker", "Talker")), 0);
  // Both slots record the talker, each from what its own engine decoded,
  // and one can be some frames behind the other: a second of it in both.
  auto both_decoded = [&] { return std::min(a.player.Decoded(false).size(), b.player.Decoded(false).size()); };
  for (int i = 0; i < 300 && both_decoded() < 16000; ++i) a.window.WaitFor("never", 0, 20);
  ASSERT_GE(both_decoded(), 16000u) << "the talker's burst was not decoded in both slots";
  b.player.EMGLock();
  ASSERT_GE(a.window.WaitFor(History(ON_LOCKED_CHANNEL, "you", "You")), 0);
  ASSERT_TRUE(clips_->WaitRows(2));  // the talker's, at once, in both slots
  // Each slot files the talker's clip from what it decoded itself, and the
  // two can be a frame apart: a clip is bounded by the longer of the two.
  const std::size_t a_talker_bytes = a.player.Decoded(false).size();
  const std::size_t talker_bytes = std::max(a_talker_bytes, b.player.Decoded(false).size());
  for (int i = 0; i < 300 && a.player.Decoded(false).size() < a_talker_bytes + 32000; ++i)
    a.window.WaitFor("never", 0, 20);
  b.player.UnLock();
  ASSERT_GE(a.window.WaitFor(History(ON_UNLOCKED_CHANNEL, "you", "You")), 0);
  ASSERT_TRUE(clips_->WaitRows(3));
  const auto rows = clips_->Rows();
  ASSERT_EQ(rows.size(), 3u);
  std::size_t talker_clip = 0, your_clip = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lockedName.str());
    SF_INFO info;
    const auto samples = WavSamples(row.filePath.str(), &info);
    EXPECT_EQ(info.samplerate, 8000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(row.fileSize, static_cast<int>(44 + samples.size()));
    EXPECT_EQ(row.playTime, std::to_string((samples.size() + 8000) / 16000)) << "to the nearest second";
    if (row.lockedName == "Talker") talker_clip = samples.size();
    if (row.lockedName == "You") your_clip = samples.size();
  }
  // Each clip holds its own talk: the talker's up to the override, the
  // second member's from it on (a second and more of each).
  EXPECT_GE(talker_clip, 16000u);
  EXPECT_LE(talker_clip, talker_bytes);
  EXPECT_GE(your_clip, 16000u);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const PTTRecordInfo& r) { return r.lockedName == "You"; }), 1);
}

TEST_F(SessionMainRoad, MemberListsInEachFormatTheServerVersionAdmits) {
  Slot& s = Connect(Channel());
  ASSERT_GE(s.window.WaitFor(History(ON_COUSTOM_MESSAGE)), 0);
  struct Case {
    const char* version;
    int format;
    bool read;
  } cases[] = {
      {"1.5", 225, true}, {"1.5", 161, true}, {"1.5", 224, false},
      {"1.4", 224, true}, {"1.4", 225, false}, {"2.0", 224, false},
  };
  for (const auto& c : cases) {
    SetSessionAccount(Account("me", "Me", c.version));
    const std::size_t from = s.window.Size();
    // Two deliveries: the session and the scripted talker.
    ASSERT_EQ(relay_->Control("list " + std::to_string(c.format) + " ch1"), "ok list 2") << c.format;
    // A control answer after the list: the list reached the client first.
    const bool seen = s.window.WaitFor(History(ON_COUSTOM_MESSAGE), from, c.read ? 15000 : 500) >= 0;
    EXPECT_EQ(seen, c.read) << c.version << " " << c.format;
    if (c.read) {
      EXPECT_EQ(s.player.GetUserList().size(), 2u);
    }
  }
  EXPECT_EQ(s.player.GetChannelStatus().memberCount, 2);
}

TEST_F(SessionMainRoad, AGroupCallFromCreationToEndWithTheCalleesClip) {
  Slot& a = Connect(Channel());
  const SessionAccount you = Account("you", "You");
  Slot& b = Connect(Channel(), &you);
  ASSERT_NO_FATAL_FAILURE(StartGroupCall(a, b));
  EXPECT_EQ(b.player.GetChannelStatus().busyState, 2);
  EXPECT_EQ(b.tile.Lines().front(), std::to_string(ON_OPEN_PTT) + ",0,0");

  a.player.LockGroup();
  ASSERT_GE(a.window.WaitFor(History(ON_LOCKED_GROUP, "me", "Me")), 0);
  ASSERT_GE(b.window.WaitFor(History(ON_LOCKED_GROUP, "me", "Me")), 0);
  // The caller talks (synthetic tone) until the callee has decoded some.
  for (int i = 0; i < 300 && b.player.Decoded(true).size() < 8000; ++i) b.window.WaitFor("never", 0, 20);
  ASSERT_GE(b.player.Decoded(true).size(), 8000u) << "the callee decoded no group audio";
  a.player.UnLockGroup();
  ASSERT_GE(b.window.WaitFor(History(ON_UNLOCKED_GROUP, "me", "Me")), 0);
  ASSERT_TRUE(clips_->WaitRows(1));
  const PTTRecordInfo row = clips_->Rows()[0];
  EXPECT_EQ(row.lockedName, "Me (Group)");  // the callee's clip; none of the caller's own talk
  // The clip holds the caller's tone, not silence of the right length.
  SF_INFO info;
  const auto clip = WavSamples(row.filePath.str(), &info);
  ASSERT_GE(clip.size(), 8000u) << "less than half a second recorded";
  EXPECT_GT(RmsLevel(clip), 1000.0);

  a.player.RequestGroupStop();
  ASSERT_GE(a.window.WaitFor(History(ON_BYEGROUP_RESPONSE, "me", "Me")), 0);
  ASSERT_GE(b.window.WaitFor("History(" + std::to_string(ON_NOTIFYGROUP) + ",me,"), 0);
  EXPECT_FALSE(a.player.GetChannelStatus().groupCallActive);
  EXPECT_FALSE(b.player.GetChannelStatus().groupCallActive);
  EXPECT_EQ(b.player.GetChannelStatus().busyState, 1);
  EXPECT_EQ(clips_->Rows().size(), 1u);
}

TEST_F(SessionMainRoad, AStopCalledOnTheEventThreadAfterTheServerWentAwayEndsTheSession) {
  Slot& s = Connect(Channel());
  // The PTT window stops the slot from its error handling, on the engine's
  // event thread.
  s.window.on_history = [&s](int code) {
    if (code == ON_ERROR) s.player.Stop();
  };
  ASSERT_EQ(relay_->Control("stop"), "ok stop");
  ASSERT_GE(s.window.WaitFor("History(" + std::to_string(ON_ERROR) + ","), 0);
  for (int i = 0; i < 3000 && s.player.LockWorkerRunning(); ++i) s.window.WaitFor("never", 0, 5);
  EXPECT_FALSE(s.player.LockWorkerRunning());
  EXPECT_FALSE(s.player.GetChannelStatus().connected);
  {
    std::lock_guard<std::mutex> g(s.db.m_);
    EXPECT_EQ(s.db.lines.back(), "delete,ch1");
  }
  s.window.on_history = nullptr;
}

// The relay dies (SIGKILL) under a session that has run for a while: the
// session hears of it from the closed connection, not seconds later from
// the end of a stream whose buffered audio is still being played out (20 s
// here before). The bound is generous; the loss arrives within a fraction
// of a second.
TEST_F(SessionMainRoad, AKilledRelayEndsTheSessionFromTheClosedConnection) {
  Slot& s = Connect(Channel());
  s.window.WaitFor("never", 0, 5000);
  const std::size_t from = s.window.Size();
  const std::uint64_t killed = platform::now_ms();
  relay_->Kill();
  ASSERT_GE(s.window.WaitFor("History(" + std::to_string(ON_ERROR) + ",E0011,", from, 30000), 0);
  EXPECT_LT(platform::now_ms() - killed, 8000u);
  EXPECT_FALSE(s.player.GetChannelStatus().connected);
  s.window.WaitFor("never", 0, 500);
  EXPECT_EQ(s.window.CountPrefix("History(" + std::to_string(ON_ERROR) + ","), 1) << "the loss is reported once";
}

TEST_F(SessionMainRoad, ADuplicatedLoginIsReportedOnce) {
  Slot& s = Connect(Channel());
  ASSERT_EQ(relay_->Control("dup me ch1"), "ok dup 1");
  ASSERT_GE(s.window.WaitFor(History(ON_DUPLICATED, "me", "Me")), 0);
  s.window.WaitFor("never", 0, 300);
  EXPECT_EQ(s.window.Count(History(ON_DUPLICATED, "me", "Me")), 1);
}

TEST_F(SessionMainRoad, AChatLineGoesOutOnlyWhileTheSessionRuns) {
  slots_.push_back(std::make_unique<Slot>(*module_, clips_.get()));
  Slot& idle = *slots_.back();
  ASSERT_TRUE(idle.player.Initialize());
  idle.player.SetChannelInfo(Channel());
  EXPECT_FALSE(idle.player.SendMessageToAll("me", "Me", "not started"));

  const SessionAccount other = Account("other", "Other");
  Slot& listener = Connect(Channel(), &other);
  Slot& s = Connect(Channel());
  ASSERT_TRUE(s.player.SendMessageToAll("me", "Me", "hello all"));
  EXPECT_GE(listener.window.WaitFor("RecvChannelChat(me,Me,hello all)"), 0);

  s.player.Stop();
  EXPECT_FALSE(s.player.SendMessageToAll("me", "Me", "after the stop"));
}

// A record-list tab that writes down what the player does to it.
class FakeTab : public RecordListTab {
 public:
  HWND Handle() override { return reinterpret_cast<HWND>(0x200); }
  void PostFilePlay(int id) override { Add("play," + std::to_string(id)); }
  void SetPlayStatesIdle() override { Add("idle"); }
  void ResetPlayButton(int id) override { Add("reset," + std::to_string(id)); }
  std::optional<int> AdvancePlayIndex() override {
    Add("advance");
    return std::nullopt;
  }
  void DeleteClipRow(int id) override { Add("delete," + std::to_string(id)); }
  bool WaitFor(const std::string& line, int timeout_ms) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::milliseconds(timeout_ms),
                        [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(m_);
    return lines_;
  }

 private:
  void Add(std::string s) {
    {
      std::lock_guard<std::mutex> g(m_);
      lines_.push_back(std::move(s));
    }
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// A WAV clip of a 440 Hz tone, 0.3 s of 8000 Hz mono.
void WriteToneClip(const std::string& path) {
  std::vector<unsigned char> data;
  for (int i = 0; i < 2400; ++i) {
    const short v = static_cast<short>(8000 * ((i / 9) % 2 == 0 ? 1 : -1));
    data.push_back(static_cast<unsigned char>(v & 0xFF));
    data.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
  }
  const auto header = BuildWavHeader(PcmFormat::Pcm16(1, 8000), data.size());
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(header.data(), 1, header.size(), f);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

TEST_F(SessionMainRoad, TheStoredClipPlayerPlaysADayInOrderSkippingAMissingFile) {
  const std::string a = folder_ + "/a.wav", c = folder_ + "/c.wav";
  ASSERT_NO_FATAL_FAILURE(WriteToneClip(a));
  ASSERT_NO_FATAL_FAILURE(WriteToneClip(c));
  FakeTab tab;
  FilePlayerInstance player(*module_, &tab);
  ASSERT_TRUE(player.Initialize());
  player.SetPlayList({{"1", a}, {"2", folder_ + "/gone.wav"}, {"3", c}});
  player.Update(0);
  ASSERT_TRUE(tab.WaitFor("idle", 20000)) << ::testing::PrintToString(tab.Lines());
  EXPECT_EQ(tab.Lines(), (std::vector<std::string>{"play,1", "delete,2", "reset,2", "advance", "play,3", "idle"}));
  EXPECT_FALSE(player.Started());
  EXPECT_FALSE(player.Busy());
}

}  // namespace
