// The tabs' decisions without a window: row texts, day steps, the members'
// order and the chat limit.
#include <gtest/gtest.h>

#include "app/ptt/tabs/chat_input.h"
#include "app/ptt/tabs/member_entries.h"
#include "app/ptt/tabs/record_row_text.h"
#include "app/ptt/tabs/shown_day.h"

namespace {

// Checks the rules behind the tabs' texts and numbers with plain values, mostly as tables of input
// and expected result. They cover clip lengths, positions and times, badge and scroll limits, day
// steps, the members' order, and chat text counted and cut by characters. Small builders make
// dates, members and long strings, or turn entries into texts that can be compared in one go.
// Table checks print the input on failure, so a broken row can be found without a debugger.
TEST(RecordRowText, DurationIsMinutesAndSecondsWithoutHours) {
  const struct {
    const char* play;
    const char* want;
  } cases[] = {{"0", "00:00"},    {"7", "00:07"},     {"75", "01:15"},      {"3600", "60:00"},
               {"6001", "100:01"}, {"", "00:00"},      {"abc", "00:00"},     {"-5", "00:00"},
               // A length with a fraction is rounded to the second, never cut.
               {"0.4", "00:00"},   {"0.5", "00:01"},   {"2.9", "00:03"},     {"59.5", "01:00"},
               {"3599.6", "60:00"}, {"-0.6", "00:00"}, {"nan", "00:00"}};
  // Minutes are never turned into hours: 6001 seconds are 100 minutes and 1 second. Rounding comes
  // before the split, so 59.5 becomes 60 and reads 01:00. Empty, unreadable, negative and nan
  // lengths all read 00:00.
  for (const auto& c : cases) EXPECT_STREQ(DurationText(c.play).GetString(), c.want) << c.play;
}

// The fraction of a degree times 60 gives minutes, and the rest times 60 gives seconds, cut to two
// decimals and not rounded: 0.977969 gives 58.67814 minutes, and 0.67814 gives 40.6884 seconds,
// shown as 40.68. Zero counts as north and east, and an empty location gives an empty text. The
// literals are split after \xB0 because a hex escape would take the following digits as its own.
TEST(RecordRowText, PositionInDegreesMinutesSecondsWithUtf8DegreeSign) {
  const struct {
    const char* location;
    const char* want;
  } cases[] = {
      {"37.566535|126.977969", "37\xC2\xB0" "33'59.52\"N 126\xC2\xB0" "58'40.68\"E"},
      {"0|0", "0\xC2\xB0" "0'0.00\"N 0\xC2\xB0" "0'0.00\"E"},
      // Southern and western positions keep their hemisphere, not a sign.
      {"-33.5|-70.25", "33\xC2\xB0" "30'0.00\"S 70\xC2\xB0" "15'0.00\"W"},
      {"", ""},
      // No bar: the longitude is empty and reads 0.
      {"12.5", "12\xC2\xB0" "30'0.00\"N 0\xC2\xB0" "0'0.00\"E"},
  };
  for (const auto& c : cases) EXPECT_STREQ(PositionText(c.location).GetString(), c.want) << c.location;
}

TEST(RecordRowText, ClipTimeAndHourGroup) {
  const ClipTime t = ParseClipTime("2026-03-01 23:05:09");
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 1);
  EXPECT_STREQ(ClipTimeText(t).GetString(), "23:05:09");
  // A group spans four hours, so its number is hour / 4 + 1: 11 gives 3, 12 gives 4 and 23 gives
  // 6.
  const struct {
    int hour;
    int group;  // 0: none
  } cases[] = {{0, 1}, {3, 1}, {4, 2}, {11, 3}, {12, 4}, {19, 5}, {20, 6}, {23, 6}, {24, 0}, {-1, 0}};
  // Hours outside 0 to 23 have no group, and value_or turns that into the table's 0.
  for (const auto& c : cases) EXPECT_EQ(HourGroup(c.hour).value_or(0), c.group) << c.hour;
}

