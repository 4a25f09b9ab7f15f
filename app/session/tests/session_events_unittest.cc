// The session's event handlers without an engine object, driven as the
// engine's event thread would drive them: floor, members, chat, sounds,
// member lists and group calls.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/session/member_list.h"
#include "app/session/notification_sounds.h"
#include "app/session/player_instance.h"
#include "app/session/session_codes.h"
#include "app/session/tests/session_doubles.h"

namespace {

// Builds the same text that FakePttWindow::OnHistory records, so expectations can be compared as
// whole lines. The defaults stand for a report with empty texts and number 0.
std::string History(int code, const std::string& a = "", const std::string& b = "", int n = 0) {
  return "History(" + std::to_string(code) + "," + a + "," + b + "," + std::to_string(n) + ")";
}

// Calls the handlers directly on a started player and observes them from three sides: lines
// recorded by the window and the tile, the sound log, and the player's own state. The account and
// the sound log are shared by the whole process, so SetUp sets the one and empties the other
// before each test.
class SessionEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    SessionAccount a;
    a.userId = "me";
    a.userName = "Me";
    a.serverVersion = "1.5";
    a.textChatOption = "true";
    SetSessionAccount(a);
    player_ = std::make_unique<PlayerInstance>(module_);
    player_->SetPttWindow(&window_);
    player_->SetTile(&tile_);
    PTTChannelInfo c;
    c.ID = "ch1";
    c.textChatEnable = "true";
    player_->SetChannelInfo(c);
    audio_.codec = 5;
    audio_.channels = 1;
    audio_.sample_rate = 8000;
    NotificationSounds::Instance().TakeLog();
    // The session's own identity is taken when it starts.
    player_->OnStarted(0, 0, 0, nullptr, nullptr);
    // Starting may already report to the window. NewLines skips everything before this mark, so
    // tests see just what their own calls caused.
    window_lines_at_start_ = window_.Size();
  }
  std::vector<std::string> NewLines() {
    auto l = window_.Lines();
    return std::vector<std::string>(l.begin() + static_cast<long>(window_lines_at_start_), l.end());
  }
  // Waits for the sound thread to have been asked for every queued sound.
  std::deque<std::string> Sounds() { return NotificationSounds::Instance().TakeLog(); }

  zelbase::DllInvoker module_;
  session_test::FakePttWindow window_;
  session_test::FakeTile tile_;
  // Declared after the module, window and tile, whose addresses it holds, so it is destroyed while
  // they still exist.
  std::unique_ptr<PlayerInstance> player_;
  AudioInfo audio_{};
  std::size_t window_lines_at_start_ = 0;
};

TEST_F(SessionEvents, ARefusedLockClearsThePendingFlagsAndOnlyPlaysTheBusySound) {
  // The first false says that the lock was not granted. No floor is taken and the window hears
  // nothing, yet the sound for another member's lock still plays.
  player_->OnChannelLocked("other", "Other", "", "", false, nullptr, &audio_, false);
  EXPECT_FALSE(player_->CurrentFloor().floorLocked);
  EXPECT_FALSE(player_->GetChannelStatus().requestPending);
  EXPECT_TRUE(NewLines().empty());
  EXPECT_EQ(Sounds(), (std::deque<std::string>{"549"}));
}

TEST_F(SessionEvents, FloorTakenAndReleasedByAnotherMember) {
  player_->OnChannelLocked("other", "Other", "1|2", "2026.01.01.10.00.00", true, nullptr, &audio_, false);
  const ChannelStatus s = player_->GetChannelStatus();
  EXPECT_TRUE(s.channelLocked);
  EXPECT_EQ(s.talkerLocation, "1|2");
  EXPECT_EQ(s.lockTimeText, "2026.01.01.10.00.00");
  player_->OnChannelUnLocked("other", "Other", true);
  EXPECT_FALSE(player_->CurrentFloor().floorLocked);
  EXPECT_TRUE(player_->GetChannelStatus().talkerId.IsEmpty());
  // The whole list is compared, so order counts too: the lock value reaches the window before the
  // lock is reported, and nothing else may appear between or after.
  EXPECT_EQ(NewLines(), (std::vector<std::string>{"SetLockValue(5)", History(ON_LOCKED_CHANNEL, "other", "Other"),
                                                  History(ON_UNLOCKED_CHANNEL, "other", "Other")}));
  EXPECT_EQ(Sounds(), (std::deque<std::string>{"549", "550"}));
}

