// The chat page's log and its scroll bar through the real program on an X
// display, with both stand-ins, driven with xdotool: with a log of some
// fifty lines the bar's thumb is as long as the page is of the log and
// stands where the log is scrolled to (its end, its middle, its top); a
// drag of the thumb scrolls the text; after MEMBERS and back to CHAT the bar
// is there again. Screenshots go to the build tree (chat_scroll/*.png).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/main/tests/main_road_fixture.h"

namespace corvala::main_road {
namespace {

constexpr int kMembersTabX = 291;
// The chat log in the PTT window: its text area (left of its bar) and its
// bar, whose arrow buttons are 17 pixels long at both ends of the track.
constexpr int kLogL = 1, kLogT = 308, kLogR = 332, kLogB = 463;
constexpr int kBarX = 340;  // the bar's middle line
constexpr int kArrow = 17;
constexpr int kTrackT = kLogT + kArrow, kTrackB = kLogB - kArrow;
constexpr int kTrack = kTrackB - kTrackT;
constexpr std::uint32_t kTrackColour = 0xE8E8E8u;
// The log shows 7 lines: 145 pixels of text (its 155 less the 10 above the
// first line) at 20 pixels a line.
constexpr int kPage = 7;
// Every log entry is two lines: the date, time and name, then the message.
constexpr int kMessages = 25;

struct Thumb {
  int start = 0, size = 0;  // in the PTT window; size 0: none
  bool arrows = false;      // dark arrow points in both buttons
};

// The bar as the screen shows it, read down its middle line.
Thumb ReadBar(const XWindow& ptt) {
  const std::vector<std::uint32_t> col = ScreenPixels(ptt, kBarX - 4, kLogT, 9, kLogB - kLogT);
  Thumb t;
  if (col.empty()) return t;
  auto at = [&](int y, int dx) { return col[static_cast<std::size_t>(y - kLogT) * 9 + 4 + dx] & 0xFFFFFFu; };
  auto dark = [](std::uint32_t p) { return ((p >> 16) & 0xFF) < 80 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80; };
  bool up = false, down = false;
  for (int y = kLogT; y < kTrackT; ++y)
    for (int dx = -4; dx <= 4; ++dx) up = up || dark(at(y, dx));
  for (int y = kTrackB; y < kLogB; ++y)
    for (int dx = -4; dx <= 4; ++dx) down = down || dark(at(y, dx));
  t.arrows = up && down;
  int first = -1, last = -1;
  for (int y = kTrackT; y < kTrackB; ++y)
    if (at(y, 0) != kTrackColour) {
      if (first < 0) first = y;
      last = y;
    }
  if (first >= 0) t.start = first, t.size = last - first + 1;
  return t;
}

std::string Describe(const Thumb& t) {
  return "thumb at " + std::to_string(t.start) + ", " + std::to_string(t.size) + " long, arrows " +
         (t.arrows ? "shown" : "missing") + " (track " + std::to_string(kTrackT) + " to " + std::to_string(kTrackB) + ")";
}

// Where the thumb of a bar with `lines` lines, kPage of them shown, first
// shown line `pos`, stands: as long as the page is of the lines (at least
// 8), from the track's start to its end as pos goes from 0 to the last.
Thumb Expected(int lines, int pos) {
  Thumb t;
  t.size = std::max(8, (kTrack * kPage + lines / 2) / lines);
  const int span = lines - kPage;
  t.start = kTrackT + ((kTrack - t.size) * pos + span / 2) / span;
  t.arrows = true;
  return t;
}

bool Near(const Thumb& seen, const Thumb& want) {
  return seen.arrows && std::abs(seen.start - want.start) <= 1 && std::abs(seen.size - want.size) <= 1;
}

class ChatLogScroll : public MainRoad {
 protected:
  void SetUp() override {
    StartStandIns({MAIN_ROAD_RELAY, MAIN_ROAD_DISCOVERY, std::string(MAIN_ROAD_OUT) + "/work", 600});
  }
  static std::string Shot(const std::string& name) {
    std::filesystem::create_directories(MAIN_ROAD_OUT);
    return ShotPath(name);
  }
  // Waits until the bar shows `want`; says what it shows when it does not.
  static void ExpectBar(const XWindow& ptt, const Thumb& want, const std::string& where) {
    Thumb seen;
    const bool ok = PollUntil([&] { return Near(seen = ReadBar(ptt), want); }, 10000);
    EXPECT_TRUE(ok) << where << ": " << Describe(seen) << ", want " << Describe(want);
  }
  // The log's text as the screen shows it.
  static std::vector<std::uint32_t> LogText(const XWindow& ptt) {
    WaitSettled(ptt, 2000);
    return ScreenPixels(ptt, kLogL, kLogT, kLogR - kLogL, kLogB - kLogT);
  }
};

TEST_F(ChatLogScroll, TheBarShowsWhereTheLogIsItsThumbScrollsItAndItComesBackWithThePage) {
  const UserFolders user = User("demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  XWindow main = LogIn(program, "demo", {0}, {"100"});
  ASSERT_FALSE(main.id.empty());
  auto ptt = OpenPttWindow(program, main);
  ASSERT_TRUE(ptt);
  Click(*ptt, kChatTabX, kTabY);
  for (int i = 1; i <= kMessages; ++i) ASSERT_EQ(relay_->Control("say 100 line " + std::to_string(i)), "ok say 1");
  ASSERT_TRUE(PollUntil(
      [&] { return CountRows(user.database(), "SELECT _id FROM chat WHERE channelId = '100' AND isSender = 0") == kMessages; },
      kAnswerMs));
  // The log holds every row of today's chat of the channel (the messages and
  // the user's own join note), two lines each.
  const int lines = 2 * CountRows(user.database(), "SELECT _id FROM chat WHERE channelId = '100'");
  ASSERT_GE(lines, 2 * kMessages);
  const int last = lines - kPage;

  // At the end, where the last line came.
  ExpectBar(*ptt, Expected(lines, last), "at the log's end");
  EXPECT_TRUE(ScreenShot(*ptt, Shot("chat-log-bar-end")));
  const std::vector<std::uint32_t> end_text = LogText(*ptt);

  // Eight notches of the wheel up: 24 lines up, the middle of the log.
  for (int i = 0; i < 8; ++i) Wheel(*ptt, 150, 380, false);
  ExpectBar(*ptt, Expected(lines, last - 24), "24 lines up");
  EXPECT_TRUE(ScreenShot(*ptt, Shot("chat-log-bar-middle")));

  // The thumb dragged to the top: the log shows its first lines, as the
  // wheel would (which then has nowhere further up to go).
  Thumb middle = ReadBar(*ptt);
  const int grip = middle.start + middle.size / 2;
  Drag(*ptt, kBarX, grip, 0, kLogT - grip);
  ExpectBar(*ptt, Expected(lines, 0), "dragged to the top");
  EXPECT_TRUE(ScreenShot(*ptt, Shot("chat-log-bar-top")));
  const std::vector<std::uint32_t> top_text = LogText(*ptt);
  EXPECT_NE(top_text, end_text);
  for (int i = 0; i < 3; ++i) Wheel(*ptt, 150, 380, false);
  EXPECT_EQ(LogText(*ptt), top_text) << "the drag did not scroll the log to its top";

  // Dragged back down to the end: the log shows its last lines again.
  const Thumb top = ReadBar(*ptt);
  Drag(*ptt, kBarX, top.start + top.size / 2, 0, kLogB - (top.start + top.size / 2));
  ExpectBar(*ptt, Expected(lines, last), "dragged to the end");
  EXPECT_EQ(LogText(*ptt), end_text) << "the drag did not scroll the log to its end";

  // Scrolled half way, then MEMBERS and CHAT again: the log is where it was
  // left, and so is its bar.
  for (int i = 0; i < 8; ++i) Wheel(*ptt, 150, 380, false);
  ExpectBar(*ptt, Expected(lines, last - 24), "24 lines up again");
  Click(*ptt, kMembersTabX, kTabY);
  EXPECT_TRUE(PollUntil([&] { return !ReadBar(*ptt).arrows; }, 10000)) << "MEMBERS did not come";
  Click(*ptt, kChatTabX, kTabY);
  ExpectBar(*ptt, Expected(lines, last - 24), "after MEMBERS then CHAT");
  EXPECT_TRUE(ScreenShot(*ptt, Shot("chat-log-bar-after-members")));

  // A message more: the log grows by its two lines and shows its end, where
  // the new line was put; the thumb follows.
  ASSERT_EQ(relay_->Control("say 100 one more"), "ok say 1");
  ExpectBar(*ptt, Expected(lines + 2, lines + 2 - kPage), "after one more message");
  EXPECT_TRUE(ScreenShot(*ptt, Shot("chat-log-bar-one-more")));
}

}  // namespace
}  // namespace corvala::main_road