TEST(RecordRowText, BadgeAndScrollRange) {
  EXPECT_STREQ(BadgeText(0).GetString(), "");
  EXPECT_STREQ(BadgeText(1).GetString(), "1");
  EXPECT_STREQ(BadgeText(99).GetString(), "99");
  EXPECT_STREQ(BadgeText(100).GetString(), "99+");
  EXPECT_STREQ(BadgeText(150).GetString(), "99+");
  // The highest position is the number of rows less three, but not below 0: 5 rows give 2, 2 rows
  // give 0. A position is held between 0 and that, so with 5 rows 9 becomes 2 and -1 becomes 0.
  const struct {
    int rows, position, max, held;
  } cases[] = {{0, 0, 0, 0}, {2, 1, 0, 0}, {3, 1, 0, 0}, {5, 2, 2, 2}, {5, 9, 2, 2}, {5, -1, 2, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(MaxScrollPosition(c.rows), c.max) << c.rows;
    EXPECT_EQ(ClampScrollPosition(c.position, c.rows), c.held) << c.rows << " " << c.position;
  }
}

// Sets the date only. Weekday and time of day stay 0, so the results must not depend on them.
SYSTEMTIME Day(int y, int m, int d) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(y), t.wMonth = static_cast<WORD>(m), t.wDay = static_cast<WORD>(d);
  return t;
}

// 2100 can be divided by 100 but not by 400 and has no 29 February, while 2000 can be divided by
// 400 and has one; a plain rule of every fourth year would fail the 2100 row.
TEST(ShownDay, StepsAcrossMonthEndsLeapDaysAndYearEnd) {
  const struct {
    SYSTEMTIME from;
    int step;
    const char* want;
  } cases[] = {
      {Day(2016, 3, 1), -1, "2016-02-29"}, {Day(2100, 3, 1), -1, "2100-02-28"},
      {Day(2000, 3, 1), -1, "2000-02-29"}, {Day(2016, 2, 28), 1, "2016-02-29"},
      {Day(2016, 2, 29), 1, "2016-03-01"}, {Day(2015, 2, 28), 1, "2015-03-01"},
      {Day(2026, 12, 31), 1, "2027-01-01"}, {Day(2027, 1, 1), -1, "2026-12-31"},
      {Day(2026, 4, 30), 1, "2026-05-01"},  {Day(2026, 5, 1), -1, "2026-04-30"},
      {Day(2026, 7, 31), 1, "2026-08-01"},  {Day(2026, 6, 15), 1, "2026-06-16"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(DayText(StepDay(c.from, c.step)).GetString(), c.want) << DayText(c.from).GetString() << c.step;
  }
  // The key is the day at midnight with month and day padded to two digits, the form in which the
  // tests select a day's rows.
  EXPECT_STREQ(DayKey(Day(2026, 3, 9)).GetString(), "2026-03-09 00:00:00");
}

// Status 1, the default, is the one that counts as online.
ChannelUserInfo Member(const char* id, const char* name, int status = 1) {
  ChannelUserInfo m;
  m.userId = id, m.userName = name, m.status = status;
  return m;
}

// Keeps the order of the entries, so one comparison checks both the sorting and the "name(id)"
// form.
std::vector<std::string> Texts(const std::vector<MemberEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.text.GetString());
  return out;
}