TEST_F(SessionEvents, TheUsersOwnFloorEndedByTheTalkTimePlaysTheSyncSoundFirst) {
  player_->OnChannelLocked("me", "Me", "", "", true, nullptr, &audio_, true);
  // Stands for the talk time having run out. The player collects it through TakeTotExpired, which
  // clears the flag as it reads it, so the cleared flag at the end proves that it was used and
  // cannot affect a later release.
  window_.tot_expired = true;
  player_->OnChannelUnLocked("me", "Me", true);
  // The user's own lock plays 553 where another member's plays 549. The expiry sound is logged
  // with "sync:" and must come before the ordinary release sound 550.
  EXPECT_EQ(Sounds(), (std::deque<std::string>{"553", "sync:552", "550"}));
  EXPECT_FALSE(window_.tot_expired);
}

// The engine reports the answer to this user's withdrawn request while
// another member holds the floor as a release that released nothing: the
// request ends, but the floor, its talker and the quiet stay.
TEST_F(SessionEvents, AReleaseThatReleasedNothingKeepsTheTalkerAndPlaysNoSound) {
  struct Case {
    const char* what;
    bool group;
  } cases[] = {{"channel floor", false}, {"group floor", true}};
  for (const auto& c : cases) {
    auto p = std::make_unique<PlayerInstance>(module_);
    session_test::FakePttWindow w;
    p->SetPttWindow(&w);
    p->OnStarted(0, 0, 0, nullptr, nullptr);
    if (c.group) {
      p->OnLockedGroup("G", "other", "Other", "", "", 0, true, nullptr, &audio_, false);
    } else {
      p->OnChannelLocked("other", "Other", "", "", true, nullptr, &audio_, false);
    }
    // Reading the log also empties it, so the sound of the lock itself cannot be mistaken for one
    // caused by the release below.
    Sounds();
    const std::size_t lines_before = w.Size();
    if (c.group)
      p->OnUnlockedGroup("G", "me", "Me", 0, false);
    else
      p->OnChannelUnLocked("me", "Me", false);
    EXPECT_TRUE(Sounds().empty()) << c.what;
    EXPECT_EQ(w.Size(), lines_before) << c.what << ": nothing for the window, the floor did not change";
    const ChannelStatus s = p->GetChannelStatus();
    const FloorView f = p->CurrentFloor();
    if (c.group) {
      EXPECT_TRUE(f.groupFloorLocked) << c.what;
      EXPECT_TRUE(s.groupLocked) << c.what;
      EXPECT_EQ(s.groupTalkerId, "other") << c.what;
      EXPECT_EQ(s.groupTalkerName, "Other") << c.what;
      // A pending flag left set in any of these three places would keep the withdrawn request
      // alive, so the floor view and the channel status are both checked.
      EXPECT_FALSE(f.groupLockPending || f.groupUnlockPending || s.groupRequestPending) << c.what;
    } else {
      EXPECT_TRUE(f.floorLocked) << c.what;
      EXPECT_TRUE(s.channelLocked) << c.what;
      EXPECT_EQ(s.talkerId, "other") << c.what;
      EXPECT_EQ(s.talkerName, "Other") << c.what;
      EXPECT_FALSE(f.lockPending || f.unlockPending || s.requestPending) << c.what;
    }
    // The member's own release afterwards is the release: sound, talker gone.
    if (c.group) {
      p->OnUnlockedGroup("G", "other", "Other", 0, true);
      EXPECT_EQ(Sounds(), (std::deque<std::string>{std::to_string(SOUND_GROUP_UNLOCKED)})) << c.what;
      EXPECT_FALSE(p->CurrentFloor().groupFloorLocked) << c.what;
      EXPECT_TRUE(p->GetChannelStatus().groupTalkerName.IsEmpty()) << c.what;
    } else {
      p->OnChannelUnLocked("other", "Other", true);
      EXPECT_EQ(Sounds(), (std::deque<std::string>{"550"})) << c.what;
      EXPECT_FALSE(p->CurrentFloor().floorLocked) << c.what;
      EXPECT_TRUE(p->GetChannelStatus().talkerId.IsEmpty()) << c.what;
    }
  }
}

