/*
 * Turns the stored strings and numbers of a clip into the texts and positions a record row needs.
 * Each function works on its arguments alone and keeps no state; unreadable numbers become 0
 * through atoi and atof, so a bad field still gives a text.
 */
#include "app/ptt/tabs/record_row_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Splits at every character that is not a digit, keeping the numbers in
// order; "2026-03-01 23:05:09" gives six numbers.
std::vector<int> Numbers(const std::string& text) {
  std::vector<int> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
    // Ends the scan after trailing separators; without it a 0 would be added for a number that
    // isn't there.
    if (i == text.size()) break;
    out.push_back(std::atoi(text.c_str() + i));
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  }
  return out;
}

}  // namespace

ClipTime ParseClipTime(const CString& lockedTime) {
  const std::vector<int> n = Numbers(lockedTime.GetString());
  int* fields[6];
  ClipTime t;
  fields[0] = &t.year, fields[1] = &t.month, fields[2] = &t.day;
  fields[3] = &t.hour, fields[4] = &t.minute, fields[5] = &t.second;
  // Stops at the shorter of the two, so extra numbers are ignored and missing ones keep 0:
  // "2026-03-01 23:05" leaves second at 0.
  for (std::size_t i = 0; i < 6 && i < n.size(); ++i) *fields[i] = n[i];
  return t;
}

CString ClipTimeText(const ClipTime& t) {
  CString s;
  s.Format("%.2d:%.2d:%.2d", t.hour, t.minute, t.second);
  return s;
}

CString DurationText(const CString& playTime) {
  // Whole seconds as filed; a length with a fraction is rounded to the
  // nearest second (a half up), never cut.
  const double value = std::atof(playTime.GetString());
  // Negative, infinite and NaN lengths become 0. "59.5" rounds to 60 before the split and so shows
  // "01:00", not "00:60".
  long seconds = std::isfinite(value) && value > 0 ? std::lround(std::min(value, 1e15)) : 0;
  CString s;
  s.Format("%.2ld:%.2ld", seconds / 60, seconds % 60);
  return s;
}

CString CoordinateText(const CString& value, bool latitude) {
  const double v = std::atof(value.GetString());
  // The sign is taken before fabs, so -0.5 still gets S or W although its whole degrees are 0.
  const bool negative = v < 0;
  double rest = std::fabs(v);
  const long degrees = static_cast<long>(rest);
  // For 37.566535 the rest .566535 gives 33.9921 minutes, .9921 gives 59.526 seconds and .526
  // gives 52 hundredths. Truncating at each step keeps a part from rounding up to 60.
  rest = (rest - static_cast<double>(degrees)) * 60;
  const long minutes = static_cast<long>(rest);
  rest = (rest - static_cast<double>(minutes)) * 60;
  const long seconds = static_cast<long>(rest);
  rest = (rest - static_cast<double>(seconds)) * 100;
  const long hundredths = static_cast<long>(rest);
  const char letter = latitude ? (negative ? 'S' : 'N') : (negative ? 'W' : 'E');
  CString s;
  s.Format("%ld\xC2\xB0%ld'%ld.%.2ld\"%c", degrees, minutes, seconds, hundredths, letter);
  return s;
}

CString PositionText(const CString& location) {
  if (location.IsEmpty()) return CString();
  const std::string text = location.GetString();
  const std::size_t bar = text.find('|');
  // Without a bar the whole text is the latitude, and the empty longitude reads as 0 and shows as
  // E.
  const std::string lat = text.substr(0, bar);
  const std::string lon = bar == std::string::npos ? std::string() : text.substr(bar + 1);
  return CoordinateText(lat.c_str(), true) + " " + CoordinateText(lon.c_str(), false);
}

std::optional<int> HourGroup(int hour) {
  if (hour < 0 || hour > 23) return std::nullopt;
  return hour / 4 + 1;
}

CString BadgeText(int count) {
  if (count <= 0) return CString();
  if (count > 99) return CString("99+");
  CString s;
  s.Format("%d", count);
  return s;
}

int MaxScrollPosition(int rows) { return rows >= 3 ? rows - 3 : 0; }

// Agrees with MaxScrollPosition: up to three rows fit and give 0, while position 9 of 10 rows is
// held at 7.
int ClampScrollPosition(int position, int rows) {
  if (rows < 4 || position < 0) return 0;
  return position > rows - 3 ? rows - 3 : position;
}
