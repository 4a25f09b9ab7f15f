// The real program end to end on an X display (Xvfb in CI), with the real
// engine and plug-ins, the relay stand-in (with its scripted talker) and
// the discovery stand-in, driven by clicks and keys from xdotool: log in,
// connect two channels, talk twice with the space key, hear and record the
// talker, chat both ways, log out and in again, close; from the first
// login on, the screen is never left without the login or the board. A
// second test runs two users' programs side by side: one talks, the other
// records.
// Screenshots of each step go to the build tree (main_road/). Skipped
// without a display, xdotool or ffmpeg.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>
#include <string>

#include "app/main/tests/main_road_fixture.h"

namespace corvala::main_road {
namespace {

// The board's first row of tiles in the main window, and the middle of a
// tile's TALK key, left of its icon.
constexpr int kTileLeft = 36, kTileTop = 118, kTilePitch = 226, kTileFaceW = 200, kTileFaceH = 190;
constexpr int kTalkKeyDx = 22, kTalkKeyDy = 164;

// The face of a tile of the board's first row (0 the leftmost).
std::vector<std::uint32_t> TileFace(const XWindow& main, int tile) {
  return ScreenPixels(main, kTileLeft + tile * kTilePitch, kTileTop, kTileFaceW, kTileFaceH);
}

// Whether a tile's TALK key is green (the channel takes the floor).
bool TalkKeyGreen(const XWindow& main, int tile) {
  const std::uint32_t p = ScreenPixel(main, kTileLeft + tile * kTilePitch + kTalkKeyDx, kTileTop + kTalkKeyDy);
  const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return g > r + 40 && g > b + 40;
}

// The share of the points that differ.
double Changed(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1.0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
  return static_cast<double>(n) / static_cast<double>(a.size());
}

// From the first login shown on, a login dialog or the main window is on
// the screen after every change of the program's windows: the empty
// screen's moment is named ("" when there was none).
std::string EmptyScreenMoment(const std::vector<MapWatch::Change>& changes, pid_t pid) {
  std::vector<std::string> shown;  // login and main windows on the screen
  bool started = false;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const MapWatch::Change& c = changes[i];
    if (c.pid != -1 && c.pid != pid) continue;  // -1: gone already; the display is this test's own
    const bool ours = (c.w == kLoginW && c.h == kLoginH) || (c.w == kMainW && c.h == kMainH);
    if (!ours) continue;
    if (c.shown) {
      shown.push_back(c.id);
      started = true;
    } else {
      shown.erase(std::remove(shown.begin(), shown.end(), c.id), shown.end());
    }
    if (started && shown.empty())
      return "change " + std::to_string(i) + ": window " + c.id + " (" + std::to_string(c.w) + "x" +
             std::to_string(c.h) + ") hidden with nothing else shown";
  }
  return "";
}

// From a close on (changes[from] on), the closing notice was mapped
// before the main window went and stayed on the screen until then: the
// fault found is named ("" when there was none).
std::string ClosingNoticeMoment(const std::vector<MapWatch::Change>& changes, std::size_t from,
                                const std::string& main_id, pid_t pid) {
  bool notice_shown = false;
  std::string record;
  for (std::size_t i = from; i < changes.size(); ++i) {
    const MapWatch::Change& c = changes[i];
    record += "\n  " + c.id + (c.shown ? " mapped " : " unmapped ") + std::to_string(c.w) + "x" + std::to_string(c.h);
    if (c.pid != -1 && c.pid != pid) continue;  // -1: gone already; the display is this test's own
    const bool notice = c.w == kNoticeW && c.h == kNoticeH;
    if (notice && c.shown) notice_shown = true;
    if (notice && !c.shown && notice_shown) notice_shown = false;
    if (c.id == main_id && !c.shown)
      return notice_shown ? "" : "the main window went without the closing notice on the screen:" + record;
  }
  return "the main window never went:" + record;
}

TEST_F(MainRoad, LogInTalkHearRecordChatLogOutAndInAndClose) {
  const UserFolders user = User("demo", "demo1234");
  MapWatch windows;
  ASSERT_TRUE(windows.ok());
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);

