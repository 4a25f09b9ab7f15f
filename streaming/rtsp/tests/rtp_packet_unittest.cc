/*
 * Checks the RTP header writer against the parser. One test writes a 12-byte header, compares it
 * byte by byte and parses it back. The other runs hand-built packets through the parser and
 * compares the result code, the payload's offset and its length.
 */
#include "streaming/rtsp/rtp_packet.h"

#include <gtest/gtest.h>

#include <vector>

namespace QWRTSP {
namespace {

TEST(RtpPacketTest, WritesTheFixedHeader) {
  uint8_t out[12];
  // Marker and payload type share the second byte: 0x80 | 96 gives 0xE0. The wider fields go out
  // high byte first.
  WriteRtpHeader(out, true, 96, 0x1234, 0x01020304, 0xA0B0C0D0);
  const std::vector<uint8_t> expected = {0x80, 0xE0, 0x12, 0x34, 1, 2, 3, 4, 0xA0, 0xB0, 0xC0, 0xD0};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 12), expected);
  tRtpPacketView v;
  ASSERT_EQ(ParseRtpPacket(out, 12, v), kRtpOk);
  EXPECT_EQ(v.header.marker(), 1);
  EXPECT_EQ(v.header.payload_type(), 96);
  EXPECT_EQ(v.header.sequence(), 0x1234);
  EXPECT_EQ(v.header.timestamp, 0x01020304u);
  EXPECT_EQ(v.header.ssrc, 0xA0B0C0D0u);
  EXPECT_EQ(v.payload_length, 0);
}

// The payload starts after 12 bytes, 4 per CSRC, and a 4-byte extension header with its words: one
// word gives 12 + 4 + 4 = 20. The last padding byte counts itself, so 2 strips both trailing
// bytes; 0, or a count above the payload, is refused.
TEST(RtpPacketTest, LengthChecksTable) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    tRtpParseResult result;
    int payload_offset;
    int payload_length;
  } cases[] = {
      {"short", {0x80, 0, 0, 1}, kRtpTooShort, 0, 0},
      {"version 1", {0x40, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, kRtpBadVersion, 0, 0},
      {"plain", {0x80, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 7, 8}, kRtpOk, 12, 2},
      {"two CSRCs", {0x82, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 9}, kRtpOk, 20, 1},
      {"CSRC past end", {0x83, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}, kRtpBadCsrc, 0, 0},
      {"extension", {0x90, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xBE, 0xDE, 0, 1, 1, 2, 3, 4, 9, 9}, kRtpOk, 20, 2},
      {"extension header cut", {0x90, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xBE, 0xDE}, kRtpBadExtension, 0, 0},
      {"extension body past end", {0x90, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xBE, 0xDE, 0, 2, 1, 2, 3, 4},
       kRtpBadExtension, 0, 0},
      {"padding", {0xA0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 0, 2}, kRtpOk, 12, 2},
      {"padding zero", {0xA0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0}, kRtpBadPadding, 0, 0},
      {"padding past payload", {0xA0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 5, 3}, kRtpBadPadding, 0, 0},
  };
  for (const Case& c : cases) {
    tRtpPacketView v;
    EXPECT_EQ(ParseRtpPacket(c.bytes.data(), static_cast<int>(c.bytes.size()), v), c.result) << c.name;
    // Offsets and lengths are compared only on success, so the zeros in the failing rows assert
    // nothing.
    if (c.result == kRtpOk) {
      EXPECT_EQ(v.payload - c.bytes.data(), c.payload_offset) << c.name;
      EXPECT_EQ(v.payload_length, c.payload_length) << c.name;
    }
  }
}

}  // namespace
}  // namespace QWRTSP
