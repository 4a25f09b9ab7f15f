// What the dispatcher sees stays drawn: through the real program on an X
// display, with both stand-ins, channel 100's PTT window after a received
// burst and after an own talk shows what it showed before (the badges and
// the countdown aside) and what it shows once opened afresh; the CLIPS
// page with more clips than fit, wheeled to its end and back, shows the
// rows it showed. Screenshots of each step go to the build tree
// (main_road/paint-*.png). Skipped without a display, xdotool or ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "app/main/tests/main_road_fixture.h"

namespace corvala::main_road {
namespace {

// The PTT window's parts (window coordinates).
struct Area {
  int left, top, right, bottom;
};
constexpr Area kTopCard{0, 0, kPttW, 239};      // above the tab buttons
constexpr Area kPage{1, 269, kPttW - 1, kPttH - 1};
// What a talk changes by design: the new-clip and new-chat badges, the
// member count and the countdown beside the channel number.
constexpr Area kRecordBadge{226, 141, 250, 158};
constexpr Area kChatBadge{304, 141, 328, 158};
constexpr Area kCounts{260, 51, 300, 91};
// The chat box, whose caret blinks while it has the keys (the CHAT page's
// box has them whenever the page shows).
constexpr Area kChatBox{19, 479, 254, 512};
constexpr int kPushX = 175, kPushY = 202;      // PUSH TO TALK
constexpr int kListX = 175, kListY = 400;      // over the clip list
constexpr int kEmptyX = 500, kEmptyY = 30;     // the main window's top band, nothing on it
constexpr Area kArrowButton{205, 116, 243, 148};  // the first tile's PTT-window arrow, main window

bool Inside(const Area& a, int x, int y) { return x >= a.left && x < a.right && y >= a.top && y < a.bottom; }

// Where two pictures of one area of a window differ, outside `skip`:
// "" when nowhere, else the count of pixels and their bounds.
std::string Difference(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& after,
                       const Area& area, const std::vector<Area>& skip = {}) {
  const int w = area.right - area.left, h = area.bottom - area.top;
  if (before.size() != static_cast<std::size_t>(w) * h || after.size() != before.size())
    return "a picture could not be taken";
  int count = 0, l = INT_MAX, t = INT_MAX, r = -1, b = -1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      if (before[i] == after[i]) continue;
      const int wx = area.left + x, wy = area.top + y;
      if (std::any_of(skip.begin(), skip.end(), [&](const Area& s) { return Inside(s, wx, wy); })) continue;
      ++count;
      l = std::min(l, wx), t = std::min(t, wy), r = std::max(r, wx + 1), b = std::max(b, wy + 1);
    }
  }
  if (count == 0) return "";
  return std::to_string(count) + " pixels differ in (" + std::to_string(l) + "," + std::to_string(t) + ")-(" +
         std::to_string(r) + "," + std::to_string(b) + ")";
}

std::vector<std::uint32_t> Picture(const XWindow& w, const Area& a) {
  return ScreenPixels(w, a.left, a.top, a.right - a.left, a.bottom - a.top);
}

class WindowPaint : public MainRoad {
 protected:
  // Logs the demo user in with channel 100 alone and opens its PTT window.
  XWindow OpenPtt(ProgramProcess& program) {
    main_ = LogIn(program, "demo", {0}, {"100"});
    EXPECT_FALSE(main_.id.empty());
    if (main_.id.empty()) return {};
    auto ptt = OpenPttWindow(program, main_);
    return ptt ? *ptt : XWindow{};
  }

  // Closes the PTT window with its exit button and opens it again: it
  // paints itself whole, the picture every earlier one is held to.
  XWindow Reopened(ProgramProcess& program, const XWindow& ptt) {
    Click(ptt, kPttExitX, kPttExitY);
    EXPECT_TRUE(WaitWindowGone(program.pid(), kPttW, kPttH)) << "the PTT window did not close";
    auto again = OpenPttWindow(program, main_);
    return again ? *again : XWindow{};
  }

  // The scripted talker talks `seconds` on channel 100 and lets go; back
  // once the program has handled the release too (the burst's clip is
  // filed then): it tells the release once the talk's end is decoded,
  // which may be a little after the relay freed the floor.
  void ReceiveBurst(const UserFolders& user, int seconds) {
    const std::string clips = "SELECT _id FROM ptt WHERE channelId = '100'";
    const int before = std::max(CountRows(user.database(), clips), 0);  // -1: no database yet
    ASSERT_EQ(relay_->Control("talk " + std::to_string(seconds)), "ok talk");
    EXPECT_TRUE(PollUntil([&] { return Holder("100") == "holder talker2"; }, kAnswerMs)) << "the talker never talked";
    EXPECT_TRUE(PollUntil([&] { return FloorFree("100"); }, kAnswerMs)) << "the talker never let go";
    EXPECT_TRUE(PollUntil([&] { return CountRows(user.database(), clips) == before + 1; }, kAnswerMs))
        << "the program did not file the burst";
  }

