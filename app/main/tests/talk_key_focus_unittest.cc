// The talk key (space) through the real program on an X display, wherever
// the keyboard focus was before: right after an automatic log-in, with no
// window opened yet; after the PTT window's chat box was typed into and the
// main window was clicked and given the focus. And what the space bar does
// in that chat box while it has the focus: it types a space, and no floor
// is asked for. The floor is read at the relay stand-in.
// Skipped without a display, xdotool or ffmpeg.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/main/tests/main_road_fixture.h"

namespace corvala::main_road {
namespace {

// A spot of the main window's top band with nothing on it.
constexpr int kEmptyX = 500, kEmptyY = 30;

class TalkKeyFocus : public MainRoad {
 protected:
  // Holds the space bar: the relay sees channel 100's floor taken by the
  // demo user while it is held and given back at its release, with one lock
  // (emergency locks count there too) and one unlock.
  void TalkWithSpace() {
    KeyDown("space");
    EXPECT_TRUE(PollUntil([&] { return Holder("100") == "holder demo"; }, kAnswerMs)) << "the floor was never taken";
    KeyUp("space");
    EXPECT_TRUE(PollUntil([&] { return FloorFree("100"); }, kAnswerMs)) << "the floor was never given back";
    EXPECT_EQ(Reported("100", "lock"), 1);
    EXPECT_EQ(Reported("100", "unlock"), 1);
  }
};

// Started with the saved automatic log-in and left to connect its channels
// unattended (as scripts/run's timed run does): nothing of the program had
// a click before the tile. Each channel's PTT window is made hidden with
// the board; none of them may hold the keyboard focus.
TEST_F(TalkKeyFocus, RightAfterAnAutomaticLogInTheTalkKeyTakesTheFloor) {
  const UserFolders user = ProgramTest::User("auto", "demo", "demo1234", true);
  ProgramProcess program(CORVALA_PROGRAM, user, {"CORVALA_CLOSE_AFTER=3600"});
  ASSERT_GT(program.pid(), 0);
  ASSERT_TRUE(PollUntil([&] { return Member("100", "demo"); }, kAnswerMs)) << "never joined\n" << program.Log();
  auto main = WaitForWindow(program.pid(), kMainW, kMainH);
  ASSERT_TRUE(main) << "no main window\n" << program.Log();
  WaitSettled(*main);
  Click(*main, kTileX, kTileY);  // channel 100's tile selected
  Focus(*main);
  TalkWithSpace();
  EXPECT_TRUE(ScreenShot(*main, ShotPath("talk-key-after-auto-login")));
}

// The PTT window's chat box takes the typing while it has the focus; a
// click on the main window, which the desktop then gives the focus, moves
// the keyboard there, and the space bar talks again.
TEST_F(TalkKeyFocus, AfterTheChatBoxWasUsedTheMainWindowsTalkKeyTakesTheFloor) {
  const UserFolders user = User("demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  XWindow main = LogIn(program, "demo", {0}, {"100"});
  ASSERT_FALSE(main.id.empty());
  WaitSettled(main);
  Click(main, kTileX, kTileY);  // channel 100's tile selected
  auto ptt = OpenPttWindow(program, main);
  ASSERT_TRUE(ptt);
  Click(*ptt, kChatTabX, kTabY);
  Click(*ptt, kChatEditX, kChatY);
  TypeText("on my way");
  EXPECT_TRUE(ScreenShot(*ptt, ShotPath("talk-key-chat-typed")));

  Click(main, kEmptyX, kEmptyY);
  Focus(main);
  TalkWithSpace();

  // The spaces went to the main window, none into the chat box: what the
  // box sends is what was typed into it.
  Click(*ptt, kChatEditX, kChatY);
  TapKey("Return");
  EXPECT_TRUE(PollUntil([&] { return relay_->Control("lastchat 100") == "lastchat on my way"; }, kAnswerMs))
      << relay_->Control("lastchat 100");
}

// While the chat box has the focus the page takes its keys before the PTT
// window and the main window see them: the space bar types a space and
// asks for no floor, held or tapped.
TEST_F(TalkKeyFocus, TheSpaceBarInTheChatBoxTypesASpaceAndTalksNot) {
  const UserFolders user = User("demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  XWindow main = LogIn(program, "demo", {0}, {"100"});
  ASSERT_FALSE(main.id.empty());
  WaitSettled(main);
  Click(main, kTileX, kTileY);
  auto ptt = OpenPttWindow(program, main);
  ASSERT_TRUE(ptt);
  Click(*ptt, kChatTabX, kTabY);
  Click(*ptt, kChatEditX, kChatY);
  TypeText("hold");
  HoldKey("space", 300);  // short of the X server's auto-repeat
  TypeText("on");
  TapKey("Return");
  EXPECT_TRUE(PollUntil([&] { return relay_->Control("lastchat 100") == "lastchat hold on"; }, kAnswerMs))
      << relay_->Control("lastchat 100");
  EXPECT_EQ(Reported("100", "lock"), 0) << "the space bar in the chat box asked for the floor";
  EXPECT_TRUE(FloorFree("100"));
}

}  // namespace
}  // namespace corvala::main_road
