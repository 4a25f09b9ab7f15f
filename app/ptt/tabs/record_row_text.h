// What one row of the record list shows, decided without a window: the
// time of the talk, its duration, the talker's position in degrees,
// minutes and seconds, the hour group of the row's icon, the unheard badge
// and how far the three row slots can scroll.
#pragma once

#include <optional>

#include "platform/core/cstring.h"

// The six numbers of a clip's "YYYY-MM-DD hh:mm:ss" time (each by the C atoi
// rule, a missing part 0).
struct ClipTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
ClipTime ParseClipTime(const CString& lockedTime);
// "hh:mm:ss" of the clip's time.
CString ClipTimeText(const ClipTime& t);

// "mm:ss" of a length in seconds, rounded to the nearest second (the
// minutes are not wrapped into hours: 3600 gives "60:00"); a negative or
// unreadable length shows "00:00".
CString DurationText(const CString& playTime);

// One coordinate in decimal degrees as whole degrees, the degree sign
// (UTF-8), minutes, an apostrophe, seconds with two decimals truncated, a
// double quote and the hemisphere letter: 37.566535 latitude gives
// 37°33'59.52"N. Negative values are written unsigned with S or W.
CString CoordinateText(const CString& value, bool latitude);
// The position label of a "latitude|longitude" location: both coordinates
// separated by one blank; empty for an empty location.
CString PositionText(const CString& location);

// The icon group of an hour: 1 for 0-3, 2 for 4-7 ... 6 for 20-23; none
// outside 0-23.
std::optional<int> HourGroup(int hour);

// The badge's text for an unheard count: empty (hidden) at 0, "99+" above 99.
CString BadgeText(int count);

// The three row slots over n rows: the highest scroll position, and a
// position held within 0..that.
int MaxScrollPosition(int rows);
int ClampScrollPosition(int position, int rows);
