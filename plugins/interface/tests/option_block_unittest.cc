/*
 * Checks the option block from both ends: option_writer appends entries to a block of at most 1024
 * bytes, and option_reader or parse_option_block takes such a block apart. An entry is a
 * four-character tag, a two-byte little-endian length and the value, with no terminator or
 * padding. A refused add leaves the block as it was, and one malformed entry makes the whole block
 * invalid.
 */
#include "plugins/interface/option_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

bytes block_of(const option_writer& w) { return bytes(w.data(), w.data() + w.size()); }

TEST(OptionWriter, ExactBytes) {
  struct writer_case {
    const char* name;
    // The lambdas capture nothing, so they convert to this plain function pointer.
    void (*write)(option_writer&);
    bytes expected;
  };
  const writer_case cases[] = {
      {"int", [](option_writer& w) { w.add_int("scpc", 2); },
       {'s', 'c', 'p', 'c', 4, 0, 2, 0, 0, 0}},
      {"negative int", [](option_writer& w) { w.add_int("scrt", -1); },
       {'s', 'c', 'r', 't', 4, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"text without terminator", [](option_writer& w) { w.add_text("scu1", "rtsp://a"); },
       {'s', 'c', 'u', '1', 8, 0, 'r', 't', 's', 'p', ':', '/', '/', 'a'}},
      {"empty text", [](option_writer& w) { w.add_text("sccs", ""); }, {'s', 'c', 'c', 's', 0, 0}},
      {"short", [](option_writer& w) { w.add_short("scdt", 0x1234); }, {'s', 'c', 'd', 't', 2, 0, 0x34, 0x12}},
      {"byte", [](option_writer& w) { w.add_byte("rcfh", 1); }, {'r', 'c', 'f', 'h', 1, 0, 1}},
      {"two entries", [](option_writer& w) { w.add_int("scbt", 2000); w.add_text("sck1", "k"); },
       {'s', 'c', 'b', 't', 4, 0, 0xD0, 0x07, 0, 0, 's', 'c', 'k', '1', 1, 0, 'k'}},
  };
  for (const auto& c : cases) {
    option_writer w;
    c.write(w);
    EXPECT_EQ(block_of(w), c.expected) << c.name;
  }
}

TEST(OptionWriter, LengthIsLittleEndianAbove255) {
  option_writer w;
  // 372 is 0x0174, so the length bytes are 0x74 and 0x01; with the six-byte header the block holds
  // 378 bytes.
  ASSERT_TRUE(w.add_text("scds", std::string(372, 'k')));
  EXPECT_EQ(w.data()[4], 372 & 0xFF);
  EXPECT_EQ(w.data()[5], 372 >> 8);
  EXPECT_EQ(w.size(), 378u);
}

TEST(OptionWriter, RefusesEntriesBeyondCapacity) {
  option_writer w;
  // 1018 bytes of value fill the 1024-byte block exactly.
  ASSERT_TRUE(w.add_text("lsdp", std::string(1018, 's')));
  EXPECT_EQ(w.size(), 1024u);
  // Even an empty value needs six bytes for its tag and length, so a full block refuses it.
  EXPECT_FALSE(w.add_text("scu1", ""));
  EXPECT_EQ(w.size(), 1024u);

  option_writer v;
  ASSERT_TRUE(v.add_int("scpc", 2));
  // The integer entry took 10 bytes and left 1014; less the six-byte header, 1008 is the longest
  // value that still fits.
  EXPECT_FALSE(v.add_text("lsdp", std::string(1009, 's')));  // one byte too many
  EXPECT_EQ(v.size(), 10u);
  EXPECT_TRUE(v.add_text("lsdp", std::string(1008, 's')));
  EXPECT_FALSE(v.add_text("abc", "x"));  // tags are four characters
}

TEST(OptionReader, ReadsKnownSkipsUnknownLaterOverrides) {
  option_writer w;
  w.add_int("scbt", 100);
  w.add_text("zzzz", "unknown");
  w.add_text("scu1", "rtsp://h/1");
  // The second entry with this tag is appended, not merged: the reader lists all five entries, and
  // a lookup by tag gives the later value, 2000.
  w.add_int("scbt", 2000);
  w.add_byte("rcfh", 1);
  option_reader r(w.data(), w.size());
  ASSERT_TRUE(r.valid());
  EXPECT_EQ(r.entries().size(), 5u);
  EXPECT_EQ(r.int32("scbt"), 2000);
  EXPECT_EQ(r.text("scu1"), "rtsp://h/1");
  EXPECT_EQ(r.byte("rcfh"), 1);
  EXPECT_FALSE(r.int32("scct").has_value());
  EXPECT_FALSE(r.int32("scu1").has_value());  // a text is not an integer
  // The stored value is four bytes wide, and asking for it as a 16-bit integer gives nothing
  // rather than its low half.
  EXPECT_FALSE(r.int16("scbt").has_value());
}

TEST(OptionReader, EmptyBlockIsValid) {
  // A null pointer is accepted with length zero; with length 4, parse_option_block refuses it in
  // the next test.
  option_reader r(nullptr, 0);
  EXPECT_TRUE(r.valid());
  EXPECT_TRUE(r.entries().empty());
}

TEST(OptionReader, RefusesBadBlocks) {
  const bytes good = {'s', 'c', 'p', 'c', 4, 0, 2, 0, 0, 0};
  struct bad_case {
    const char* name;
    bytes block;
  };
  bytes oversized(kOptionBlockCapacity + 6, 0);
  oversized[0] = 'l';
  const bad_case cases[] = {
      {"header cut", {'s', 'c', 'p'}},
      {"length field cut", {'s', 'c', 'p', 'c', 4}},
      {"value cut", {'s', 'c', 'p', 'c', 4, 0, 2, 0, 0}},
      {"second entry cut", [&] { bytes b = good; b.insert(b.end(), {'s', 'c', 'u', '1', 9, 0, 'x'}); return b; }()},
      {"length past the end", {'s', 'c', 'u', '1', 0xFF, 0xFF, 'x'}},
      {"longer than the capacity", oversized},
  };
  // Each block goes through both entry points. In the "second entry cut" case the first entry is
  // well formed, yet the reader must list nothing, so callers never see part of a bad block.
  for (const auto& c : cases) {
    EXPECT_FALSE(parse_option_block(c.block.data(), c.block.size()).has_value()) << c.name;
    option_reader r(c.block.data(), c.block.size());
    EXPECT_FALSE(r.valid()) << c.name;
    EXPECT_TRUE(r.entries().empty()) << c.name;
  }
  EXPECT_FALSE(parse_option_block(nullptr, 4).has_value());
}

TEST(OptionReader, RoundTripAtCapacity) {
  option_writer w;
  // 1018 bytes of value and the six-byte header make exactly 1024, so the reader's limit must
  // include the capacity itself.
  ASSERT_TRUE(w.add_text("lsdp", std::string(1018, 'v')));
  option_reader r(w.data(), w.size());
  ASSERT_TRUE(r.valid());
  EXPECT_EQ(r.text("lsdp")->size(), 1018u);
}

}  // namespace
