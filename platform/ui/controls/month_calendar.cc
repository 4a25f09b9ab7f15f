/*
 * Works out calendar dates and shows them as a month grid in which a day can be picked. The
 * control keeps the picked date apart from the month on show, so the arrows can browse without
 * changing the pick. Painting and clicking both go through cell_rect and cell_date, so a click
 * picks the day drawn under it. A click on a day updates both states, repaints and then notifies
 * the parent, while MCM_SETCURSEL changes them without a notification of its own.
 */
#include "platform/ui/controls/month_calendar.h"

#include <algorithm>
#include <cstdio>

#include "platform/ui/controls/control.h"

namespace platform::ui {

// Returns 0 for Sunday to 6 for Saturday. January and February count toward the year before, so
// that a leap day affects only the dates after it. For 1 March 2024 the sum is 2024 + 506 - 20 + 5
// + 2 + 1 = 2518, and 2518 % 7 = 5, a Friday.
int day_of_week(int year, int month, int day) {
  static const int kOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + kOffsets[(month + 11) % 12] + day) % 7;
}

namespace {

int days_in(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years are leap years only when 400 divides them: 2000 has a 29 February, 1900 does
  // not.
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[(month + 11) % 12];
}

// The month is tested before days_in is called with it, and the years are the range a SYSTEMTIME
// can carry for a file time.
bool valid(const SYSTEMTIME& t) {
  return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= days_in(t.wYear, t.wMonth);
}

SYSTEMTIME date(int year, int month, int day) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(year), t.wMonth = static_cast<WORD>(month), t.wDay = static_cast<WORD>(day);
  t.wDayOfWeek = static_cast<WORD>(day_of_week(year, month, day));
  return t;
}

const char* const kMonths[12] = {"January", "February", "March", "April", "May", "June", "July",
                                 "August", "September", "October", "November", "December"};
const char* const kWeekdays[7] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};

constexpr COLORREF kHeaderFill = RGB(209, 226, 251);
constexpr COLORREF kInk = RGB(30, 40, 60);
constexpr COLORREF kOtherMonth = RGB(160, 165, 175);
constexpr COLORREF kSelected = RGB(41, 98, 200);

class MonthCalendar : public Control {
 public:
  explicit MonthCalendar(HWND hwnd) : Control(hwnd) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    selected_ = date(now.wYear, now.wMonth, now.wDay);
    year_ = now.wYear, month_ = now.wMonth;
  }
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  // The layout over the client area: header band, weekday row, six weeks.
  int header_height() const { return std::max(18, static_cast<int>(client().bottom) / 8); }
  RECT cell_rect(int row, int col) const;
  RECT arrow_rect(bool next) const;
  // The first day shown in the grid (a Sunday, possibly of the month before).
  SYSTEMTIME grid_start() const;
  SYSTEMTIME cell_date(int row, int col) const;
  void turn(int months);
  void click(POINT p);
  void paint(HDC dc);

  SYSTEMTIME selected_{};
  int year_ = 2000, month_ = 1;  // the month shown
};

// Row -1 is the weekday row and rows 0 to 5 are the weeks. In a client area of 133 by 143 the
// header takes 18, leaving cells of 19 by 17, so the first week starts at 18 + 17 = 35. Width lost
// in the division is split between the two sides.
RECT MonthCalendar::cell_rect(int row, int col) const {
  const RECT c = client();
  const int top = header_height();
  const int h = (c.bottom - top) / 7;  // weekday row + 6 weeks
  const int w = c.right / 7;
  const int left = (c.right - w * 7) / 2;
  return RECT{left + col * w, top + (row + 1) * h, left + (col + 1) * w, top + (row + 2) * h};
}

RECT MonthCalendar::arrow_rect(bool next) const {
  const RECT c = client();
  const int h = header_height();
  return next ? RECT{c.right - h, 0, c.right, h} : RECT{0, 0, h, h};
}

SYSTEMTIME MonthCalendar::grid_start() const {
  // The weekday of the 1st is also the number of days to show from the month before. March 2024
  // starts on a Friday, so lead is 5 and the grid starts at 29 - 5 + 1 = 25 February.
  const int lead = day_of_week(year_, month_, 1);
  if (lead == 0) return date(year_, month_, 1);
  const int py = month_ == 1 ? year_ - 1 : year_;
  const int pm = month_ == 1 ? 12 : month_ - 1;
  return date(py, pm, days_in(py, pm) - lead + 1);
}

SYSTEMTIME MonthCalendar::cell_date(int row, int col) const {
  SYSTEMTIME d = grid_start();
  int y = d.wYear, m = d.wMonth, day = d.wDay;
  // Walks day by day from the first cell, at most 5 * 7 + 6 = 41 steps, and carries into the next
  // month and year.
  for (int n = row * 7 + col; n > 0; --n) {
    if (++day > days_in(y, m)) {
      day = 1;
      if (++m > 12) m = 1, ++y;
    }
  }
  return date(y, m, day);
}

void MonthCalendar::turn(int months) {
  // Counts months from 0 so that division gives the year carry. One step back from January makes m
  // -1: the year drops by (11 + 1) / 12 = 1 and the month becomes 12.
  int m = month_ - 1 + months;
  year_ += m >= 0 ? m / 12 : -((11 - m) / 12);
  month_ = ((m % 12) + 12) % 12 + 1;
  InvalidateRect(hwnd(), nullptr, TRUE);
}

