// The time texts of the record database: "YYYY-MM-DD hh:mm:ss". Rows keep
// UTC; callers hand in and get back local time, converted with the time
// zone rules in force (TZ).
#pragma once

#include <optional>
#include <string>

// A local time text as the UTC text of the same instant; nullopt when the
// text is no valid date and time. A local time that a clock change skips
// or repeats is taken as the system's calendar takes it.
std::optional<std::string> LocalTimeToUtc(const std::string& local);
// The reverse: a UTC text as the local time text of the same instant.
std::optional<std::string> UtcToLocalTime(const std::string& utc);

// The UTC bounds of a local day, named by any local time text of that day
// (callers give its first second, "YYYY-MM-DD 00:00:00"): from its local
// midnight to the next local midnight, the end excluded. Days of 23 and 25
// hours come out right because the next midnight is found by the calendar.
struct UtcDayWindow {
  std::string begin;  // included
  std::string end;    // excluded
};
std::optional<UtcDayWindow> LocalDayWindow(const std::string& local_day);

// The parts of a UTC instant (for day folders and clip names): now, or the
// instant a local time text names (nullopt when it names none).
struct UtcTime {
  int year, month, day, hour, minute, second;
};
UtcTime NowUtc();
std::optional<UtcTime> UtcTimeOfLocal(const std::string& local);
