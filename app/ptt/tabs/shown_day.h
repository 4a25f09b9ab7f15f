// The day a chat or record-list tab shows: one calendar step back or
// forward, and the texts that name the day.
#pragma once

#include "platform/core/clock.h"
#include "platform/core/cstring.h"

int DaysInMonth(int year, int month);
// One day back (days < 0) or forward (days > 0) in the Gregorian calendar;
// only the date fields change, the time fields are kept.
SYSTEMTIME StepDay(SYSTEMTIME date, int days);
// "YYYY-MM-DD 00:00:00", the day key of the record database.
CString DayKey(const SYSTEMTIME& date);
// "YYYY-MM-DD", what the date button shows.
CString DayText(const SYSTEMTIME& date);
bool SameDay(const SYSTEMTIME& a, const SYSTEMTIME& b);
// Today's local date, time fields 0.
SYSTEMTIME LocalToday();
// The date picker's time: seconds since 1970 of a day's local midnight, and
// back to the local date (time fields 0).
long long LocalMidnight(const SYSTEMTIME& date);
SYSTEMTIME LocalDateOf(long long seconds);
