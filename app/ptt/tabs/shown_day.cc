#include "app/ptt/tabs/shown_day.h"

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

SYSTEMTIME StepDay(SYSTEMTIME d, int days) {
  if (days < 0) {
    if (d.wDay > 1) {
      --d.wDay;
    } else {
      if (d.wMonth <= 1) {
        d.wMonth = 12;
        --d.wYear;
      } else {
        --d.wMonth;
      }
      d.wDay = static_cast<WORD>(DaysInMonth(d.wYear, d.wMonth));
    }
  } else if (days > 0) {
    if (d.wDay + 1 > DaysInMonth(d.wYear, d.wMonth)) {
      d.wDay = 1;
      if (d.wMonth >= 12) {
        d.wMonth = 1;
        ++d.wYear;
      } else {
        ++d.wMonth;
      }
    } else {
      ++d.wDay;
    }
  }
  return d;
}

CString DayKey(const SYSTEMTIME& d) {
  CString s;
  s.Format("%.4d-%.2d-%.2d 00:00:00", d.wYear, d.wMonth, d.wDay);
  return s;
}

CString DayText(const SYSTEMTIME& d) {
  CString s;
  s.Format("%.4d-%.2d-%.2d", d.wYear, d.wMonth, d.wDay);
  return s;
}

bool SameDay(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

SYSTEMTIME LocalToday() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  SYSTEMTIME day{};
  day.wYear = now.wYear, day.wMonth = now.wMonth, day.wDay = now.wDay, day.wDayOfWeek = now.wDayOfWeek;
  return day;
}
