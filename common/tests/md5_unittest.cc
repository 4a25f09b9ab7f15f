/*
 * Checks incremental MD5 hashing against known digests, against the md5sum program and against the
 * state it leaves behind. digest_in_pieces runs the update and final calls over a chosen piece
 * size, so the buffering between calls is tested along with the hash. Two further tests read the
 * context's own fields, since a digest alone shows neither the wipe after the final call nor the
 * carry in the bit count.
 */
#include "common/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "common/encoding.h"
#include "common/text.h"
#include "common/tests/tool_runner.h"

namespace zelbase {
namespace {

using testing::bytes;
using testing::sample_bytes;

// Lower case matches the expected strings and the way md5sum prints a digest.
std::string digest_hex(const md5_digest& d) { return to_lower(hex_encode(d.data(), d.size())); }

// Digest of data fed in pieces of at most piece bytes.
std::string digest_in_pieces(const bytes& data, std::size_t piece) {
  md5_context context;
  // The last step may pass the end, so min trims it: 100 bytes in pieces of 37 go in as 37, 37 and
  // 26. Empty data makes no update call, and the final call then works on a fresh context.
  for (std::size_t at = 0; at < data.size(); at += piece) {
    md5_update(context, data.data() + at, std::min(piece, data.size() - at));
  }
  md5_digest digest{};
  md5_final(context, digest);
  return digest_hex(digest);
}

// The test suite of RFC 1321, appendix A.5.
TEST(Md5Test, ReferenceSuite) {
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(md5_text_digest(c.text), c.digest) << '"' << c.text << '"';
}

// Lengths on both sides of the padding boundaries (55/56, 63/64/65,
// 119/120) and long inputs, against md5sum, fed whole and in uneven pieces.
TEST(Md5Test, AgreesWithMd5sum) {
  // Padding adds one byte and an 8-byte length, so 55 bytes exactly fill a 64-byte block (55 + 1 +
  // 8) and 56 need a second one; 119 and 120 repeat this a block later.
  const std::size_t lengths[] = {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 121, 1000, 70000};
  for (std::size_t length : lengths) {
    SCOPED_TRACE(length);
    const bytes data = sample_bytes(length, static_cast<unsigned>(length) + 5);
    const auto output = testing::run_tool("md5sum", data);
    ASSERT_TRUE(output.has_value()) << "md5sum did not run";
    // md5sum prints the 32 hex digits first and a file name after them, so only the digits are
    // kept.
    const std::string expected = testing::as_text(*output).substr(0, 32);
    EXPECT_EQ(digest_in_pieces(data, data.size() + 1), expected);
    EXPECT_EQ(digest_in_pieces(data, 1), expected);
    // 37 shares no factor with 64, so the pieces cross block edges at shifting offsets.
    EXPECT_EQ(digest_in_pieces(data, 37), expected);
  }
}

TEST(Md5Test, FinalWipesTheContextAndClearRoutinesZero) {
  md5_context context;
  md5_update(context, "abc", 3);
  md5_digest digest{};
  md5_final(context, digest);
  const md5_context zero_template = [] {
    md5_context c;
    md5_clear(c);
    return c;
  }();
  // Compares the whole object, so buffered message bytes left behind would fail here too, not just
  // a leftover state.
  EXPECT_EQ(std::memcmp(&context, &zero_template, sizeof context), 0);
  for (std::uint32_t word : zero_template.state) EXPECT_EQ(word, 0u);

  md5_clear_digest(digest);
  EXPECT_EQ(digest, md5_digest{});

  // A wiped context has an all-zero state, not MD5's starting values, so it must be assigned
  // afresh before it can hash again.
  context = md5_context{};  // ready again
  md5_update(context, "abc", 3);
  md5_final(context, digest);
  EXPECT_EQ(digest_hex(digest), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5Test, BitCountCarriesIntoTheHighWord) {
  md5_context context;
  context.count[0] = 0xFFFFFFF8u;  // one byte short of 2^32 bits
  // One byte adds 8 bits: 0xFFFFFFF8 + 8 wraps the low word to 0 and carries 1 into the high word.
  md5_update(context, "x", 1);
  EXPECT_EQ(context.count[0], 0u);
  EXPECT_EQ(context.count[1], 1u);
}

}  // namespace
}  // namespace zelbase
