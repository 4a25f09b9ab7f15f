// The month calendar: the selection set and read, the arrows turning the
// month without telling the parent, a click on a day telling MCN_SELCHANGE
// and MCN_SELECT with that day (a day of the next month included).
#include <filesystem>

#include "platform/ui/controls/month_calendar.h"
#include "platform/ui/controls/tests/control_test.h"
#include "platform/ui/display.h"

namespace platform::ui::testing {
namespace {

SYSTEMTIME Day(int y, int m, int d) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(y), t.wMonth = static_cast<WORD>(m), t.wDay = static_cast<WORD>(d);
  return t;
}

class MonthCalendarTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    cal_ = make(MONTHCAL_CLASSA, "", WS_TABSTOP | MCS_NOTODAY | MCS_NOTODAYCIRCLE, 0, 0, 133, 143, 1032);
    ASSERT_NE(cal_, nullptr);
    on_notify_ = [this](NMHDR* h) -> LRESULT {
      if (h->code == MCN_SELECT || h->code == MCN_SELCHANGE)
        picked_.push_back(reinterpret_cast<NMSELCHANGE*>(h)->stSelStart);
      return 0;
    };
  }
  SYSTEMTIME Selection() {
    SYSTEMTIME t{};
    EXPECT_TRUE(SendMessageA(cal_, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&t)));
    return t;
  }
  // The centre of a day cell at 133 x 143: an 18-pixel header, then seven
  // rows of 17 (weekdays, six weeks) of columns 19 wide.
  void ClickCell(int row, int col) { click(cal_, col * 19 + 9, 18 + (row + 1) * 17 + 8); }
  std::vector<UINT> Codes() {
    std::vector<UINT> out;
    for (const auto& n : notes_)
      if (n.msg == WM_NOTIFY) out.push_back(n.code);
    return out;
  }

  HWND cal_ = nullptr;
  std::vector<SYSTEMTIME> picked_;
};

TEST_F(MonthCalendarTest, SelectionTakesValidDaysOnly) {
  const SYSTEMTIME leap = Day(2016, 2, 29);
  ASSERT_TRUE(SendMessageA(cal_, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&leap)));
  SYSTEMTIME got = Selection();
  EXPECT_EQ(got.wYear, 2016);
  EXPECT_EQ(got.wMonth, 2);
  EXPECT_EQ(got.wDay, 29);
  EXPECT_EQ(got.wDayOfWeek, 1);  // a Monday
  for (const SYSTEMTIME bad : {Day(2015, 2, 29), Day(2016, 13, 1), Day(2016, 4, 31), Day(2016, 1, 0)}) {
    EXPECT_FALSE(SendMessageA(cal_, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&bad)));
    EXPECT_EQ(Selection().wDay, 29) << "a refused day keeps the selection";
  }
  EXPECT_TRUE(Codes().empty()) << "setting the selection tells nobody";
}

TEST_F(MonthCalendarTest, ArrowsTurnTheMonthSilentlyAndADayClickPicks) {
  const SYSTEMTIME leap = Day(2016, 2, 29);
  SendMessageA(cal_, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&leap));
  click(cal_, 125, 8);  // next month: March 2016
  click(cal_, 125, 8);  // April
  click(cal_, 8, 8);    // back to March
  EXPECT_TRUE(Codes().empty()) << "turning months picks nothing";
  EXPECT_EQ(Selection().wDay, 29);
  // March 2016 starts on a Tuesday: the first row reads 28 Feb ... 5 Mar.
  ClickCell(0, 3);
  EXPECT_EQ(Codes(), (std::vector<UINT>{MCN_SELCHANGE, MCN_SELECT}));
  ASSERT_EQ(picked_.size(), 2u);
  EXPECT_EQ(picked_[1].wYear, 2016);
  EXPECT_EQ(picked_[1].wMonth, 3);
  EXPECT_EQ(picked_[1].wDay, 2);
  // A greyed day of the month before is a day like any other.
  ClickCell(0, 0);
  EXPECT_EQ(Selection().wMonth, 2);
  EXPECT_EQ(Selection().wDay, 28);
  // A click on the weekday row picks nothing.
  notes_.clear();
  click(cal_, 30, 26);
  EXPECT_TRUE(Codes().empty());
}

TEST_F(MonthCalendarTest, YearTurnsAtDecemberAndJanuary) {
  const SYSTEMTIME eve = Day(2026, 12, 31);
  SendMessageA(cal_, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&eve));
  click(cal_, 125, 8);  // January 2027 starts on a Friday
  ClickCell(0, 5);
  EXPECT_EQ(Selection().wYear, 2027);
  EXPECT_EQ(Selection().wMonth, 1);
  EXPECT_EQ(Selection().wDay, 1);
  click(cal_, 8, 8);
  click(cal_, 8, 8);  // November 2026 starts on a Sunday
  ClickCell(0, 0);
  EXPECT_EQ(Selection().wYear, 2026);
  EXPECT_EQ(Selection().wMonth, 11);
  EXPECT_EQ(Selection().wDay, 1);
  pump();
  const std::string path = (std::filesystem::current_path() / "month_calendar.png").string();
  EXPECT_TRUE(write_window_png(cal_, path));
}

TEST(DayOfWeek, KnownDays) {
  EXPECT_EQ(day_of_week(2016, 2, 29), 1);
  EXPECT_EQ(day_of_week(2000, 1, 1), 6);
  EXPECT_EQ(day_of_week(2026, 12, 13), 0);
  EXPECT_EQ(day_of_week(2100, 3, 1), 1);
}

}  // namespace
}  // namespace platform::ui::testing