  // Log in and connect channels 100 (the leader channel) and 500.
  XWindow main = LogIn(program, "demo", {0, 4}, {"100", "500"}, "01");
  ASSERT_FALSE(main.id.empty());
  ASSERT_TRUE(PollUntil([&] { return ScreenShot(main, ShotPath("02-board-connected")); }, 5000));

  // Select the leader tile and hold the space key: one lock, audio, one
  // unlock at the relay, whatever the key's auto-repeat sends meanwhile.
  Click(main, kTileX, kTileY);
  Focus(main);
  KeyDown("space");
  EXPECT_TRUE(PollUntil([&] { return Holder("100") == "holder demo"; }, kAnswerMs)) << "the floor was never taken";
  // Held past the X server's auto-repeat delay (660 ms): about 2 s of audio
  // (60 ms a message), and the floor is still ours.
  EXPECT_TRUE(PollUntil([&] { return Reported("100", "media") >= 35; }, kAnswerMs)) << "no audio went out";
  EXPECT_EQ(Holder("100"), "holder demo") << "the floor went before the key was released";
  EXPECT_TRUE(ScreenShot(main, ShotPath("03-talking")));
  KeyUp("space");
  EXPECT_TRUE(PollUntil([&] { return Holder("100") == "holder -"; }, kAnswerMs)) << "the floor was never given back";
  EXPECT_EQ(Reported("100", "lock"), 1);
  EXPECT_EQ(Reported("100", "unlock"), 1);

  // Pressed again as soon as the floor is free: the key takes it again.
  const int media_before = Reported("100", "media");
  KeyDown("space");
  EXPECT_TRUE(PollUntil([&] { return Holder("100") == "holder demo"; }, kAnswerMs)) << "the floor was not taken again";
  EXPECT_TRUE(PollUntil([&] { return Reported("100", "media") >= media_before + 10; }, kAnswerMs))
      << "no audio went out the second time";
  KeyUp("space");
  EXPECT_TRUE(PollUntil([&] { return Holder("100") == "holder -"; }, kAnswerMs)) << "the floor was not given back again";
  EXPECT_EQ(Reported("100", "lock"), 2);
  EXPECT_EQ(Reported("100", "unlock"), 2);
  EXPECT_EQ(Reported("500", "lock"), 0) << "only the selected channel talks";
  // Each talk reached the relay whole: no frame came after its release.
  EXPECT_EQ(relay_->Control("frames 100").rfind("frames forwarded=", 0), 0u);
  EXPECT_NE(relay_->Control("frames 100").find(" dropped=0"), std::string::npos) << relay_->Control("frames 100");
  // The codec library's note at each talk's end goes to the trace log (none
  // here: the debug setting is off), not to the user's standard error.
  EXPECT_EQ(program.Log().find("[libspeex"), std::string::npos) << program.Log();

  // The channel's PTT window shows the scripted talker while it talks on
  // channel 100; the talk is kept as a clip with its row and listed.
  Click(main, kArrowX, kArrowY);
  auto ptt = WaitForWindow(program.pid(), kPttW, kPttH);
  ASSERT_TRUE(ptt) << "no PTT window";
  ASSERT_EQ(relay_->Control("talk 4"), "ok talk");
  EXPECT_TRUE(PollUntil([&] { return Holder("100") == "holder talker2"; }, kAnswerMs));
  EXPECT_TRUE(ScreenShot(*ptt, ShotPath("04-talker-heard")));
  EXPECT_TRUE(PollUntil([&] { return Holder("100") == "holder -"; }, kAnswerMs));
  const std::string clip_rows = "SELECT _id FROM ptt WHERE channelId = '100' AND lockedName = 'Dispatch 2'";
  EXPECT_TRUE(PollUntil([&] { return CountRows(user.database(), clip_rows) == 1; }, kAnswerMs))
      << "no clip row for the talker";
  int peak = -1;
  EXPECT_TRUE(PollUntil(
      [&] {
        for (const std::string& f : WavFiles(user.record_folder())) peak = std::max(peak, PeakOfWav(f));
        return peak > 1000;
      },
      kAnswerMs))
      << "no clip with audio; loudest sample " << peak;
  Click(*ptt, kClipsTabX, kTabY);
  ASSERT_TRUE(PollUntil([&] { return ScreenShot(*ptt, ShotPath("05-clips-tab")); }, 5000));

