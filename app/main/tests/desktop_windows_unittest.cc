// The program's windows behave as a desktop user expects, seen through the
// real program on an X display with both stand-ins and driven by xdotool:
// two quick clicks on two rows of the channel list tick both; a typed
// channel password shows only masks; a modal dialog (the channel
// list pop-up, Settings) blocks the main window behind it; a drag on a
// pop-up's band moves it by exactly the drag; the wheel over a tile pages
// the board; ten quick clicks on the Settings band switch the debug mode;
// clicking the only leader tile checks select-all; a password cancelled at
// log-in leaves the channel offered by the tile's picker; closing the PTT
// window ends a play-all run; the chat log keeps the day across a
// reconnect; a window closed maximised opens maximised and is saved so
// again. Screenshots go to the build tree (main_road/desktop-*.png).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/main/tests/main_road_fixture.h"

namespace corvala::main_road {
namespace {

// Offsets (window coordinates) of what the tests press or read.
constexpr int kPopupBandX = 236, kPopupBandY = 20;     // the pop-ups' top band (drags)
constexpr int kRowBoxX = 28, kRowBoxY = 110, kRowPitch = 25;  // the channel list's first check box
constexpr int kRowBoxL = 25, kRowBoxT = 107, kRowBoxR = 32, kRowBoxB = 114;  // inside it
constexpr int kListOkX = 234, kListOkY = 266;
constexpr int kAuthEditX = 150, kAuthEditY = 120;      // the password dialog's edit
constexpr int kAuthEditL = 37, kAuthEditT = 109, kAuthEditR = 274, kAuthEditB = 131;
constexpr int kAuthCancelX = 215, kAuthCancelY = 166;
constexpr int kSettingW = 700, kSettingH = 340;
constexpr int kSettingBandX = 300, kSettingBandY = 20;
constexpr int kSettingCloseX = 676, kSettingCloseY = 21;
constexpr int kDebugL = 232, kDebugT = 292, kDebugR = 317, kDebugB = 323;  // "Debug Mode"
constexpr int kSettingsX = 604, kSettingsY = 67;       // the main window's settings button
constexpr int kMaximiseBoxFromRight = 50;
constexpr int kSelectAllL = 233, kSelectAllT = 330, kSelectAllR = 268, kSelectAllB = 366;
constexpr int kTalkX = 100, kTalkY = 292;             // tile 0's TALK button
constexpr int kTilePitch = 226;                        // tile 1 is this far right of tile 0
constexpr int kTileSwitchX = 51, kTileSwitchY = 131;   // tile 0's ON / list switch
constexpr int kPickerRow0X = 200, kPickerRow0Y = 80;   // the picker's first row
constexpr int kPttExitX = 327, kPttExitY = 21;
constexpr int kTopBarBottom = 56;
constexpr int kBarX = 720, kBarY = 375;               // an empty place on the main window's bottom bar
constexpr int kAudioSwitchX = 185, kAudioSwitchY = 120;
constexpr int kNoticeCancelX = 215, kNoticeCancelY = 160;
constexpr int kPlayAllX = 320, kPlayAllY = 292;
// The chat log's second entry (the first is the own join's note).
constexpr int kChatLogL = 30, kChatLogT = 362, kChatLogR = 320, kChatLogB = 400;

// Dark pixels in a column of a rectangle, for every column: a typed
// capital letter has stems as tall as the line, a mask character does not.
int TallInkColumns(const XWindow& w, int l, int t, int r, int b, int tall) {
  int columns = 0;
  for (int x = l; x < r; ++x) {
    int ink = 0;
    for (int y = t; y < b; ++y) {
      const std::uint32_t p = ScreenPixel(w, x, y);
      const int lum = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
      if (lum < 128) ++ink;
    }
    if (ink >= tall) ++columns;
  }
  return columns;
}

bool IsGreen(std::uint32_t p) {
  const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return g > 100 && g > r + 40 && g > b + 40;
}

// A received chat line (blue text) in the chat log's second entry.
bool ShowsChatLine(const XWindow& ptt) {
  return AnyPixel(ptt, kChatLogL, kChatLogT, kChatLogR, kChatLogB, [](std::uint32_t p) {
    const int r = (p >> 16) & 0xFF, b = p & 0xFF;
    return b > 150 && b > r + 80;
  });
}

// A few pixels of a rectangle, to tell two pictures of it apart.
std::vector<std::uint32_t> Signature(const XWindow& w, int l, int t, int r, int b) {
  std::vector<std::uint32_t> s;
  for (int y = t; y < b; y += (b - t) / 6 + 1)
    for (int x = l; x < r; x += (r - l) / 6 + 1) s.push_back(ScreenPixel(w, x, y));
  return s;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Ini(const UserFolders& user) { return ReadFile(user.config() + "/Corvala/Corvala.ini"); }

class DesktopWindows : public MainRoad {};

TEST_F(DesktopWindows, DialogsPasswordsDragsWheelClicksAndThePttWindow) {
  const UserFolders user = User("demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);

  // The channel list pop-up: a drag on its band moves it by the drag.
  auto list = OpenChannelList(program);
  ASSERT_TRUE(list);
  Drag(*list, kPopupBandX, kPopupBandY, 100, 50);
  auto moved = Refreshed(program.pid(), *list);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->x - list->x, 100) << "the pop-up moved sideways by " << moved->x - list->x;
  EXPECT_EQ(moved->y - list->y, 50) << "the pop-up moved down by " << moved->y - list->y;
  list = moved;
  WaitSettled(*list);
  EXPECT_TRUE(ScreenShot(*list, ShotPath("desktop-01-channel-list-moved")));

  // Channel 100 (the only leader) and 200 (a password channel), ticked by
  // two quick clicks on their check boxes: a row apart, they are two
  // clicks, not a double click.
  auto ticked = [&](int row) {
    return ShowsInk(*list, kRowBoxL, kRowBoxT + kRowPitch * row, kRowBoxR, kRowBoxB + kRowPitch * row);
  };
  EXPECT_FALSE(ticked(0) || ticked(1)) << "a row was ticked before any click";
  ClickPair(*list, kRowBoxX, kRowBoxY, kRowBoxX, kRowBoxY + kRowPitch);
  EXPECT_TRUE(PollUntil([&] { return ticked(0) && ticked(1); }, 5000))
      << "the quick click pair did not tick both rows: row 1 " << ticked(0) << ", row 2 " << ticked(1);
  EXPECT_TRUE(ScreenShot(*list, ShotPath("desktop-01b-two-rows-ticked")));
  Click(*list, kListOkX, kListOkY);
  auto auth = WaitForWindow(program.pid(), kNoticeW, kNoticeH);
  ASSERT_TRUE(auth) << "no password dialog for channel 200\n" << program.Log();
  WaitSettled(*auth);
  Click(*auth, kAuthEditX, kAuthEditY);
  TypeText("HHMMHHMM");
  // The masks show (ink in the edit), no typed letter does (a capital's
  // stems reach through the line; the caret is one column).
  EXPECT_TRUE(PollUntil([&] { return ShowsInk(*auth, kAuthEditL, kAuthEditT, kAuthEditR, kAuthEditB); }, 5000))
      << "nothing shows in the password edit";
  WaitSettled(*auth);
  EXPECT_TRUE(ScreenShot(*auth, ShotPath("desktop-02-password-typed")));
  EXPECT_LE(TallInkColumns(*auth, kAuthEditL, kAuthEditT, kAuthEditR, kAuthEditB, 9), 3)
      << "the typed password is readable";
  Click(*auth, kAuthCancelX, kAuthCancelY);
  EXPECT_TRUE(PollUntil([&] { return Member("100", "demo"); }, kAnswerMs)) << "100 never joined";
  auto main_window = WaitForWindow(program.pid(), kMainW, kMainH);
  ASSERT_TRUE(main_window);
  const XWindow main = *main_window;
  WaitSettled(main);
  EXPECT_TRUE(ScreenShot(main, ShotPath("desktop-03-board")));

  // Clicking the only leader tile checks select-all.
  const auto select_all_before = Signature(main, kSelectAllL, kSelectAllT, kSelectAllR, kSelectAllB);
  Click(main, kTileX, kTileY);
  EXPECT_TRUE(PollUntil(
      [&] { return Signature(main, kSelectAllL, kSelectAllT, kSelectAllR, kSelectAllB) != select_all_before; },
      5000))
      << "select-all stayed unchecked";
  EXPECT_TRUE(ScreenShot(main, ShotPath("desktop-04-leader-selected")));

  // The wheel over a tile pages the board (the connected tile's green TALK
  // button goes), and back.
  auto first_page = [&] { return IsGreen(ScreenPixel(main, kTalkX, kTalkY)); };
  EXPECT_TRUE(first_page());
  Wheel(main, kTileX, kTileY, true);
  EXPECT_TRUE(PollUntil([&] { return !first_page(); }, 5000)) << "the wheel did not page the board";
  EXPECT_TRUE(ScreenShot(main, ShotPath("desktop-05-board-paged")));
  Wheel(main, kTileX, kTileY, false);
  EXPECT_TRUE(PollUntil(first_page, 5000)) << "the wheel did not page back";
  EXPECT_TRUE(ScreenShot(main, ShotPath("desktop-05b-board-paged-back")));

  // The cancelled password channel is offered again by the free tile's
  // picker (first row: 200, which asks for its password again); the picker
  // moves by exactly a drag too.
  Click(main, kTileSwitchX + kTilePitch, kTileSwitchY);
  auto picker = WaitForWindow(program.pid(), kListW, kListH, 10000);
  ASSERT_TRUE(picker) << "no picker";
  WaitSettled(*picker);
  Drag(*picker, kPopupBandX, kPopupBandY, -60, 40);
  auto picker_moved = Refreshed(program.pid(), *picker);
  ASSERT_TRUE(picker_moved);
  EXPECT_EQ(picker_moved->x - picker->x, -60);
  EXPECT_EQ(picker_moved->y - picker->y, 40);
  picker = picker_moved;
  WaitSettled(*picker);
  EXPECT_TRUE(ScreenShot(*picker, ShotPath("desktop-06-picker")));
  ClickTimes(*picker, kPickerRow0X, kPickerRow0Y, 2, 80);
  auto auth_again = WaitForWindow(program.pid(), kNoticeW, kNoticeH, 10000);
  EXPECT_TRUE(auth_again) << "the picker did not offer the cancelled channel 200 first";
  if (auth_again) {
    WaitSettled(*auth_again);
    Click(*auth_again, kAuthCancelX, kAuthCancelY);
    EXPECT_TRUE(WaitWindowGone(program.pid(), kNoticeW, kNoticeH));
  }

  // Settings: clicks on the main window behind it change nothing (the
  // tile's ON switch, LOG OUT); ten quick clicks on its band switch the
  // debug mode, which also shows the clicks before them were handled.
  Click(main, kSettingsX, kSettingsY);
  auto settings = WaitForWindow(program.pid(), kSettingW, kSettingH);
  ASSERT_TRUE(settings) << "no settings dialog";
  WaitSettled(*settings);
  Click(main, kTileSwitchX, kTileSwitchY);
  Click(main, kLogoutX, kLogoutY);
  ClickTimes(*settings, kSettingBandX, kSettingBandY, 10, 60);
  EXPECT_TRUE(PollUntil([&] { return Ini(user).find("debug=1") != std::string::npos; }, 5000))
      << "ten quick clicks did not switch the debug mode\n" << Ini(user);
  EXPECT_TRUE(PollUntil([&] { return ShowsInk(*settings, kDebugL, kDebugT, kDebugR, kDebugB); }, 5000))
      << "no \"Debug Mode\" shown";
  // A click on the band does not glue the dialog to the pointer.
  Click(main, 400, 30);
  auto settings_now = Refreshed(program.pid(), *settings);
  ASSERT_TRUE(settings_now) << "the settings dialog went";
  EXPECT_EQ(settings_now->x, settings->x);
  EXPECT_EQ(settings_now->y, settings->y);
  EXPECT_TRUE(ScreenShot(*settings_now, ShotPath("desktop-07-settings-debug")));
  EXPECT_TRUE(Member("100", "demo")) << "a click behind Settings switched the channel off";
  EXPECT_TRUE(VisibleOfSize(program, kLoginW, kLoginH).empty()) << "LOG OUT behind Settings logged out";
  Click(*settings_now, kSettingCloseX, kSettingCloseY);
  EXPECT_TRUE(WaitWindowGone(program.pid(), kSettingW, kSettingH)) << "Settings did not close";

  // The PTT window of 100: a chat line stays in its log across a
  // reconnect of the channel.
  Click(main, kArrowX, kArrowY);
  auto ptt = WaitForWindow(program.pid(), kPttW, kPttH);
  ASSERT_TRUE(ptt) << "no PTT window";
  Raise(*ptt);
  WaitSettled(*ptt);
  ptt = Refreshed(program.pid(), *ptt);  // placed once shown
  ASSERT_TRUE(ptt);
  // Beside its tile (the first one, whose face is at kTileX), below the top
  // bar, not over the tile.
  EXPECT_GT(ptt->x, main.x + kTileX) << "the PTT window opened over its tile";
  EXPECT_GT(ptt->y, main.y + kTopBarBottom);
  Click(*ptt, kChatTabX, kTabY);
  WaitSettled(*ptt);
  EXPECT_TRUE(ScreenShot(*ptt, ShotPath("desktop-08a-chat-tab")));
  EXPECT_TRUE(PollUntil([&] { return !ShowsChatLine(*ptt); }, 5000))
      << "the chat log is not empty at first";
  ASSERT_EQ(relay_->Control("say 100 kept across the reconnect"), "ok say 1");
  EXPECT_TRUE(PollUntil([&] { return ShowsChatLine(*ptt); }, kAnswerMs))
      << "the chat line never showed";
  EXPECT_EQ(relay_->Control("drop 100").rfind("ok drop", 0), 0u);
  EXPECT_TRUE(PollUntil([&] { return !Member("100", "demo"); }, kAnswerMs)) << "the drop did not take";
  EXPECT_TRUE(PollUntil([&] { return Member("100", "demo"); }, 60000)) << "100 never reconnected";
  // The board's reconnect closes the window; it is opened again. The relay
  // lists the member a moment before the program has heard its join, when
  // the tile may not take the click yet: a click that came too early is
  // repeated.
  if (VisibleOfSize(program, kPttW, kPttH).empty()) {
    ClickUntil(main, kArrowX, kArrowY, [&] { return !VisibleOfSize(program, kPttW, kPttH).empty(); });
    ptt = WaitForWindow(program.pid(), kPttW, kPttH);
    ASSERT_TRUE(ptt) << "the PTT window did not open again";
    WaitSettled(*ptt);
    Click(*ptt, kChatTabX, kTabY);
  }
  Raise(*ptt);
  EXPECT_TRUE(PollUntil([&] { return ShowsChatLine(*ptt); }, 5000))
      << "the chat log lost the day at the reconnect";
  WaitSettled(*ptt);
  EXPECT_TRUE(ScreenShot(*ptt, ShotPath("desktop-08b-chat-after-reconnect")));

  // Three clips of the talker, not heard (the channel muted); play all,
  // close the window: the run ends (a clip is marked heard as it starts).
  Raise(*ptt);
  Click(*ptt, kAudioSwitchX, kAudioSwitchY);
  const std::string clips = "SELECT _id FROM ptt WHERE channelId = '100'";
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(relay_->Control("talk 4"), "ok talk");
    EXPECT_TRUE(PollUntil([&] { return CountRows(user.database(), clips) == n; }, kAnswerMs)) << "no clip " << n;
  }
  const std::string played = clips + " AND isPlay <> 0";
  EXPECT_EQ(CountRows(user.database(), played), 0) << "clips of a muted channel were marked heard";
  Raise(*ptt);
  Click(*ptt, kClipsTabX, kTabY);
  WaitSettled(*ptt);
  EXPECT_TRUE(ScreenShot(*ptt, ShotPath("desktop-09-clips")));
  Click(*ptt, kPlayAllX, kPlayAllY);
  EXPECT_TRUE(PollUntil([&] { return CountRows(user.database(), played) >= 1; }, kAnswerMs)) << "play-all never ran";
  // The main window is made the active window first: the PTT window stays
  // on top of it, and its close box must still take the click.
  Click(main, kBarX, kBarY);
  Click(*ptt, kPttExitX, kPttExitY);
  EXPECT_TRUE(WaitWindowGone(program.pid(), kPttW, kPttH));
  // Three clips of 4 s each: a run that went on would have started them all.
  EXPECT_FALSE(PollUntil([&] { return CountRows(user.database(), played) == 3; }, 16000))
      << "the play-all run went on after the PTT window closed";

  // The duplicate-login notice asks whether to log out here: Cancel stays
  // logged in.
  EXPECT_EQ(relay_->Control("dup demo 100").rfind("ok", 0), 0u);
  auto duplicate = WaitForWindow(program.pid(), kNoticeW, kNoticeH, kAnswerMs);
  ASSERT_TRUE(duplicate) << "no duplicate-login notice\n" << program.Log();
  WaitSettled(*duplicate);
  EXPECT_TRUE(ScreenShot(*duplicate, ShotPath("desktop-10-duplicate-login")));
  Click(*duplicate, kNoticeCancelX, kNoticeCancelY);
  EXPECT_TRUE(WaitWindowGone(program.pid(), kNoticeW, kNoticeH, 5000)) << "the notice has no Cancel";
  EXPECT_FALSE(VisibleOfSize(program, kMainW, kMainH).empty()) << "Cancel logged out";
  EXPECT_TRUE(VisibleOfSize(program, kLoginW, kLoginH).empty()) << "Cancel logged out";

  // Close.
  Click(main, main.w - kCloseBoxFromRight, kCloseBoxY);
  int status = -1;
  EXPECT_TRUE(program.WaitExit(kExitMs, &status)) << "the program did not end\n" << program.Log();
}

// Maximised, closed, started again: it opens maximised and the next close
// saves it as maximised again.
TEST_F(DesktopWindows, MaximisedRoundTrip) {
  const UserFolders user = User("demo", "demo1234");
  XWindow screen_size;
  for (int run = 0; run < 2; ++run) {
    ProgramProcess program(CORVALA_PROGRAM, user);
    ASSERT_GT(program.pid(), 0);
    XWindow main;
    if (run == 0) {
      main = LogIn(program, "demo", {0}, {"100"});
      ASSERT_FALSE(main.id.empty());
      WaitSettled(main);
    } else {
      auto list = OpenChannelList(program);
      ASSERT_TRUE(list);
      TickAndAccept(*list, {0});
      EXPECT_TRUE(PollUntil([&] { return Member("100", "demo"); }, kAnswerMs)) << "100 never joined";
    }
    if (run == 0) {
      Click(main, main.w - kMaximiseBoxFromRight, kCloseBoxY);
      std::optional<XWindow> big;
      EXPECT_TRUE(PollUntil(
          [&] {
            big = Refreshed(program.pid(), main);
            return big && big->w > kMainW && big->h > kMainH;
          },
          kAnswerMs))
          << "the window was not maximised";
      if (!big) return;
      main = *big;
      screen_size = main;
    } else {
      std::optional<XWindow> now;
      EXPECT_TRUE(PollUntil(
          [&] {
            for (const XWindow& x : VisibleWindows(program.pid()))
              if (x.w == screen_size.w && x.h == screen_size.h) now = x;
            return now.has_value();
          },
          kAnswerMs))
          << "the window closed maximised did not open maximised\n" << Ini(user);
      if (now) main = *now;
      WaitSettled(main);
      EXPECT_TRUE(ScreenShot(main, ShotPath("desktop-11-reopened-maximised")));
    }
    Click(main, main.w - kCloseBoxFromRight, kCloseBoxY);
    int status = -1;
    ASSERT_TRUE(program.WaitExit(kExitMs, &status)) << "the program did not end\n" << program.Log();
    EXPECT_NE(Ini(user).find("fullMode=full"), std::string::npos) << "run " << run << " saved\n" << Ini(user);
  }
}

}  // namespace
}  // namespace corvala::main_road
