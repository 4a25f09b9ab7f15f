/*
 * Checks the conversion between local time texts and UTC, and the UTC window that covers one local
 * day. Each case sets the process time zone first, because the functions take no zone and use the
 * one in force. The expected values are written out by hand, not computed, so an error in the zone
 * arithmetic cannot cancel itself out.
 */
#include "app/records/record_time.h"

#include <gtest/gtest.h>

#include "app/records/tests/zone.h"

namespace {

using records_test::ScopedZone;

TEST(RecordTime, ConvertsBothWaysUnderTheZoneInForce) {
  // Seoul is always nine hours ahead in these rows, so early hours fall on the previous UTC day or
  // even year. Berlin is one hour ahead in January and two in July.
  const struct {
    const char* zone;
    const char* local;
    const char* utc;
  } cases[] = {
      {"Asia/Seoul", "2026-12-13 23:30:00", "2026-12-13 14:30:00"},
      {"Asia/Seoul", "2026-12-13 08:00:00", "2026-12-12 23:00:00"},
      {"Asia/Seoul", "2026-01-01 00:30:00", "2025-12-31 15:30:00"},
      {"Europe/Berlin", "2026-01-15 12:00:00", "2026-01-15 11:00:00"},
      {"Europe/Berlin", "2026-07-15 12:00:00", "2026-07-15 10:00:00"},
      {"Europe/Berlin", "2024-02-29 00:00:00", "2024-02-28 23:00:00"},
  };
  for (const auto& c : cases) {
    // Set anew for each row and undone at the end of the pass, so no case depends on the one
    // before.
    ScopedZone zone(c.zone);
    EXPECT_EQ(LocalTimeToUtc(c.local).value_or("none"), c.utc) << c.zone << " " << c.local;
    EXPECT_EQ(UtcToLocalTime(c.utc).value_or("none"), c.local) << c.zone << " " << c.utc;
  }
}

TEST(RecordTime, TextsThatNameNoTimeAreRefused) {
  // The form is fixed at 19 characters and the date must exist. A blank at either end, a sign in
  // place of a digit or a 29th of February in 2025 is refused, not trimmed or rolled over to
  // another day.
  const char* cases[] = {"",
                         "2026-12-13",
                         "2026-12-13 24:00:00",
                         "2026-02-30 00:00:00",
                         "2025-02-29 00:00:00",
                         "2026-13-01 00:00:00",
                         "2026-12-13 12:60:00",
                         "2026-12-13 12:00:00 ",
                         " 2026-12-13 12:00:00",
                         "2026/12/13 12:00:00",
                         "+026-12-13 12:00:00",
                         "2026-12-13 12:00:0x",
                         "' OR 1=1 --"};
  ScopedZone zone("Asia/Seoul");
  for (const char* text : cases) {
    EXPECT_FALSE(LocalTimeToUtc(text).has_value()) << '"' << text << '"';
    EXPECT_FALSE(UtcToLocalTime(text).has_value()) << '"' << text << '"';
    EXPECT_FALSE(LocalDayWindow(text).has_value()) << '"' << text << '"';
  }
}

// The day runs from local midnight to the next local midnight, whatever the
// number of hours between them.
TEST(RecordTime, DayWindowsFollowTheCalendar) {
  // Both ends are UTC texts. For 2026-03-29 in Berlin the window runs from 23:00 to 22:00, which
  // is 23 hours, and on 2026-10-25 from 22:00 to 23:00, which is 25. A time of 17:45:10 gives the
  // same window as midnight, so any time of the day may be passed.
  const struct {
    const char* zone;
    const char* day;
    const char* begin;
    const char* end;
  } cases[] = {
      {"Asia/Seoul", "2026-12-13 00:00:00", "2026-12-12 15:00:00", "2026-12-13 15:00:00"},
      {"Asia/Seoul", "2026-12-31 00:00:00", "2026-12-30 15:00:00", "2026-12-31 15:00:00"},
      {"Europe/Berlin", "2026-03-29 00:00:00", "2026-03-28 23:00:00", "2026-03-29 22:00:00"},  // 23 hours
      {"Europe/Berlin", "2026-10-25 00:00:00", "2026-10-24 22:00:00", "2026-10-25 23:00:00"},  // 25 hours
      {"Europe/Berlin", "2026-12-31 00:00:00", "2026-12-30 23:00:00", "2026-12-31 23:00:00"},
      {"Europe/Berlin", "2026-10-25 17:45:10", "2026-10-24 22:00:00", "2026-10-25 23:00:00"},
  };
  for (const auto& c : cases) {
    ScopedZone zone(c.zone);
    const auto window = LocalDayWindow(c.day);
    ASSERT_TRUE(window.has_value()) << c.zone << " " << c.day;
    EXPECT_EQ(window->begin, c.begin) << c.zone << " " << c.day;
    EXPECT_EQ(window->end, c.end) << c.zone << " " << c.day;
  }
  // A day whose end has no four-digit year is refused, not mis-sorted.
  ScopedZone zone("UTC");
  // This day would end in the year 10000, and as text "10000" sorts before "9999", so a comparison
  // of texts would find no clip. The day before still ends inside year 9999.
  EXPECT_FALSE(LocalDayWindow("9999-12-31 00:00:00").has_value());
  EXPECT_TRUE(LocalDayWindow("9999-12-30 00:00:00").has_value());
}

}  // namespace