  // Chat both ways.
  Click(*ptt, kChatTabX, kTabY);
  Click(*ptt, kChatEditX, kChatY);
  TypeText("hello from the desk");
  Click(*ptt, kChatSendX, kChatY);
  EXPECT_TRUE(PollUntil([&] { return relay_->Control("lastchat 100") == "lastchat hello from the desk"; }, kAnswerMs));
  ASSERT_EQ(relay_->Control("say 100 copy that, desk"), "ok say 1");
  EXPECT_TRUE(PollUntil(
      [&] {
        return CountRows(user.database(), "SELECT _id FROM chat WHERE channelId = '100' AND message = 'copy that, desk'") ==
               1;
      },
      kAnswerMs))
      << "the received chat line was not kept";
  EXPECT_TRUE(ScreenShot(*ptt, ShotPath("06-chat-both-ways")));

  // Log out: the channels are left and the login comes back; log in again.
  Click(main, kLogoutX, kLogoutY);
  EXPECT_TRUE(WaitWindowGone(program.pid(), kMainW, kMainH)) << "the main window stayed";
  EXPECT_TRUE(PollUntil([&] { return !Member("100", "demo") && !Member("500", "demo"); }, kAnswerMs))
      << "the channels were not left";
  auto relogin = WaitForWindow(program.pid(), kLoginW, kLoginH);
  ASSERT_TRUE(relogin) << "no login dialog after LOG OUT";
  // Mapped is not yet drawn: the picture is taken once its blue CONNECT
  // button is on the screen.
  EXPECT_TRUE(PollUntil([&] { return ConnectShown(*relogin); }, kAnswerMs)) << "the login dialog was never drawn";
  EXPECT_TRUE(ScreenShot(*relogin, ShotPath("07-logged-out")));
  // As at the first start: in the middle of the screen.
  int screen_w = 0, screen_h = 0;
  std::istringstream(Shell("xdotool getdisplaygeometry")) >> screen_w >> screen_h;
  EXPECT_EQ(relogin->x, (screen_w - kLoginW) / 2) << "the login after LOG OUT is not centred";
  EXPECT_EQ(relogin->y, (screen_h - kLoginH) / 2) << "the login after LOG OUT is not centred";
  main = LogIn(program, "demo", {0}, {"100"});
  ASSERT_FALSE(main.id.empty());
  EXPECT_TRUE(ScreenShot(main, ShotPath("08-logged-in-again")));
  // Between CONNECT and the board (the first log-in and the second), and
  // between LOG OUT and the login, the screen was never empty: the login
  // stays until the board has come up.
  EXPECT_EQ(EmptyScreenMoment(windows.Changes(), program.pid()), "");

  // Close: the closing notice shows, then the program ends by itself with
  // every thread joined. The notice is up while the channels close, a
  // fraction of a second with one channel: its picture is checked when a
  // look catches it, its coming in the display's record of what was mapped,
  // which no look can miss.
  const std::size_t before_close = windows.Changes().size();
  const pid_t pid = program.pid();
  Click(main, main.w - kCloseBoxFromRight, kCloseBoxY);
  auto notice = WaitForWindow(program.pid(), kNoticeW, kNoticeH, 2000);
  if (notice) {
    // Its dark face and its texts are on the screen while the channels
    // close (a mapped window shows what was under it until it is drawn),
    // unless the closing ended first.
    // (No screenshot: the notice is gone before ffmpeg could grab it.)
    EXPECT_TRUE(PollUntil(
        [&] {
          return (AllDark(*notice, 5, 50, 305, 58) && ShowsInk(*notice, 40, 20, 270, 40) &&
                  ShowsInk(*notice, 40, 86, 270, 120)) ||
                 VisibleOfSize(program, kNoticeW, kNoticeH).empty();
        },
        10000))
        << "the closing notice stayed up without its face and texts";
  }
  int status = -1;
  ASSERT_TRUE(program.WaitExit(kExitMs, &status)) << "the program did not end\n" << program.Log();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(program.Log().find("still running"), std::string::npos) << program.Log();
  EXPECT_EQ(ClosingNoticeMoment(windows.Changes(), before_close, main.id, pid), "");
  EXPECT_TRUE(PollUntil([&] { return !Member("100", "demo"); }, kAnswerMs)) << "the channel was not left";
}