TEST_F(SessionEvents, MembersJoinAndLeave) {
  struct Case {
    int count;
    int member_count;
  } cases[] = {{0, 1}, {-3, 1}, {4, 4}};
  // The reported count is raised to at least 1, so 0 and -3 both give 1 while 4 stays 4. Joining
  // and leaving follow the same rule.
  for (const auto& c : cases) {
    player_->OnChannelJoined("x", "X", c.count, 9);
    EXPECT_EQ(player_->GetChannelStatus().memberCount, c.member_count);
    player_->OnChannelLeaved("x", "X", c.count, 9);
    EXPECT_EQ(player_->GetChannelStatus().memberCount, c.member_count);
  }
  // "me" is the account's own id, so this is the user's own join, and its last argument is kept as
  // the join number.
  player_->OnChannelJoined("me", "Me", 2, 42);
  EXPECT_EQ(player_->GetChannelStatus().joinNumber, 42);
}

TEST_F(SessionEvents, ChatIsShownOnlyWhereBothOptionsAreExactlyTrue) {
  struct Case {
    const char* channel_option;
    bool chat_tab_open;
    bool shown;
    bool sound;
  } cases[] = {{"true", false, true, true}, {"True", false, false, true}, {"true", true, true, false}};
  // The two results depend on different things. "True" fails the exact comparison and hides the
  // message but still plays the sound, whereas an open chat tab silences the sound and still shows
  // the message.
  for (const auto& c : cases) {
    PTTChannelInfo ch = player_->GetChannelInfo();
    ch.textChatEnable = c.channel_option;
    player_->SetChannelInfo(ch);
    window_.chat_tab_open = c.chat_tab_open;
    const int before = window_.CountPrefix("RecvChannelChat(");
    Sounds();
    player_->OnMessageReceived("a", "b", "hello");
    EXPECT_EQ(window_.CountPrefix("RecvChannelChat(") - before, c.shown ? 1 : 0) << c.channel_option;
    EXPECT_EQ(Sounds().size(), c.sound ? 1u : 0u) << c.chat_tab_open;
  }
}

TEST_F(SessionEvents, CustomFloorSoundsComeOnlyFromCheckedNames) {
  char templ[] = "/tmp/session_sounds_XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const std::string folder = templ;
  ::mkdir((folder + "/ch1").c_str(), 0700);
  // The path is built from the sound folder, the channel ID, a fixed prefix and the sound id. The
  // stub content is enough here because the test compares the logged name and not the audio.
  std::ofstream(folder + "/ch1/ptt-lockedbyother_s1.wav") << "RIFF";
  struct Case {
    const char* sound_id;
    // An id with no matching file, an id that climbs out of the folder and an empty id all fall
    // back to the built-in 549.
    std::string played;
  } cases[] = {{"s1", "file:" + folder + "/ch1/ptt-lockedbyother_s1.wav"},
               {"missing", "549"},
               {"../../etc/passwd", "549"},
               {"", "549"}};
  SessionAccount a = GetSessionAccount();
  a.customSoundOption = "true";
  a.customSoundFolder = folder;
  // The player is already running at this point, so the new sound settings must take effect
  // without another OnStarted.
  SetSessionAccount(a);
  for (const auto& c : cases) {
    PTTChannelInfo ch = player_->GetChannelInfo();
    ch.lockedByOtherSoundId = c.sound_id;
    player_->SetChannelInfo(ch);
    Sounds();
    // A refused lock is enough to trigger the sound and leaves the floor free, so each round
    // starts from the same state.
    player_->OnChannelLocked("other", "Other", "", "", false, nullptr, &audio_, false);
    EXPECT_EQ(Sounds(), (std::deque<std::string>{c.played})) << c.sound_id;
  }
  std::system(("rm -rf '" + folder + "'").c_str());
}

// Here the count always matches the ids given, so completeness is steered by total and offset
// alone. Each member's name is its id with "N" in front, such as "Nd" for "d".
std::vector<std::uint8_t> Chunk(std::uint32_t total, std::uint32_t offset, std::vector<std::string> ids) {
  std::vector<std::uint8_t> b;
  auto text = [&b](const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
  };
  auto u32 = [&b](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  };
  text("ch1");
  u32(total);
  u32(static_cast<std::uint32_t>(ids.size()));
  u32(offset);
  for (const auto& id : ids) {
    text(id);
    text("N" + id);
    u32(1);
  }
  return b;
}

