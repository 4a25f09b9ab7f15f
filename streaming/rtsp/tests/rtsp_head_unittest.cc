/*
 * Checks how the head of an RTSP message is recognised in the text received so far and split into
 * its start line and fields. The result of ParseRtspHead tells whether to wait for more text, read
 * a body or refuse the message, and the head's length marks where a body would begin. The limit on
 * the body is a separate check, so a head can parse well and still announce a body that is too
 * long.
 */
#include "streaming/rtsp/rtsp_head.h"

#include <gtest/gtest.h>

#include <string>

namespace QWRTSP {
namespace {

TEST(RtspHeadTest, ResultsAndLengthsTable) {
  // This value fills the whole limit by itself, so the start line and line ends around it push the
  // text over.
  const std::string long_value(kMaxHeadText, 'a');
  struct Case {
    const char* name;
    std::string text;
    tParseResult result;
    int length;
    int32_t content_length;
  } cases[] = {
      {"request without body", "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n", kHeadNoBody, 31, 0},
      {"body follows the head", "ANNOUNCE rtsp://h/x RTSP/1.0\r\nContent-Length: 3\r\n\r\nabc", kHeadWithBody, 51, 3},
      {"zero length", "RTSP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", kHeadNoBody, 38, 0},
      {"empty length", "RTSP/1.0 200 OK\r\nContent-Length:\r\n\r\n", kHeadNoBody, 36, 0},
      {"negative length", "RTSP/1.0 200 OK\r\ncontent-length: -5\r\n\r\n", kHeadNegativeLength, 39, -5},
      {"length held at the limit", "RTSP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n", kHeadWithBody, 48,
       2147483647},
      {"length above the buffer is the assembler's to refuse", "RTSP/1.0 200 OK\r\nContent-Length: 10241\r\n\r\n",
       kHeadWithBody, 42, 10241},
      {"no end yet", "RTSP/1.0 200 OK\r\nCSeq: 1\r\n", kHeadIncomplete, 0, 0},
      {"LF LF is not an end", "RTSP/1.0 200 OK\nCSeq: 1\n\n", kHeadIncomplete, 0, 0},
      {"CR CR LF does not restart the match", "RTSP/1.0 200 OK\r\r\n\r\n", kHeadNoBody, 20, 0},
      {"text over the limit", "RTSP/1.0 200 OK\r\nX: " + long_value + "\r\n\r\n", kHeadTooLong, 0, 0},
      {"length in the start line is no field", "Content-Length: 5\r\nCSeq: 1\r\n\r\n", kHeadNoBody, 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tRtspHead head;
    EXPECT_EQ(ParseRtspHead(c.text, &head), c.result);
    EXPECT_EQ(head.length, c.length);
    EXPECT_EQ(head.content_length, c.content_length);
  }
}

TEST(RtspHeadTest, StartLineAndFields) {
  // Holds the awkward forms in one head: a double space, a tab after the colon, a trailing space,
  // a line without a colon and a bare LF.
  const std::string text =
      "PLAY  rtsp://h/x?a=1 RTSP/1.0\r\ncseq: 7\r\nSession:\t12345678;timeout=60 \r\nno colon here\r\n"
      "X-Two: first\nx-two: second\r\nEmpty:\r\n\r\nbody";
  tRtspHead head;
  // Text follows the head, yet without a Content-Length it is not counted as a body.
  ASSERT_EQ(ParseRtspHead(text, &head), kHeadNoBody);
  EXPECT_EQ(head.start[0], "PLAY");
  EXPECT_EQ(head.start[1], "rtsp://h/x?a=1");
  EXPECT_EQ(head.start[2], "RTSP/1.0");
  EXPECT_EQ(head.Field("CSeq"), "7");
  EXPECT_EQ(head.Field("session"), "12345678;timeout=60");
  EXPECT_EQ(head.Field("X-Two"), "first");  // the first of a repeated field, bare LF ends a line
  // Tells a field that is present but empty from one that is missing, since both return an empty
  // value.
  bool found = false;
  EXPECT_EQ(head.Field("Empty", &found), "");
  EXPECT_TRUE(found);
  EXPECT_EQ(head.Field("Missing", &found), "");
  EXPECT_FALSE(found);
  EXPECT_EQ(head.Field("no colon here"), "");
  // The 4 characters left out are "body".
  EXPECT_EQ(head.length, static_cast<int>(text.size()) - 4);

  // Only the first two spaces split the start line, so a reason phrase keeps its own spaces.
  ASSERT_EQ(ParseRtspHead("RTSP/1.0 454 Session Not Found\r\n\r\n", &head), kHeadNoBody);
  EXPECT_EQ(head.start[0], "RTSP/1.0");
  EXPECT_EQ(head.start[1], "454");
  EXPECT_EQ(head.start[2], "Session Not Found");
}

// Both ends are inclusive: 0 and kMaxBodyLength pass, and one step beyond either is refused.
TEST(RtspHeadTest, BodyLengthCheck) {
  const struct {
    int64_t length;
    bool allowed;
  } cases[] = {{-1, false}, {0, true}, {1, true}, {kMaxBodyLength, true}, {kMaxBodyLength + 1, false}};
  for (const auto& c : cases) EXPECT_EQ(BodyLengthAllowed(c.length), c.allowed) << c.length;
}

}  // namespace
}  // namespace QWRTSP