// Case is ignored when names are compared, and a name that is the start of another comes first:
// "al" before "ALEX", "kim" before "Kim2".
TEST(MemberEntries, CaseInsensitiveStableOrderWithoutTheUser) {
  const struct {
    std::vector<ChannelUserInfo> members;
    std::vector<std::string> want;
  } cases[] = {
      {{Member("1", "kim"), Member("2", "Kim2"), Member("3", "ALEX"), Member("4", "al")},
       {"al(4)", "ALEX(3)", "kim(1)", "Kim2(2)"}},
      // Equal names keep their order; the user's own record is left out.
      {{Member("b", "Lee"), Member("me", "Dana"), Member("a", "LEE"), Member("c", "lee")},
       {"Lee(b)", "LEE(a)", "lee(c)"}},
      // UTF-8 (Hangul) names come before ASCII ones, as in the byte order.
      {{Member("1", "zed"), Member("2", "\xEA\xB9\x80\xEC\xB2\xA0\xEC\x88\x98"), Member("3", "Amy")},
       {"\xEA\xB9\x80\xEC\xB2\xA0\xEC\x88\x98(2)", "Amy(3)", "zed(1)"}},
      {{}, {}},
  };
  // The user is left out by id, not by name: "me" is the id of the record named Dana.
  for (const auto& c : cases) EXPECT_EQ(Texts(MemberEntries(c.members, "me")), c.want);
}

TEST(MemberEntries, OnlineFlagAndCountText) {
  // Status 2 is as much offline as 0: only the first of the three has the flag, though all three
  // are listed.
  const auto entries = MemberEntries({Member("1", "a", 1), Member("2", "b", 0), Member("3", "c", 2)}, "me");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0].online);
  EXPECT_FALSE(entries[1].online);
  EXPECT_FALSE(entries[2].online);
  // The first number is a count, the second a text that is shown as given.
  EXPECT_STREQ(MemberCountText(4, "12").GetString(), "[ 4 / 12 ]");
}

std::string Repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// The mixed text has 1 + 3 + 4 = 8 bytes but counts as 3. Bytes that form no whole character count
// one each, so damaged text still has a definite length.
TEST(ChatInput, CountsCharactersNotBytes) {
  const std::string hangul = "\xED\x95\x9C";      // one syllable, 3 bytes
  const std::string emoji = "\xF0\x9F\x93\xBB";   // U+1F4FB, 4 bytes
  const struct {
    std::string text;
    std::size_t count;
  } cases[] = {
      {"", 0},
      {Repeat("a", 300), 300},
      {Repeat(hangul, 300), 300},
      {Repeat(emoji, 301), 301},
      {"a" + hangul + emoji, 3},
      {"\xFF\xFE", 2},        // stray bytes count one each
      {"\xED\x95", 2},        // a sequence cut short
  };
  for (const auto& c : cases) EXPECT_EQ(ChatCharCount(c.text), c.count) << c.text;
}

// The second text has 299 letters, one syllable and a "b", so character 300 is the syllable: it
// stays whole, though it ends at byte 302, and the "b" goes. Text below the limit comes back
// unchanged.
TEST(ChatInput, CutsAtTheLimitNeverInsideACharacter) {
  const std::string emoji = "\xF0\x9F\x93\xBB";
  EXPECT_EQ(CutToChars(Repeat(emoji, 301), kChatLimit), Repeat(emoji, 300));
  EXPECT_EQ(CutToChars(Repeat("a", 299) + "\xED\x95\x9C" + "b", kChatLimit), Repeat("a", 299) + "\xED\x95\x9C");
  EXPECT_EQ(CutToChars("short", kChatLimit), "short");
}

// White space goes at both ends but stays between words. Permission needs both flags to be exactly
// "true", so "TRUE" is a refusal.
TEST(ChatInput, TrimAndPermission) {
  EXPECT_EQ(TrimChatText(" \r\n\t \n"), "");
  EXPECT_EQ(TrimChatText("ok\r\n"), "ok");
  EXPECT_EQ(TrimChatText("  two words \n"), "two words");
  EXPECT_TRUE(TextChatAllowed("true", "true"));
  EXPECT_FALSE(TextChatAllowed("true", "false"));
  EXPECT_FALSE(TextChatAllowed("TRUE", "true"));
  EXPECT_FALSE(TextChatAllowed("false", "true"));
}

}  // namespace