TEST_F(SessionEvents, AListInTwoChunksIsReportedOnceComplete) {
  // The first chunk covers 0 + 3 of 5 members and must wait. The second starts at 3 and brings 2
  // more, which reaches 5 and triggers the single report.
  auto first = Chunk(5, 0, {"a", "b", "c"}), second = Chunk(5, 3, {"d", "e"});
  player_->OnCoustomMessageReceived(KVR_MSG_USER_LIST, first.data(), static_cast<int>(first.size()));
  EXPECT_EQ(player_->GetUserList().size(), 3u);
  EXPECT_EQ(window_.Count(History(ON_COUSTOM_MESSAGE)), 0);
  player_->OnCoustomMessageReceived(KVR_MSG_USER_LIST, second.data(), static_cast<int>(second.size()));
  EXPECT_EQ(player_->GetUserList().size(), 5u);
  EXPECT_EQ(window_.Count(History(ON_COUSTOM_MESSAGE)), 1);
  // A 161 chunk that does not complete the list still sets the count.
  auto part = Chunk(9, 0, {"x", "y"});
  player_->OnCoustomMessageReceived(KVR_MSG_USER_LIST_COUNT, part.data(), static_cast<int>(part.size()));
  // The count comes from the two members in this chunk and not from the announced total of 9.
  EXPECT_EQ(player_->GetChannelStatus().memberCount, 2);
  EXPECT_EQ(window_.Count(History(ON_COUSTOM_MESSAGE)), 1);
}

TEST_F(SessionEvents, TheFirstListAfterARestartResumesAGroupCallWithThePartner) {
  player_->SetPartnerID("b");
  // Despite its argument, this call puts the player in the in-call state, busyState 2. Together
  // with a partner who appears in the list, that is what allows the call to resume.
  player_->SetBusyFlag(0);
  auto list = Chunk(2, 0, {"me", "b"});
  player_->OnCoustomMessageReceived(KVR_MSG_USER_LIST, list.data(), static_cast<int>(list.size()));
  // The same complete list arrives again with the partner still in it. It must not resume the call
  // a second time, so the window and the tile each see one request.
  player_->OnCoustomMessageReceived(KVR_MSG_USER_LIST, list.data(), static_cast<int>(list.size()));
  EXPECT_EQ(window_.Count(History(ON_GROUP_RECONNECT)), 1);
  EXPECT_EQ(tile_.Lines(), (std::vector<std::string>{std::to_string(ON_OPEN_PTT) + ",0,0"}));
}

TEST_F(SessionEvents, InvitationsAreAcceptedOrRefusedByTheFloorAndTheSwitch) {
  struct Case {
    const char* what;
    const char* talker;  // holder of the channel floor, "" for none
    int busy;
    int enabled;
    // A user who is talking, or in a call while the floor is free, refuses. Another member holding
    // the floor makes the invitation acceptable even during a call, so the second and fourth rows
    // differ in the talker alone.
    bool accepted;
  } cases[] = {
      {"free", "", 1, 1, true},
      {"another member talks, even in a call", "other", 2, 1, true},
      {"the user talks", "me", 1, 1, false},
      {"in a call", "", 2, 1, false},
      {"calls switched off", "", 1, 0, false},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh player, because an accepted invitation leaves it in the in-call
    // state and would change the next answer.
    auto p = std::make_unique<PlayerInstance>(module_);
    session_test::FakePttWindow w;
    p->SetPttWindow(&w);
    p->OnStarted(0, 0, 0, nullptr, nullptr);
    if (*c.talker != '\0') p->OnChannelLocked(c.talker, "T", "", "", true, nullptr, &audio_, false);
    if (c.busy == 2) p->SetBusyFlag(0);
    p->SetGroupEnable(c.enabled);
    p->OnInvitedGroup("me", "inviter", "Inviter", 7);
    // The window's line carries number 0. The group number 7 is kept in the channel status, where
    // it is checked below.
    EXPECT_EQ(w.Count(History(ON_INVITEDGROUP, "inviter", "Inviter")), c.accepted ? 1 : 0) << c.what;
    if (c.accepted) {
      EXPECT_EQ(p->GetChannelStatus().busyState, 2) << c.what;
      EXPECT_EQ(p->GetChannelStatus().groupNumber, 7) << c.what;
    }
  }
}

TEST_F(SessionEvents, AnAcknowledgementCountsWhateverTheLetterCaseOfInvited) {
  struct Case {
    const char* word;
    bool active;
  } cases[] = {{"Invited", true}, {"INVITED", true}, {"invited", true}, {"Invite", false}, {"", false}};
  // Case is ignored but the whole word must match, so "Invite" does not activate the call. These
  // players have no window set, so the handler has to manage without one.
  for (const auto& c : cases) {
    auto p = std::make_unique<PlayerInstance>(module_);
    p->OnAckGroup("a", "b", "B", 1, c.word, 200, "OK");
    EXPECT_EQ(p->GetChannelStatus().groupCallActive, c.active) << c.word;
  }
}