void MonthCalendar::click(POINT p) {
  const RECT prev = arrow_rect(false), next = arrow_rect(true);
  if (PtInRect(&prev, p)) return turn(-1);
  if (PtInRect(&next, p)) return turn(1);
  for (int row = 0; row < 6; ++row) {
    for (int col = 0; col < 7; ++col) {
      const RECT r = cell_rect(row, col);
      if (!PtInRect(&r, p)) continue;
      selected_ = cell_date(row, col);
      // Picking a grey day of a neighbouring month also turns the view to that month.
      year_ = selected_.wYear, month_ = selected_.wMonth;
      InvalidateRect(hwnd(), nullptr, TRUE);
      NMSELCHANGE sel{};
      sel.stSelStart = sel.stSelEnd = selected_;
      notify(&sel.nmhdr, MCN_SELCHANGE);
      // The parent may have closed its dialog (and so this control) on the
      // change; the pick is told only while the control lives.
      if (IsWindow(hwnd())) {
        // Filled again from selected_, since the handler of the first notification may have set
        // another date.
        sel.stSelStart = sel.stSelEnd = selected_;
        notify(&sel.nmhdr, MCN_SELECT);
      }
      return;
    }
  }
}

LRESULT MonthCalendar::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case MCM_GETCURSEL: {
      auto* out = reinterpret_cast<SYSTEMTIME*>(lp);
      if (!out) return FALSE;
      *out = selected_;
      return TRUE;
    }
    case MCM_SETCURSEL: {
      const auto* in = reinterpret_cast<const SYSTEMTIME*>(lp);
      if (!in || !valid(*in)) return FALSE;
      // Building the date anew works out the weekday and clears the time fields, so the caller's
      // values for these are not used.
      selected_ = date(in->wYear, in->wMonth, in->wDay);
      year_ = selected_.wYear, month_ = selected_.wMonth;
      InvalidateRect(hwnd(), nullptr, TRUE);
      return TRUE;
    }
    case MCM_GETMINREQRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r) return FALSE;
      *r = RECT{0, 0, 133, 143};
      return TRUE;
    }
    case WM_LBUTTONDOWN:
      // A click takes the focus only if the control is a tab stop; the day is picked either way.
      if (GetFocus() != hwnd() && (style() & WS_TABSTOP)) SetFocus(hwnd());
      click(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      return 0;
    case WM_PAINT: {
      PaintScope ps(hwnd(), wp);
      paint(ps.dc());
      return 0;
    }
    // Reports the background as erased, because paint fills the whole client area itself; erasing
    // first would only add flicker.
    case WM_ERASEBKGND: return 1;
    default: return default_proc(msg, wp, lp);
  }
}

void MonthCalendar::paint(HDC dc) {
  const RECT c = client();
  const int saved = SaveDC(dc);
  select_font(dc);
  SetBkMode(dc, TRANSPARENT);
  fill_solid(dc, c, RGB(255, 255, 255));
  const int h = header_height();
  fill_solid(dc, RECT{0, 0, c.right, h}, kHeaderFill);
  SetTextColor(dc, kInk);
  char title[40];
  std::snprintf(title, sizeof(title), "%s %d", kMonths[month_ - 1], year_);
  RECT band{h, 0, c.right - h, h};
  DrawTextA(dc, title, -1, &band, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  RECT prev = arrow_rect(false), next = arrow_rect(true);
  DrawTextA(dc, "\xE2\x97\x80", -1, &prev, DT_CENTER | DT_VCENTER | DT_SINGLELINE);  // ◀
  DrawTextA(dc, "\xE2\x96\xB6", -1, &next, DT_CENTER | DT_VCENTER | DT_SINGLELINE);  // ▶
  for (int col = 0; col < 7; ++col) {
    RECT r = cell_rect(-1, col);
    DrawTextA(dc, kWeekdays[col], -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  const RECT wk = cell_rect(-1, 0);
  fill_solid(dc, RECT{wk.left, wk.bottom - 1, cell_rect(-1, 6).right, wk.bottom}, kOtherMonth);
  SYSTEMTIME today{};
  GetLocalTime(&today);
  for (int row = 0; row < 6; ++row) {
    for (int col = 0; col < 7; ++col) {
      RECT r = cell_rect(row, col);
      const SYSTEMTIME d = cell_date(row, col);
      const bool selected = d.wYear == selected_.wYear && d.wMonth == selected_.wMonth && d.wDay == selected_.wDay;
      if (selected) fill_solid(dc, r, kSelected);
      // Drawn after the selection fill, so today's frame stays visible when today is also the
      // picked day.
      if (!(style() & MCS_NOTODAYCIRCLE) && d.wYear == today.wYear && d.wMonth == today.wMonth &&
          d.wDay == today.wDay)
        frame_solid(dc, r, RGB(200, 40, 40));
      // Comparing the month alone is enough: the grid spans 42 days, so the same month of another
      // year cannot appear in it.
      SetTextColor(dc, selected ? RGB(255, 255, 255) : (d.wMonth == month_ ? kInk : kOtherMonth));
      char text[8];
      std::snprintf(text, sizeof(text), "%d", d.wDay);
      DrawTextA(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
  }
  RestoreDC(dc, saved);
}

}  // namespace

void register_month_calendar_class() { register_control_class(MONTHCAL_CLASSA, &control_proc<MonthCalendar>); }

}  // namespace platform::ui