  static constexpr int kPttExitX = 327, kPttExitY = 21;
  XWindow main_;
};

// After a received burst and after an own talk the window shows what it
// showed before, apart from the badges and counts a talk changes, and
// what it shows when opened afresh, everywhere.
TEST_F(WindowPaint, ThePttWindowAfterATalkShowsWhatItShowedBefore) {
  const UserFolders user = User("demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  XWindow ptt = OpenPtt(program);
  ASSERT_FALSE(ptt.id.empty()) << program.Log();
  const std::vector<Area> by_design{kRecordBadge, kChatBadge, kCounts};

  struct Talk {
    const char* name;
    std::function<void()> run;
  } const talks[] = {
      {"received-burst", [&] { ReceiveBurst(user, 3); }},
      {"own-talk",
       [&] {
         Press(ptt, kPushX, kPushY, 1500);
         EXPECT_TRUE(PollUntil([&] { return Reported("100", "lock") >= 1; }, kAnswerMs)) << "no lock went out";
         EXPECT_TRUE(PollUntil([&] { return FloorFree("100") && Reported("100", "unlock") >= 1; }, kAnswerMs))
             << "the floor was not given back";
       }},
  };
  for (const Talk& talk : talks) {
    SCOPED_TRACE(talk.name);
    const std::vector<std::uint32_t> before = Picture(ptt, kTopCard);
    EXPECT_TRUE(ScreenShot(ptt, ShotPath(std::string("paint-") + talk.name + "-before")));
    talk.run();
    WaitSettled(ptt, 8000);
    const std::vector<std::uint32_t> after_top = Picture(ptt, kTopCard);
    const std::vector<std::uint32_t> after_page = Picture(ptt, kPage);
    EXPECT_TRUE(ScreenShot(ptt, ShotPath(std::string("paint-") + talk.name + "-after")));
    EXPECT_EQ(Difference(before, after_top, kTopCard, by_design), "")
        << "the PTT window's top card after the " << talk.name << " differs from before";

    // Opened afresh, the window draws the countdown's text over itself once
    // (a shade darker), so the counts are left out here too.
    ptt = Reopened(program, ptt);
    ASSERT_FALSE(ptt.id.empty());
    EXPECT_TRUE(ScreenShot(ptt, ShotPath(std::string("paint-") + talk.name + "-reopened")));
    EXPECT_EQ(Difference(Picture(ptt, kTopCard), after_top, kTopCard, {kCounts}), "")
        << "the top card after the " << talk.name << " differs from the window opened afresh";
    EXPECT_EQ(Difference(Picture(ptt, kPage), after_page, kPage, {kChatBox}), "")
        << "the page after the " << talk.name << " differs from the window opened afresh";
  }
}

// Six clips on the CLIPS page, more than it shows at once: wheeled down to
// the end and back up, the page shows the rows it showed.
TEST_F(WindowPaint, TheClipListWheeledToItsEndAndBackShowsItsRows) {
  const UserFolders user = User("demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  XWindow ptt = OpenPtt(program);
  ASSERT_FALSE(ptt.id.empty()) << program.Log();
  const std::string rows = "SELECT _id FROM ptt WHERE channelId = '100'";
  for (int i = 1; i <= 6; ++i) {
    ReceiveBurst(user, 1);
    EXPECT_EQ(CountRows(user.database(), rows), i) << "clip " << i;
  }
  // The window opens on the CHAT page. A settle alone can look before the
  // program has taken the click at all (two still pictures of the CHAT page
  // on a busy machine), so the CLIPS page is waited for first.
  const std::vector<std::uint32_t> chat_page = Picture(ptt, kPage);
  Click(ptt, kClipsTabX, kTabY);
  ASSERT_TRUE(PollUntil([&] { return Difference(chat_page, Picture(ptt, kPage), kPage) != ""; }, 8000))
      << "the CLIPS page did not come";
  ASSERT_TRUE(WaitSettled(ptt, 8000));
  const std::vector<std::uint32_t> before = Picture(ptt, kPage);
  EXPECT_TRUE(ScreenShot(ptt, ShotPath("paint-clips-before")));
  // The program takes the wheel's notches one by one; on a busy machine it
  // can hold still between two of them for longer than a settle looks, so
  // the page is looked at until it shows what the notches lead to, within
  // a bound.
  auto shows_before = [&] { return Difference(before, Picture(ptt, kPage), kPage).empty(); };
  for (int i = 0; i < 6; ++i) Wheel(ptt, kListX, kListY, true);
  EXPECT_TRUE(PollUntil([&] { return !shows_before(); }, 8000)) << "the wheel did not scroll the clip list";
  WaitSettled(ptt);
  EXPECT_TRUE(ScreenShot(ptt, ShotPath("paint-clips-wheeled-down")));
  // The window loses the activation to a click on the board: the list
  // stays at the clips the user wheeled to.
  const std::vector<std::uint32_t> down = Picture(ptt, kPage);
  const std::vector<std::uint32_t> arrow = Picture(main_, kArrowButton);
  Click(main_, kEmptyX, kEmptyY);
  // The board is active again once its arrow shows the focus face the
  // click that opened the PTT window gave it.
  EXPECT_TRUE(PollUntil([&] { return Difference(arrow, Picture(main_, kArrowButton), kArrowButton) != ""; }, kAnswerMs))
      << "the board did not become active";
  WaitSettled(ptt);
  EXPECT_EQ(Difference(down, Picture(ptt, kPage), kPage), "")
      << "the clip list moved when the PTT window lost the activation";
  EXPECT_TRUE(ScreenShot(ptt, ShotPath("paint-clips-after-board-click")));
  for (int i = 0; i < 6; ++i) Wheel(ptt, kListX, kListY, false);
  PollUntil(shows_before, 8000);
  EXPECT_TRUE(ScreenShot(ptt, ShotPath("paint-clips-wheeled-back")));
  EXPECT_EQ(Difference(before, Picture(ptt, kPage), kPage), "")
      << "the clip list wheeled back differs from before";
}

// Channel 100's PTT window opened with the tile's arrow and closed with its
// exit button twenty times leaves the screen each time and is not shown
// again behind the program's back, and the main window under it shows what
// it showed before.
TEST_F(WindowPaint, ThePttWindowOpenedAndClosedTwentyTimesLeavesTheScreenEachTime) {
  const UserFolders user = User("demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  main_ = LogIn(program, "demo", {0}, {"100"});
  ASSERT_FALSE(main_.id.empty()) << program.Log();
  ASSERT_TRUE(WaitSettled(main_, 8000));
  const Area whole_main{0, 0, kMainW, kMainH};
  const std::vector<std::uint32_t> before = Picture(main_, whole_main);
  const std::vector<std::uint32_t> arrow_before = Picture(main_, kArrowButton);
  EXPECT_TRUE(ScreenShot(main_, ShotPath("paint-main-before-ptt-opened")));
  MapWatch watch;
  ASSERT_TRUE(watch.ok());
  constexpr int kTimes = 20;
  auto ptt_changes = [&] {
    std::vector<MapWatch::Change> found;
    for (const MapWatch::Change& c : watch.Changes())
      if (c.w == kPttW && c.h == kPttH && (c.pid == -1 || c.pid == program.pid())) found.push_back(c);
    return found;
  };
  std::vector<std::uint32_t> after_first;
  for (int i = 0; i < kTimes; ++i) {
    SCOPED_TRACE("opening " + std::to_string(i + 1));
    // Every other time it is closed as soon as it is on the screen, before
    // the server has told it all it exposed.
    auto ptt = OpenPttWindow(program, main_, i % 2 == 0);
    ASSERT_TRUE(ptt);
    Click(*ptt, kPttExitX, kPttExitY);
    ASSERT_TRUE(WaitWindowGone(program.pid(), kPttW, kPttH)) << "the PTT window did not leave the screen";
    if (i == 0) {
      // The arrow shows the focus its click gave it once the main window is
      // active again, which on a busy machine can come after the picture
      // first holds still.
      EXPECT_TRUE(PollUntil([&] { return Difference(arrow_before, Picture(main_, kArrowButton), kArrowButton) != ""; },
                            kAnswerMs))
          << "the arrow never showed its focus face after the PTT window closed";
      WaitSettled(main_, 8000);
      after_first = Picture(main_, whole_main);
    }
  }
  // Every show of the window was followed by its hide, and nothing showed
  // it again after the last one.
  WaitSettled(main_, 8000);
  EXPECT_TRUE(VisibleOfSize(program, kPttW, kPttH).empty()) << "a PTT window came back on the screen";
  const std::vector<MapWatch::Change> changes = ptt_changes();
  int shown = 0, hidden = 0;
  std::string order;
  for (const MapWatch::Change& c : changes) {
    (c.shown ? shown : hidden) += 1;
    order += c.shown ? "S" : "H";
  }
  EXPECT_EQ(shown, kTimes) << "shows and hides of the PTT window, in order: " << order;
  EXPECT_EQ(hidden, kTimes) << "shows and hides of the PTT window, in order: " << order;
  for (std::size_t i = 0; i < changes.size(); ++i)
    EXPECT_EQ(changes[i].shown, i % 2 == 0) << "change " << i << " of " << order;
  EXPECT_TRUE(ScreenShot(main_, ShotPath("paint-main-after-ptt-closed")));
  // The arrow keeps the keyboard focus its click gave it, and shows its
  // focus face once the main window is active again.
  const std::vector<std::uint32_t> after = Picture(main_, whole_main);
  EXPECT_EQ(Difference(before, after, whole_main, {kArrowButton}), "")
      << "the main window after the PTT window closed twenty times differs from before it was opened";
  EXPECT_EQ(Difference(after_first, after, whole_main), "")
      << "the main window after the PTT window closed twenty times differs from after it closed once";
}

}  // namespace
}  // namespace corvala::main_road
