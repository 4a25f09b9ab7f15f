// Times of zip entries: DOS date and time words, local-to-UTC conversion,
// and the "UT" (extended timestamp) block of an entry's extra field. Pure
// functions; the extra field comes from the archive and is bounds-checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/web/zip_reader.h"

ZipFileTime UnixTimeToFileTime(std::int64_t unix_time);
// A time read as local wall time, as the same instant in UTC.
ZipFileTime LocalFileTimeToUtc(ZipFileTime local);

struct ZipUnixTimes {
  std::optional<ZipFileTime> modification;
  std::optional<ZipFileTime> access;
  std::optional<ZipFileTime> creation;
};

// The times of the first "UT" block of an extra field; blocks are walked as
// (2-byte id, 2-byte size, data) while at least 5 bytes remain.
ZipUnixTimes ParseExtendedTimestamp(const std::uint8_t* extra, std::size_t length);
