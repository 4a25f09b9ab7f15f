// The date picker run modally: it opens on the given day, a click on a day
// ends it with OK and that day, the month arrows do not end it, Escape
// cancels and keeps the time.
#include <gtest/gtest.h>

#include <functional>

#include "app/ptt/tabs/calender_dlg.h"
#include "app/ptt/tabs/shown_day.h"
#include "app/ptt/tabs/tab_ids.h"
#include "app/skin/tests/skin_test.h"

namespace {

SYSTEMTIME Day(int y, int m, int d) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(y), t.wMonth = static_cast<WORD>(m), t.wDay = static_cast<WORD>(d);
  return t;
}

// Posts the test's input once the dialog stands, as a user's clicks would
// arrive in its modal loop.
class ScriptedCalender : public CCalenderDlg {
 public:
  std::function<void(HWND dialog, HWND calendar)> script;
  SYSTEMTIME shown{};
  int width = 0, height = 0;

 protected:
  BOOL OnInitDialog() override {
    CCalenderDlg::OnInitDialog();
    Calendar().GetCurSel(&shown);
    CRect r;
    GetWindowRect(&r);
    width = r.Width(), height = r.Height();
    if (script) script(m_hWnd, Calendar().m_hWnd);
    return TRUE;
  }
};

void PostClick(HWND w, int x, int y) {
  PostMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  PostMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}
// Day cells of the 133 x 143 calendar (see the control's layout).
void PostCell(HWND cal, int row, int col) { PostClick(cal, col * 19 + 9, 18 + (row + 1) * 17 + 8); }

class CalenderDlgTest : public corvala::skin::testing::SkinTest {};

TEST_F(CalenderDlgTest, OpensOnTheLeapDayAndAClickOnADayPicksIt) {
  ScriptedCalender dlg;
  dlg.time = LocalMidnight(Day(2016, 2, 29));
  dlg.x = 40, dlg.y = 50;
  dlg.script = [](HWND, HWND cal) {
    PostClick(cal, 125, 8);  // to March 2016: the dialog stays
    PostClick(cal, 125, 8);  // April
    PostClick(cal, 8, 8);    // March
    PostCell(cal, 2, 5);     // 18 March 2016 (the grid starts on 28 February)
  };
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.shown.wYear, 2016);
  EXPECT_EQ(dlg.shown.wMonth, 2);
  EXPECT_EQ(dlg.shown.wDay, 29);
  EXPECT_EQ(dlg.width, 133);
  EXPECT_EQ(dlg.height, 143);
  const SYSTEMTIME picked = LocalDateOf(dlg.time);
  EXPECT_EQ(picked.wYear, 2016);
  EXPECT_EQ(picked.wMonth, 3);
  EXPECT_EQ(picked.wDay, 18);
  EXPECT_EQ(dlg.time, LocalMidnight(Day(2016, 3, 18)));
}

TEST_F(CalenderDlgTest, EscapeCancelsAndKeepsTheTime) {
  ScriptedCalender dlg;
  const long long start = LocalMidnight(Day(2026, 12, 31));
  dlg.time = start;
  dlg.script = [](HWND, HWND cal) {
    PostClick(cal, 125, 8);  // January 2027, nothing picked
    PostMessageA(cal, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageA(cal, WM_KEYUP, VK_ESCAPE, 0);
  };
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.time, start);
}

}  // namespace
