/*
 * Calendar arithmetic on SYSTEMTIME dates and their conversion to text and to seconds since 1970.
 * StepDay relies on DaysInMonth at month ends, and LocalMidnight and LocalDateOf convert in
 * opposite directions, both in the local time zone.
 */
#include "app/ptt/tabs/shown_day.h"

#include <ctime>

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Also keeps the table index below within 0 to 11.
  if (month < 1 || month > 12) return 31;
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// Just the sign of days counts: 5 moves one day, 0 none. wDayOfWeek isn't recomputed; SameDay and
// the text functions don't read it.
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
      // Needs the month and year already moved: from 2024-03-01 it asks for February 2024 and gets
      // 29.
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

long long LocalMidnight(const SYSTEMTIME& d) {
  std::tm tm{};
  tm.tm_year = d.wYear - 1900;
  tm.tm_mon = d.wMonth - 1;
  tm.tm_mday = d.wDay;
  // Lets mktime find out whether daylight saving time applies on that date; a fixed 0 would put
  // summer midnights an hour off.
  tm.tm_isdst = -1;
  return static_cast<long long>(std::mktime(&tm));
}

SYSTEMTIME LocalDateOf(long long seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  SYSTEMTIME d{};
  d.wYear = static_cast<WORD>(tm.tm_year + 1900);
  d.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  d.wDay = static_cast<WORD>(tm.tm_mday);
  d.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  return d;
}