TEST_F(SessionEvents, AStopFromInsideACallbackIsCarriedOutAfterItReturns) {
  player_->Start();  // the lock worker runs
  ASSERT_TRUE(player_->LockWorkerRunning());
  // Stop is called from inside the player's own error report, on the thread that is delivering the
  // event. At that point OnError has not yet returned, so the stop has to be put off.
  window_.on_history = [this](int code) {
    if (code == ON_ERROR) player_->Stop();  // the PTT window's error handling
  };
  std::thread event_thread([this] { player_->OnError("E0011", "has ended this connection"); });
  event_thread.join();
  // Joining the event thread does not prove that the deferred stop is done, so the worker is
  // polled for about five seconds at least before the check fails.
  for (int i = 0; i < 5000 && player_->LockWorkerRunning(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(player_->LockWorkerRunning());
  EXPECT_EQ(player_->GetChannelInfo().lastErrorCode, "E0011");
  // Removed before the fixture is torn down, so that a late report cannot call Stop on a player
  // that is being destroyed.
  window_.on_history = nullptr;
}

// An emergency lock over a recorded burst files the talker's clip and opens
// the new talker's in one step: audio the new floor lets through is never
// left without a clip. Here the talker's row is refused, and the session's
// report of that brings the next decoded audio: it must be kept in the new
// talker's clip, not dropped between the two clips.
TEST(SessionClips, AudioRightAfterTheOverriddenClipIsFiledGoesIntoTheNextClip) {
  char templ[] = "/tmp/session_override_XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const std::string folder = templ;
  SessionAccount account;
  account.userId = "me";
  account.userName = "Me";
  account.serverVersion = "1.5";
  SetSessionAccount(account);
  zelbase::DllInvoker module;
  session_test::FakePttWindow window;
  session_test::FolderClipStore clips(folder + "/Record");
  {
    // The inner block destroys the player before the window and the clip store it points to, and
    // before the folder is deleted.
    PlayerInstance player(module, &clips);
    player.SetPttWindow(&window);
    PTTChannelInfo channel;
    channel.ID = "ch1";
    channel.recordable = "true";
    player.SetChannelInfo(channel);
    player.OnStarted(0, 0, 0, nullptr, nullptr);
    AudioInfo audio{};
    audio.codec = 5;
    audio.channels = 1;
    audio.sample_rate = 8000;
    // The two bursts have different fill bytes, so the file's content shows which talker's audio
    // went into it.
    const std::vector<unsigned char> talk(640, 0x11), override_talk(640, 0x22);
    player.OnChannelLocked("talker", "Talker", "", "", true, nullptr, &audio, false);
    player.OnMediaDecoded(1, 0, talk.data(), 0, static_cast<unsigned>(talk.size()), 0, false);
    // Refusal starts after the first burst is recorded, so it strikes when the override tries to
    // file that clip.
    clips.refuse_rows = true;
    // Runs inside the OnChannelLocked call below, between the failed filing and its return. Rows
    // are allowed again first, so that the new talker's clip can be filed later, and then the new
    // audio is delivered at the critical moment.
    window.on_clip_not_kept = [&] {
      clips.refuse_rows = false;
      player.OnMediaDecoded(1, 0, override_talk.data(), 0, static_cast<unsigned>(override_talk.size()), 0, false);
    };
    player.OnChannelLocked("you", "You", "", "", true, nullptr, &audio, false);
    // The callback holds references to locals and would feed in more audio if it ran again, so it
    // is dropped once the override has returned.
    window.on_clip_not_kept = nullptr;
    EXPECT_EQ(1, window.CountPrefix("ClipNotKept("));
    player.OnChannelUnLocked("you", "You", true);
    ASSERT_TRUE(clips.WaitRows(1));
    const std::vector<PTTRecordInfo> rows = clips.Rows();
    // The refused clip leaves no row behind, so the one row present must belong to the overriding
    // talker.
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("You", rows[0].lockedName.str());
    std::ifstream in(rows[0].filePath.str(), std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Guards the comparison below, since stepping 44 bytes into a shorter vector would be
    // undefined.
    ASSERT_GE(bytes.size(), 44u);
    // After the header the file must hold exactly the second burst. Lost audio would make it
    // shorter, and bytes of the first talker would show up as 0x11.
    EXPECT_EQ(override_talk, std::vector<unsigned char>(bytes.begin() + 44, bytes.end()));
  }
  std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
