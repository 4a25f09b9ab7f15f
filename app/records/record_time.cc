/*
 * Converts the database's time texts between local time and UTC and finds the UTC bounds of a
 * local day. Each text passes through Parse, which checks shape and calendar before the C library
 * sees it, because mktime and timegm would quietly carry an impossible date into a real one. The
 * conversions then go through a time_t instant, and Format writes the result back in the same
 * fixed-width form. Input that names no time, or a result outside the four-digit years, gives
 * nullopt.
 */
#include "app/records/record_time.h"

#include <cstdio>
#include <ctime>

namespace {

// A '0' in the shape stands for any digit, and the other characters must match exactly. Parse
// needs this first, since sscanf alone would also take signs, blanks and trailing text.
bool HasShape(const std::string& text) {
  static constexpr char kShape[] = "0000-00-00 00:00:00";
  if (text.size() != sizeof kShape - 1) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return false;
  }
  return true;
}

// The month must be 1 to 12, as it indexes the table. By the leap rule, February has 29 days in
// 2000 and 2024 but 28 in 1900.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Splits "YYYY-MM-DD hh:mm:ss" into a calendar time; nullopt unless the
// text has exactly that shape and names a real date and time.
std::optional<std::tm> Parse(const std::string& text) {
  if (!HasShape(text)) return std::nullopt;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second);
  // The month's range is tested before DaysInMonth is called, so the short-circuit keeps the table
  // index valid.
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Minus one lets mktime decide whether summer time holds on that date.
  tm.tm_isdst = -1;
  return tm;
}

// The time text; nullopt for years that do not fit its four digits, whose
// texts would no longer sort as the times they name.
std::optional<std::string> Format(const std::tm& tm) {
  if (tm.tm_year + 1900 < 1000 || tm.tm_year + 1900 > 9999) return std::nullopt;
  char text[80];
  std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return std::string(text);
}

// Takes the parts by value because mktime rewrites them into normal form; LocalDayWindow's copies
// stay as they were.
std::optional<std::string> UtcOf(std::tm local) {
  const std::time_t instant = std::mktime(&local);
  std::tm utc{};
  if (instant == static_cast<std::time_t>(-1) || gmtime_r(&instant, &utc) == nullptr) return std::nullopt;
  return Format(utc);
}

}  // namespace

std::optional<std::string> LocalTimeToUtc(const std::string& local) {
  auto tm = Parse(local);
  if (!tm) return std::nullopt;
  return UtcOf(*tm);
}

std::optional<std::string> UtcToLocalTime(const std::string& utc) {
  auto tm = Parse(utc);
  if (!tm) return std::nullopt;
  const std::time_t instant = timegm(&*tm);
  std::tm local{};
  if (instant == static_cast<std::time_t>(-1) || localtime_r(&instant, &local) == nullptr) return std::nullopt;
  return Format(local);
}

std::optional<UtcDayWindow> LocalDayWindow(const std::string& local_day) {
  auto day = Parse(local_day);
  if (!day) return std::nullopt;
  day->tm_hour = day->tm_min = day->tm_sec = 0;
  // Each midnight is converted separately and so gets its own UTC offset. For "2024-12-31
  // 00:00:00" the day becomes 32, which mktime reads as 1 January 2025; two hours ahead of UTC the
  // window runs from "2024-12-30 22:00:00" to "2024-12-31 22:00:00".
  std::tm next = *day;
  next.tm_mday += 1;  // mktime carries into the next month or year
  auto begin = UtcOf(*day);
  auto end = UtcOf(next);
  if (!begin || !end) return std::nullopt;
  return UtcDayWindow{*begin, *end};
}

namespace {
// The C library counts years from 1900 and months from 0, hence the two corrections.
UtcTime PartsOf(std::time_t instant) {
  std::tm utc{};
  gmtime_r(&instant, &utc);
  return UtcTime{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
}
}  // namespace

UtcTime NowUtc() { return PartsOf(std::time(nullptr)); }

std::optional<UtcTime> UtcTimeOfLocal(const std::string& local) {
  auto tm = Parse(local);
  if (!tm) return std::nullopt;
  const std::time_t instant = std::mktime(&*tm);
  if (instant == static_cast<std::time_t>(-1)) return std::nullopt;
  // The year is tested after the shift to UTC, which can change it: "9999-12-31 23:00:00" five
  // hours behind UTC falls in year 10000.
  const UtcTime parts = PartsOf(instant);
  // Four-digit years only, as every time text of the database.
  if (parts.year < 1000 || parts.year > 9999) return std::nullopt;
  return parts;
}