// The relay leaves a press unanswered and the user lets go after 1.2 s;
// once the relay answers again, the next press takes the floor.
TEST_F(MainRoad, APressTheRelayLeftUnansweredDoesNotCostTheNextOne) {
  const UserFolders user = User("demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  XWindow main = LogIn(program, "demo", {0}, {"100"});
  ASSERT_FALSE(main.id.empty());
  Click(main, kTileX, kTileY);
  Focus(main);
  ASSERT_EQ(relay_->Control("ignore-locks on"), "ok ignore-locks on");
  KeyDown("space");
  EXPECT_TRUE(PollUntil([&] { return Reported("100", "lock") == 1; }, kAnswerMs)) << "the press never went out";
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  KeyUp("space");
  EXPECT_TRUE(PollUntil([&] { return Reported("100", "unlock") >= 1; }, kAnswerMs)) << "the release never went out";
  EXPECT_EQ(Holder("100"), "holder -");
  ASSERT_EQ(relay_->Control("ignore-locks off"), "ok ignore-locks off");
  KeyDown("space");
  EXPECT_TRUE(PollUntil([&] { return Holder("100") == "holder demo"; }, kAnswerMs))
      << "the next press did not take the floor; " << relay_->Control("report 100");
  EXPECT_TRUE(ScreenShot(main, ShotPath("13-floor-after-an-unanswered-press")));
  KeyUp("space");
  EXPECT_TRUE(PollUntil([&] { return Holder("100") == "holder -"; }, kAnswerMs)) << "the floor was not given back";
}

// The relay dies (SIGKILL) under three connected channels: every tile
// takes the reconnect look at once (its channel controls hidden, TALK no
// longer green), and once the relay is back on its port the reconnect
// policy brings the channels back. The times are printed and kept as test
// properties; the bounds are generous.
TEST_F(MainRoad, AKilledRelayShowsOnEveryTileAtOnceAndTheChannelsComeBack) {
  const UserFolders user = User("demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  const std::vector<std::string> channels = {"100", "400", "500"};
  XWindow main = LogIn(program, "demo", {0, 3, 4}, channels);
  ASSERT_FALSE(main.id.empty());
  ASSERT_TRUE(PollUntil([&] { return TalkKeyGreen(main, 0) && TalkKeyGreen(main, 1) && TalkKeyGreen(main, 2); },
                        kAnswerMs))
      << "the tiles never showed their channels connected";
  ASSERT_TRUE(WaitSettled(main));
  ASSERT_TRUE(ScreenShot(main, ShotPath("10-three-connected")));
  std::vector<std::vector<std::uint32_t>> connected;
  for (int tile = 0; tile < 3; ++tile) connected.push_back(TileFace(main, tile));

  const int port = relay_->port();
  relay_->Kill();
  const auto killed = std::chrono::steady_clock::now();
  auto all_left_connected_look = [&] {
    for (int tile = 0; tile < 3; ++tile)
      if (TalkKeyGreen(main, tile) || Changed(connected[static_cast<std::size_t>(tile)], TileFace(main, tile)) < 0.02)
        return false;
    return true;
  };
  // Asked for within 1 s; 2 s leaves room for a loaded machine (the lost
  // connection used to show after 4 to 30 s).
  const bool left = PollUntil(all_left_connected_look, 2000);
  const auto look_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed).count();
  std::this_thread::sleep_until(killed + std::chrono::milliseconds(1000));
  EXPECT_TRUE(ScreenShot(main, ShotPath("11-relay-killed-after-1s")));
  EXPECT_TRUE(left) << "a tile kept its connected look";
  std::printf("tiles left the connected look %lld ms after the kill\n", static_cast<long long>(look_ms));
  RecordProperty("reconnect_look_ms", static_cast<int>(look_ms));

  relay_ = std::make_unique<peers::RelayStandInProcess>(
      MAIN_ROAD_RELAY, 600,
      std::vector<std::string>{"--talker-channel", "100", "--talker-id", "talker2", "--talker-name", "Dispatch 2",
                               "--talker-schedule", "3600:1", "--port", std::to_string(port)},
      15000, true);
  ASSERT_EQ(relay_->port(), port);
  const auto back = std::chrono::steady_clock::now();
  for (const std::string& channel : channels)
    EXPECT_TRUE(PollUntil([&] { return Member(channel, "demo"); }, kAnswerMs)) << channel << " never came back";
  const auto back_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back).count();
  std::printf("channels back %lld ms after the relay's return\n", static_cast<long long>(back_ms));
  RecordProperty("channels_back_ms", static_cast<int>(back_ms));
  EXPECT_TRUE(PollUntil([&] {
    for (int tile = 0; tile < 3; ++tile)
      if (!TalkKeyGreen(main, tile) || Changed(connected[static_cast<std::size_t>(tile)], TileFace(main, tile)) > 0.02)
        return false;
    return true;
  }, kAnswerMs)) << "a tile did not come back to its connected look";
  EXPECT_TRUE(ScreenShot(main, ShotPath("12-relay-back")));
}

