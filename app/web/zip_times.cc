/*
 * Converts zip entry times to 100-ns ticks since 1601. DOS words first become ticks with the
 * wall-clock reading unchanged and need LocalFileTimeToUtc afterwards, whereas extended timestamps
 * are Unix times and need no zone step.
 */
#include "app/web/zip_times.h"

#include <ctime>

namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL;
constexpr std::uint64_t kTicksPerSecond = 10000000ULL;
constexpr std::uint16_t kExtendedTimestampId = 0x5455;  // "UT"

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// The result is signed, so times before 1970 work: four 0xFF bytes give -1.
std::int32_t Le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

}  // namespace

ZipFileTime UnixTimeToFileTime(std::int64_t unix_time) {
  const std::int64_t since_1601 = unix_time + kSecondsFrom1601To1970;
  // Times before 1601 cannot be expressed in the unsigned type and become 0.
  return since_1601 < 0 ? 0 : static_cast<ZipFileTime>(since_1601) * kTicksPerSecond;
}

// Date 0x5821 with time 0x63C5 gives 2024-01-01 12:30:10; seconds are stored halved. Out-of-range
// fields are normalised by timegm, so a zero date word becomes 30 November 1979.
ZipFileTime DosDateTimeToFileTime(WORD dos_date, WORD dos_time) {
  std::tm t{};
  t.tm_year = (dos_date >> 9) + 1980 - 1900;
  t.tm_mon = ((dos_date >> 5) & 15) - 1;
  t.tm_mday = dos_date & 31;
  t.tm_hour = dos_time >> 11;
  t.tm_min = (dos_time >> 5) & 63;
  t.tm_sec = (dos_time & 31) * 2;
  return UnixTimeToFileTime(timegm(&t));
}

ZipFileTime LocalFileTimeToUtc(ZipFileTime local) {
  const std::time_t wall = static_cast<std::time_t>(static_cast<std::int64_t>(local / kTicksPerSecond) -
                                                    kSecondsFrom1601To1970);
  std::tm t{};
  if (!gmtime_r(&wall, &t)) return local;
  // Lets mktime work out whether daylight saving applied on that date.
  t.tm_isdst = -1;
  const std::time_t utc = mktime(&t);
  return utc == static_cast<std::time_t>(-1) ? local : UnixTimeToFileTime(utc) + local % kTicksPerSecond;
}

ZipUnixTimes ParseExtendedTimestamp(const std::uint8_t* extra, std::size_t length) {
  ZipUnixTimes times;
  std::size_t pos = 0;
  // Five bytes are the block header plus one data byte, so the flags byte read below lies inside
  // the field.
  while (extra && length - pos >= 5) {
    const std::uint16_t id = Le16(extra + pos);
    const std::size_t size = Le16(extra + pos + 2);
    const std::size_t data = pos + 4;
    const std::size_t available = length - data < size ? length - data : size;
    if (id == kExtendedTimestampId) {
      const std::uint8_t flags = extra[data];
      std::size_t at = data + 1;
      std::optional<ZipFileTime>* slots[] = {&times.modification, &times.access, &times.creation};
      for (int bit = 0; bit < 3; ++bit) {
        if (!(flags & (1 << bit))) continue;
        // Absent times take no space: flags 5 with size 9 puts modification at data + 1 and
        // creation at data + 5. With size 5, only modification is kept.
        if (at + 4 > data + available) break;
        *slots[bit] = UnixTimeToFileTime(Le32(extra + at));
        at += 4;
      }
      return times;
    }
    pos = data + size;
    // Keeps length - pos from wrapping around in the loop condition.
    if (pos > length) break;
  }
  return times;
}
