// The member-list and custom-message bodies: exact bytes out, every
// length checked in.
#include "app/session/member_list.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the characters and then one zero byte, because the string's iterator range stops before
// its terminator. "u1" becomes three bytes: 'u', '1', 0.
void Text(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}
void U32(Bytes& b, std::uint32_t v) {
  // Sends the highest byte first, so 5 becomes 00 00 00 05. The shift counter is signed so that it
  // can fall below zero and end the loop.
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// The count is written as given and not taken from members.size(), which lets a case claim 1000000
// records while carrying one. The header takes 4 + 3 * 4 = 16 bytes, and a record such as {"a",
// "A"} takes 2 + 2 + 4 = 8.
Bytes Chunk(std::uint32_t total, std::uint32_t count, std::uint32_t offset,
            const std::vector<std::pair<std::string, std::string>>& members) {
  Bytes b;
  Text(b, "hdr");
  U32(b, total);
  U32(b, count);
  U32(b, offset);
  for (const auto& [id, name] : members) {
    Text(b, id);
    Text(b, name);
    U32(b, 1);
  }
  return b;
}

TEST(CustomBodies, TextsWithTerminatorsAndTheSizeLimit) {
  auto body = BuildTextsBody({"u1", "Name", "Windows/1.0", " "});
  ASSERT_TRUE(body);
  // The length is passed because construction from a plain literal would stop at the first NUL. It
  // adds up as 3 + 5 + 12 + 2 = 22 and leaves out the literal's own terminator.
  const std::string expected("u1\0Name\0Windows/1.0\0 \0", 22);
  EXPECT_EQ(std::string(body->begin(), body->end()), expected);
  EXPECT_TRUE(BuildTextsBody({std::string(4095, 'a')}));   // 4096 with its NUL
  EXPECT_FALSE(BuildTextsBody({std::string(4096, 'a')}));  // one past: refused
  // The limit covers the whole body, not each text: 2049 + 2049 = 4098 bytes.
  EXPECT_FALSE(BuildTextsBody({std::string(2048, 'a'), std::string(2048, 'b')}));
}

TEST(MemberListChunk, ReadsWhatLiesInTheBody) {
  const Bytes two = Chunk(5, 2, 3, {{"a", "A"}, {"b", "B"}});
  struct Case {
    const char* what;
    Bytes body;
    std::uint32_t total, count, offset;
    std::size_t records;
    // Completion follows the header, not the records read: 3 + 2 reaches 5 even when the last
    // record is cut. Overshooting is not completion, as 0 + 1000000 against 9 shows, while an
    // unreadable header leaves zeros, and 0 + 0 equals 0.
    bool completes;
  } cases[] = {
      {"whole", two, 5, 2, 3, 2, true},
      {"cut in the last record", Bytes(two.begin(), two.end() - 2), 5, 2, 3, 1, true},
      {"count beyond the records", Chunk(9, 1000000, 0, {{"a", "A"}}), 9, 1000000, 0, 1, false},
      {"no offset", Bytes(two.begin(), two.begin() + 12), 5, 2, 0, 0, false},
      {"offset cut short", Bytes(two.begin(), two.begin() + 14), 5, 2, 0, 0, false},
      {"header without end", Bytes{'h', 'd', 'r'}, 0, 0, 0, 0, true},
      {"empty", Bytes{}, 0, 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    const auto chunk = ParseMemberListChunk(c.body);
    EXPECT_EQ(chunk.total, c.total) << c.what;
    EXPECT_EQ(chunk.count, c.count) << c.what;
    EXPECT_EQ(chunk.offset, c.offset) << c.what;
    EXPECT_EQ(chunk.records.size(), c.records) << c.what;
    EXPECT_EQ(chunk.Completes(), c.completes) << c.what;
  }
  const auto chunk = ParseMemberListChunk(two);
  EXPECT_EQ(chunk.records[1].userId, "b");
  EXPECT_EQ(chunk.records[1].userName, "B");
  EXPECT_EQ(chunk.records[1].status, 1u);
}

TEST(LegacyMemberList, RecordsOfFTextsToTheEnd) {
  Bytes b;
  Text(b, "hdr");
  U32(b, 7);
  U32(b, 8);
  U32(b, 3);
  for (const char* t : {"u1", "One", "x", "u2", "Two", "y", "u3"}) Text(b, t);  // the third is cut
  const auto list = ParseLegacyMemberList(b);
  ASSERT_TRUE(list.has_values);
  ASSERT_EQ(list.records.size(), 2u);
  EXPECT_EQ(list.records[0].userId, "u1");
  EXPECT_EQ(list.records[1].userName, "Two");

  Bytes no_fields(b.begin(), b.begin() + 16);
  // Byte 15 is the low byte of the third number, after "hdr", its NUL and two numbers. Clearing it
  // turns 3 into 0, and the text added next gives the parser input that zero-field records could
  // never use up.
  no_fields[15] = 0;  // F = 0
  no_fields.insert(no_fields.end(), {'u', 0});
  EXPECT_TRUE(ParseLegacyMemberList(no_fields).records.empty());
  // Ten bytes end in the middle of the second number, so the header values are reported as
  // missing.
  EXPECT_FALSE(ParseLegacyMemberList(Bytes(b.begin(), b.begin() + 10)).has_values);
}

}  // namespace