// Two users' programs, each with its own folders, on one channel: A holds
// the talk key, B hears A and keeps the talk as a clip with its row.
TEST_F(MainRoad, TwoUsersTalkThroughTheRelay) {
  const UserFolders a_user = User("demo", "demo1234");
  const UserFolders b_user = User("field", "field5678");
  ProgramProcess a(CORVALA_PROGRAM, a_user);
  XWindow a_main = LogIn(a, "demo", {0}, {"100"});
  ASSERT_FALSE(a_main.id.empty());
  // B's windows open over A's, at the same places.
  ProgramProcess b(CORVALA_PROGRAM, b_user);
  XWindow b_main = LogIn(b, "field", {0}, {"100"});
  ASSERT_FALSE(b_main.id.empty());

  // A's main window is raised over B's, its leader tile selected, and the
  // space key held until some audio has gone out.
  Raise(a_main);
  Click(a_main, kTileX, kTileY);
  Focus(a_main);
  KeyDown("space");
  EXPECT_TRUE(PollUntil([&] { return Holder("100") == "holder demo"; }, kAnswerMs)) << "A never got the floor";
  EXPECT_TRUE(PollUntil([&] { return Reported("100", "media") >= 25; }, kAnswerMs)) << "A sent no audio";
  // B's board while A talks (the key stays with A's window).
  Raise(b_main);
  EXPECT_TRUE(ScreenShot(b_main, ShotPath("two-users-b-while-a-talks")));
  KeyUp("space");
  EXPECT_TRUE(PollUntil([&] { return Holder("100") == "holder -"; }, kAnswerMs));
  EXPECT_EQ(Reported("100", "lock"), 1);

  // B kept A's talk: a clip file with the tone in it, and its row.
  const std::string rows = "SELECT _id FROM ptt WHERE channelId = '100' AND lockedChannel <> ''";
  EXPECT_TRUE(PollUntil([&] { return CountRows(b_user.database(), rows) >= 1; }, kAnswerMs)) << "no clip row at B";
  int peak = -1;
  EXPECT_TRUE(PollUntil(
      [&] {
        for (const std::string& f : WavFiles(b_user.record_folder())) peak = std::max(peak, PeakOfWav(f));
        return peak > 1000;
      },
      kAnswerMs))
      << "B kept no clip with audio; loudest sample " << peak;
  EXPECT_TRUE(WavFiles(a_user.record_folder()).empty()) << "A keeps no clip of its own talk";
}

