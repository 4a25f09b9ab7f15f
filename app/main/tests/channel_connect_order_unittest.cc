// The channels ticked at log-in through the real program on the X display
// (no window manager), with both stand-ins: the password channel (200, No.
// 2) before or after the one-time-password channel (300), and each answer
// to its password dialog. Every other ticked channel joins at the relay
// whatever the answer; a channel left unconnected, or switched off, is
// offered again by its tile's channel picker and connects from there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main/tests/main_road_fixture.h"

namespace corvala::main_road {
namespace {

// The password dialog (310 x 200): its edit, OK and Cancel.
constexpr int kAskEditX = 150, kAskEditY = 120;
constexpr int kAskOkX = 95, kAskCancelX = 215, kAskButtonY = 166;
// A tile's power switch (OFF opens the picker, ON disconnects), by tile.
constexpr int kSwitchX = 51, kSwitchY = 131, kTilePitch = 226;
// The picker's first row.
constexpr int kPickerRowX = 150, kPickerRowY = 88;

enum class Answer { cancel, escape, emptyOkThenPassword, wrong, right };

struct OrderCase {
  const char* name;
  bool passwordAfter;  // 300 numbered 2 and 200 numbered 3
  Answer answer;
  // After the answer: the tile that stays off offers 200 again (the
  // password then connects it), or the tile of 300 is switched off and its
  // picker offers 300 again.
  enum { none, pick200, switch300 } then;
};

class ChannelConnectOrder : public MainRoad {
 protected:
  void SetUp() override {
    StartStandIns({MAIN_ROAD_RELAY, MAIN_ROAD_DISCOVERY, std::string(MAIN_ROAD_OUT) + "/work", 900,
                   {"--channel-password", "200:fieldteam"}});
  }
  std::string Passwords() { return relay_->Control("passwords 200"); }

  void Reply(const XWindow& ask, Answer answer) {
    switch (answer) {
      case Answer::cancel:
        Click(ask, kAskCancelX, kAskButtonY);
        break;
      case Answer::escape:
        Click(ask, kAskEditX, kAskEditY);
        TapKey("Escape");
        break;
      case Answer::emptyOkThenPassword:
        // OK with nothing typed keeps the dialog open for the password.
        Click(ask, kAskOkX, kAskButtonY);
        Click(ask, kAskEditX, kAskEditY);
        TypeText("fieldteam");
        TapKey("Return");
        break;
      case Answer::wrong:
        Click(ask, kAskEditX, kAskEditY);
        TypeText("wrong");
        TapKey("Return");
        break;
      case Answer::right:
        Click(ask, kAskEditX, kAskEditY);
        TypeText("fieldteam");
        TapKey("Return");
        break;
    }
  }

  // The tile's power switch, then a double click on the picker's first row.
  void PickFirstOffered(ProgramProcess& program, const XWindow& main, int tile) {
    Click(main, kSwitchX + tile * kTilePitch, kSwitchY);
    auto picker = WaitForWindow(program.pid(), kListW, kListH);
    ASSERT_TRUE(picker) << "no channel picker on tile " << tile;
    WaitSettled(*picker);
    ClickTimes(*picker, kPickerRowX, kPickerRowY, 2, 120);
  }
};

TEST_F(ChannelConnectOrder, EveryTickedChannelConnectsWhateverThePasswordAnswer) {
  const OrderCase cases[] = {
      {"password first, Cancel", false, Answer::cancel, OrderCase::pick200},
      {"password first, Escape", false, Answer::escape, OrderCase::none},
      {"password first, empty OK", false, Answer::emptyOkThenPassword, OrderCase::none},
      {"password first, wrong password", false, Answer::wrong, OrderCase::none},
      {"password after, Cancel", true, Answer::cancel, OrderCase::pick200},
      {"password after, right password", true, Answer::right, OrderCase::switch300},
  };
  const UserFolders user = User("demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    discovery_->Control("clear");
    if (c.passwordAfter) {
      ASSERT_EQ(discovery_->Control("number 300 2"), "ok number 300 2");
      ASSERT_EQ(discovery_->Control("number 200 3"), "ok number 200 3");
    }
    const std::string refusedBefore = Passwords();
    auto list = OpenChannelList(program);
    ASSERT_TRUE(list);
    TickAndAccept(*list, {0, 1, 2, 3});  // 100, 200 and 300 in the case's order, 400
    auto ask = WaitForWindow(program.pid(), kNoticeW, kNoticeH);
    ASSERT_TRUE(ask) << "no password dialog\n" << program.Log();
    WaitSettled(*ask);
    Reply(*ask, c.answer);
    ASSERT_TRUE(WaitWindowGone(program.pid(), kNoticeW, kNoticeH)) << "the password dialog stayed";

    const bool connects200 = c.answer == Answer::right || c.answer == Answer::emptyOkThenPassword;
    for (const char* channel : {"100", "300", "400"})
      EXPECT_TRUE(PollUntil([&] { return Member(channel, "demo"); }, kAnswerMs)) << channel << " never joined";
    if (connects200) {
      EXPECT_TRUE(PollUntil([&] { return Member("200", "demo"); }, kAnswerMs)) << "200 never joined";
    }
    if (c.answer == Answer::wrong) {
      EXPECT_TRUE(PollUntil([&] { return Passwords() != refusedBefore; }, kAnswerMs))
          << "the relay never saw the wrong password: " << Passwords();
    }
    auto main = WaitForWindow(program.pid(), kMainW, kMainH);
    ASSERT_TRUE(main) << "no main window";
    WaitSettled(*main);
    if (!connects200) {
      EXPECT_FALSE(Member("200", "demo"));
      EXPECT_TRUE(ScreenShot(*main, ShotPath(std::string("order-") + (c.passwordAfter ? "after" : "first") + "-" +
                                             (c.answer == Answer::wrong ? "wrong" : "unanswered"))));
    }

    if (c.then == OrderCase::pick200) {
      // The password's tile is off; its picker offers Field Team first.
      PickFirstOffered(program, *main, c.passwordAfter ? 2 : 1);
      auto again = WaitForWindow(program.pid(), kNoticeW, kNoticeH);
      ASSERT_TRUE(again) << "the picker did not offer the cancelled channel";
      WaitSettled(*again);
      Reply(*again, Answer::right);
      EXPECT_TRUE(PollUntil([&] { return Member("200", "demo"); }, kAnswerMs)) << "200 never joined from the picker";
    } else if (c.then == OrderCase::switch300) {
      // Switched off, Secure Ops goes back to the picker (first, before
      // No. 5) and connects from there.
      Click(*main, kSwitchX + 1 * kTilePitch, kSwitchY);
      EXPECT_TRUE(PollUntil([&] { return !Member("300", "demo"); }, kAnswerMs)) << "300 was not left";
      PickFirstOffered(program, *main, 1);
      EXPECT_TRUE(PollUntil([&] { return Member("300", "demo"); }, kAnswerMs)) << "300 never joined from the picker";
    }

    Click(*main, kLogoutX, kLogoutY);
    EXPECT_TRUE(WaitWindowGone(program.pid(), kMainW, kMainH)) << "the main window stayed";
    for (const char* channel : {"100", "200", "300", "400"})
      EXPECT_TRUE(PollUntil([&] { return !Member(channel, "demo"); }, kAnswerMs)) << channel << " was not left";
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace corvala::main_road
