/*
 * Checks how stream_format packs its configuration entries, each a two-byte little-endian length
 * followed by its bytes, into a fixed area of 2046 bytes. stream_format_add_entry appends and
 * counts, and stream_format_entries walks the area again. The limits tested are two added entries,
 * the end of the area, and counts or lengths that claim more than it holds.
 */
#include "plugins/interface/stream_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Clearing the whole structure gives adding a zero count to start from and makes unset lengths
// read as zero.
stream_format zeroed() {
  stream_format f;
  std::memset(&f, 0, sizeof(f));
  return f;
}

TEST(StreamFormat, EntriesExactBytes) {
  stream_format f = zeroed();
  const std::uint8_t sps[] = {0x67, 0x42, 0x00, 0x1E};
  const std::uint8_t pps[] = {0x68, 0xCE};
  ASSERT_TRUE(stream_format_add_entry(f, sps));
  ASSERT_TRUE(stream_format_add_entry(f, pps));
  EXPECT_FALSE(stream_format_add_entry(f, pps));  // at most two
  EXPECT_EQ(f.config_count, 2);
  const std::uint8_t expected[] = {4, 0, 0x67, 0x42, 0x00, 0x1E, 2, 0, 0x68, 0xCE};
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&f);
  // The count lies at byte 16 and the entries start right after it, at byte 18.
  EXPECT_EQ(0, std::memcmp(raw + 16, "\x02\x00", 2));
  EXPECT_EQ(0, std::memcmp(raw + 18, expected, sizeof(expected)));
  auto entries = stream_format_entries(f);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(std::vector<std::uint8_t>(entries[1].begin(), entries[1].end()), std::vector<std::uint8_t>({0x68, 0xCE}));
}

TEST(StreamFormat, EntryRunningPastTheAreaEndsTheList) {
  stream_format f = zeroed();
  f.config_count = 2;
  const std::uint16_t first = 4;
  std::memcpy(f.config, &first, 2);
  const std::uint16_t huge = 0xFFFF;
  // The first entry covers bytes 0 to 5, so the second length belongs at 6.
  std::memcpy(f.config + 6, &huge, 2);
  auto entries = stream_format_entries(f);
  EXPECT_EQ(entries.size(), 1u);

  // A count from outside is never trusted: the walk stays inside the area.
  stream_format g = zeroed();
  g.config_count = 60000;
  // Each zero length is an empty entry of two bytes, and 2046 / 2 gives 1023.
  EXPECT_EQ(stream_format_entries(g).size(), 1023u);
}

TEST(StreamFormat, AddRefusesWhatDoesNotFit) {
  stream_format f = zeroed();
  std::vector<std::uint8_t> big(2044, 1);
  ASSERT_TRUE(stream_format_add_entry(f, big));  // 2 + 2044 = the whole area
  EXPECT_FALSE(stream_format_add_entry(f, std::vector<std::uint8_t>{}));
  stream_format g = zeroed();
  std::vector<std::uint8_t> too_big(2045, 1);
  EXPECT_FALSE(stream_format_add_entry(g, too_big));
  EXPECT_EQ(g.config_count, 0);
}

}  // namespace