// Channel 200 (No. 2, Field Team) asks for a password that the relay
// checks, as the demo run sets it up.
class PasswordChannel : public MainRoad {
 protected:
  void SetUp() override {
    StartStandIns({MAIN_ROAD_RELAY, MAIN_ROAD_DISCOVERY, std::string(MAIN_ROAD_OUT) + "/work", 600,
                   {"--channel-password", "200:fieldteam"}});
  }
  std::string Passwords() { return relay_->Control("passwords 200"); }
};

// A wrong password: the relay refuses it, the program tries again as after
// any failure and then shows its notice, titled with the channel's name,
// and the tile is free. The tile's OFF switch offers the channel again, and
// the right password connects it.
TEST_F(PasswordChannel, AWrongPasswordEndsInTheNoticeAndTheRightOneConnects) {
  const UserFolders user = User("demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  auto list = OpenChannelList(program);
  ASSERT_TRUE(list);
  TickAndAccept(*list, {0, 1});
  auto ask = WaitForWindow(program.pid(), kNoticeW, kNoticeH);
  ASSERT_TRUE(ask) << "no password dialog";
  WaitSettled(*ask);
  Click(*ask, 150, 120);
  TypeText("wrong");
  TapKey("Return");
  ASSERT_TRUE(WaitWindowGone(program.pid(), kNoticeW, kNoticeH)) << "the password dialog stayed";
  EXPECT_TRUE(PollUntil([&] { return Member("100", "demo"); }, kAnswerMs)) << "the plain channel never joined";
  auto main = WaitForWindow(program.pid(), kMainW, kMainH);
  ASSERT_TRUE(main);

  // Retries 1, 2, 4 and 8 s apart, then one more: about 40 s.
  auto notice = WaitForWindow(program.pid(), kNoticeW, kNoticeH, 120000);
  ASSERT_TRUE(notice) << "no failure notice; the relay saw " << Passwords();
  // Its title on the desktop is set before it shows.
  const WindowTitles titles = TitlesOf(*notice);
  EXPECT_EQ(titles.wm_name, "Corvala");
  EXPECT_EQ(titles.net_wm_name, "Corvala");
  EXPECT_TRUE(ScreenShot(*notice, ShotPath("password-refused-notice")));
  const std::string refused = Passwords();
  EXPECT_EQ(refused.rfind("passwords accepted=0 refused=", 0), 0u) << refused;
  EXPECT_NE(refused, "passwords accepted=0 refused=0");
  EXPECT_FALSE(Member("200", "demo"));
  Click(*notice, 151, 160);  // OK
  ASSERT_TRUE(WaitWindowGone(program.pid(), kNoticeW, kNoticeH));

  // The second tile's OFF switch opens the picker; Field Team is its first row.
  Click(*main, 277, 131);
  auto picker = WaitForWindow(program.pid(), kListW, kListH);
  ASSERT_TRUE(picker) << "no channel picker";
  WaitSettled(*picker);
  ClickTimes(*picker, 150, 88, 2, 120);
  ask = WaitForWindow(program.pid(), kNoticeW, kNoticeH);
  ASSERT_TRUE(ask) << "no password dialog for the picked channel";
  WaitSettled(*ask);
  Click(*ask, 150, 120);
  TypeText("fieldteam");
  TapKey("Return");
  EXPECT_TRUE(PollUntil([&] { return Member("200", "demo"); }, kAnswerMs)) << "the right password did not connect";
  EXPECT_EQ(Passwords(), refused.substr(0, refused.find("accepted=")) + "accepted=1" +
                             refused.substr(refused.find(" refused=")));
  EXPECT_TRUE(PollUntil([&] { return ScreenShot(*main, ShotPath("password-channel-connected")); }, 5000));
}

}  // namespace
}  // namespace corvala::main_road
