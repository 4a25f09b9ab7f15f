/*
 * Checks the reading side of a client: the text helpers for tokens and numbers, and the response
 * parser built on heads, ranges and RTP-Info. ParseHead must take in the text first; ParseResponse
 * then fills the parser's public fields from it. With an SDP attached, RTP-Info entries are sorted
 * into slots by matching their URLs to the controls of the media. Numbers too large for their type
 * are mostly held at the limit, and the cases pin where that applies.
 */
#include "streaming/rtsp/rtsp_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "streaming/rtsp/rtsp_text.h"
#include "streaming/rtsp/sdp.h"

namespace QWRTSP {
namespace {

// The position is both input and output, so successive calls walk the text. Leading delimiters are
// skipped: "a" is at index 2, and the position moves to 4, just past the comma after it. The last
// token does not yet report the end; only the call after it sets -1.
TEST(RtspTokenizerTest, FollowsTheFrameworkRule) {
  const CString text = ",,a,bc";
  int pos = 0;
  EXPECT_EQ(TokenizeText(text, ",", pos), "a");
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(TokenizeText(text, ",", pos), "bc");
  EXPECT_EQ(pos, 7);  // past the end: length + 1
  // The position is now beyond the text's length of 6, and RestOf has to accept that.
  EXPECT_EQ(RestOf(text, pos), "");
  EXPECT_EQ(TokenizeText(text, ",", pos), "");
  EXPECT_EQ(pos, -1);
}

// Leading blanks and a sign are accepted, and reading stops at the first character that is no
// digit. The lowest value is written as a subtraction because 2147483648 does not fit an int.
TEST(RtspNumberTest, ConvertsLikeTheCLibraryAndSaturates) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"  42abc", 42}, {"-7", -7}, {"+3", 3}, {"x", 0}, {"", 0},
               {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
  for (const Case& c : cases) EXPECT_EQ(TextToInt(c.text), c.value) << c.text;
  EXPECT_EQ(TextToInt64("5000000000"), 5000000000LL);
  EXPECT_DOUBLE_EQ(TextToReal("12.5"), 12.5);
}

// Times and rates read as reals become whole counts (npt seconds to ms,
// Scale to hundredths): out of range they are held at the limit, NaN is 0.
TEST(RtspNumberTest, RealsBecomeWholeCountsHeldAtTheLimits) {
  // Fractions are cut toward zero, so -0.0019 times 1000 is -1.9 and becomes -1.
  struct Case {
    const char* text;
    double factor;
    int32_t value;
    int64_t value64;
  } cases[] = {
      {"12.5", 1000, 12500, 12500},
      {"-0.0019", 1000, -1, -1},
      {"3000000", 1000, 2147483647, 3000000000LL},
      {"2147483.6479", 1000, 2147483647, 2147483647},
      {"-3000000", 1000, -2147483647 - 1, -3000000000LL},
      {"1e300", 1000, 2147483647, INT64_MAX},
      {"-1e300", 100, -2147483647 - 1, INT64_MIN},
      {"inf", 100, 2147483647, INT64_MAX},
      {"nan", 1000, 0, 0},
  };
  for (const Case& c : cases) {
    const double real = TextToReal(c.text) * c.factor;
    // A plain cast of a double outside the integer's range is undefined in C++, hence the helpers.
    EXPECT_EQ(RealToInt(real), c.value) << c.text;
    EXPECT_EQ(RealToInt64(real), c.value64) << c.text;
  }
}

TEST(RtspResHeadParserTest, ParseHeadResults) {
  struct Case {
    std::string text;
    tParseResult result;
    int content_length;
  } cases[] = {
      {"RTSP/1.0 200 OK\r\nCSeq: 1\r\n", kHeadIncomplete, 0},
      {"RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n", kHeadNoBody, 0},
      {"RTSP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", kHeadNoBody, 0},
      {"RTSP/1.0 200 OK\r\nContent-Length: 120\r\n\r\n", kHeadWithBody, 120},
      {"RTSP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n", kHeadNegativeLength, -5},
  };
  for (const Case& c : cases) {
    CRtspResHeadParser p;
    EXPECT_EQ(p.ParseHead(c.text), c.result) << c.text;
    EXPECT_EQ(p.content_length_, c.content_length) << c.text;
  }
}

TEST(RtspResHeadParserTest, HeadLengthLimitIs4096) {
  const std::string start = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nX: ";
  // The start takes 29 characters and the closing line ends 4, which leaves 4063 for the filler.
  std::string exact = start + std::string(4096 - start.size() - 4, 'a') + "\r\n\r\n";
  ASSERT_EQ(exact.size(), 4096u);
  CRtspResHeadParser p;
  EXPECT_EQ(p.ParseHead(exact), kHeadNoBody);
  // The added byte lies after the head's end and still gives kHeadTooLong: the limit applies to
  // all the text passed in.
  EXPECT_EQ(p.ParseHead(exact + "b"), kHeadTooLong);
}

TEST(RtspResHeadParserTest, ParsesAResponse) {
  CRtspResHeadParser p;
  ASSERT_EQ(p.ParseHead("RTSP/1.0 200 OK\r\ncseq: 7\r\nSession: 12345678;timeout=60\r\n"
                        "Transport: RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=1A2B3C4D\r\n"
                        "Server: GStreamer RTSP server\r\nPublic: OPTIONS, DESCRIBE\r\n\r\n"),
            kHeadNoBody);
  ASSERT_TRUE(p.ParseResponse());
  EXPECT_EQ(p.status_code_, 200);
  EXPECT_EQ(p.reason_, "OK");
  EXPECT_EQ(p.cseq_, 7);
  // Only the part before the semicolon is kept; the timeout parameter is cut off.
  EXPECT_EQ(p.session_, "12345678");
  EXPECT_EQ(p.server_, "GStreamer RTSP server");
  EXPECT_EQ(p.public_, "OPTIONS, DESCRIBE");
  uint32_t ssrc = 0;
  ASSERT_TRUE(p.GetTransportSsrc(ssrc));
  // The ssrc in a Transport header is read as hexadecimal, unlike the decimal one in RTP-Info.
  EXPECT_EQ(ssrc, 0x1A2B3C4Du);
}

// The status line is read before CSeq is looked for, so a response without CSeq fails but leaves
// status 200 behind. The protocol name may be in any case, while the version must be 1.0.
TEST(RtspResHeadParserTest, StatusLineAndCSeqRules) {
  struct Case {
    const char* text;
    bool ok;
    int status;
  } cases[] = {
      {"rtsp/1.0 401 Unauthorized\r\nCSeq: 2\r\n\r\n", true, 401},
      {"RTSP/1.1 200 OK\r\nCSeq: 2\r\n\r\n", false, 0},
      {"RTSP/1.0 200 OK\r\nServer: x\r\n\r\n", false, 200},
      {"HTTP/1.0 200 OK\r\nCSeq: 2\r\n\r\n", false, 0},
      {"RTSP/1.0\r\nCSeq: 2\r\n\r\n", false, 0},
  };
  for (const Case& c : cases) {
    CRtspResHeadParser p;
    p.ParseHead(c.text);
    EXPECT_EQ(p.ParseResponse(), c.ok) << c.text;
    EXPECT_EQ(p.status_code_, c.status) << c.text;
  }
}

// Both challenges use the same header name, so they are told apart by their scheme, which is
// removed from the stored text. Taking just the first header would lose the Digest one.
TEST(RtspResHeadParserTest, ReadsBothChallenges) {
  CRtspResHeadParser p;
  p.ParseHead("RTSP/1.0 401 Unauthorized\r\nCSeq: 3\r\nWWW-Authenticate: Basic realm=\"b\"\r\n"
              "WWW-Authenticate: Digest realm=\"x\", nonce=\"y\"\r\n\r\n");
  ASSERT_TRUE(p.ParseResponse());
  EXPECT_EQ(p.basic_challenge_, "realm=\"b\"");
  EXPECT_EQ(p.digest_challenge_, "realm=\"x\", nonce=\"y\"");
}

// Slot 0 is for audio and slot 1 for video, whatever order the answer lists them in. The video URL
// comes first here and must still land in slot 1, found by its control.
TEST(RtspResHeadParserTest, RtpInfoFillsSlotsByControl) {
  CSDP sdp;
  ASSERT_TRUE(sdp.Parse("v=0\r\nm=audio 0 RTP/AVP 0\r\na=control:trackID=1\r\nm=video 0 RTP/AVP 96\r\n"
                        "a=control:trackID=2\r\n"));
  CRtspResHeadParser p;
  // Has to come before ParseResponse, which needs the controls to choose the slots.
  p.AttachSdp(&sdp);
  p.ParseHead("RTSP/1.0 200 OK\r\nCSeq: 5\r\nRange: npt=10-20\r\nRTP-Info: url=rtsp://h/s/trackID=2;seq=10;"
              "rtptime=900,url=rtsp://h/s/trackID=1;seq=5\r\n\r\n");
  ASSERT_TRUE(p.ParseResponse());
  const tPlayInfo& info = p.play_info_;
  EXPECT_EQ(info.entry_count, 2);
  EXPECT_EQ(info.entries[1].url, "trackID=2");
  EXPECT_EQ(info.entries[1].seq, 10u);
  EXPECT_EQ(info.entries[1].rtptime, 900u);
  // 11 is url 1, seq 2 and rtptime 8; the audio entry has no rtptime and so stays at 3.
  EXPECT_EQ(info.entries[1].flags, 11u);
  EXPECT_EQ(info.entries[0].url, "trackID=1");
  EXPECT_EQ(info.entries[0].seq, 5u);
  EXPECT_EQ(info.entries[0].flags, 3u);
  EXPECT_DOUBLE_EQ(info.npt_start, 10);
  EXPECT_DOUBLE_EQ(info.npt_end, 20);
}

TEST(RtspResHeadParserTest, RtpInfoNumbers) {
  tPlayInfo info;
  // With no SDP to match against, the entry goes into the first slot.
  ParseRtpInfo(info, "url=a;ssrc=3000000000;rtptime=5000000000", nullptr);
  EXPECT_EQ(info.entries[0].ssrc, 2147483647u);  // decimal int, held at the limit
  // rtptime keeps the low 32 bits instead: 5000000000 less 4294967296 is 705032704.
  EXPECT_EQ(info.entries[0].rtptime, static_cast<uint32_t>(5000000000ULL));
  tPlayInfo full;
  // All three slots count as taken, so a further entry is refused.
  full.entry_count = 3;
  EXPECT_FALSE(ParseRtpInfo(full, "url=a", nullptr));
}

TEST(RtspRangeTest, NptAndClock) {
  struct Case {
    const char* range;
    bool ok;
    double start, end;
  } cases[] = {{"npt=0.000-", true, 0, 0}, {"npt=10-20", true, 10, 20}, {"npt=now-", true, 0, 0},
               {"clock=x", false, 0, 0},   {"npt=", false, 0, 0}};
  for (const Case& c : cases) {
    // Starting from -1 shows that a result of 0 was really written.
    double s = -1, e = -1;
    EXPECT_EQ(ParseNptRange(c.range, s, e), c.ok) << c.range;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(s, c.start) << c.range;
      EXPECT_DOUBLE_EQ(e, c.end) << c.range;
    }
  }
  CString start, end;
  ASSERT_TRUE(ParseClockRange("clock=20130305T090000Z-20130305T100000Z", start, end));
  EXPECT_EQ(start, "20130305T090000Z");
  EXPECT_EQ(end, "20130305T100000Z");
}

// A URL without a port gives 554, the standard RTSP port, and the call succeeds even when the host
// is empty.
TEST(RtspUrlTest, Port) {
  struct Case {
    const char* url;
    int port;
  } cases[] = {{"rtsp://h:8554/x", 8554}, {"rtsp://h/x", 554}, {"rtsp://h", 554}, {"rtsp://", 554}};
  for (const Case& c : cases) {
    int port = 0;
    EXPECT_TRUE(GetUrlPort(c.url, port));
    EXPECT_EQ(port, c.port) << c.url;
  }
  EXPECT_EQ(GetUrlHost("rtsp://127.0.0.1:8554/test"), "127.0.0.1");
}

}  // namespace
}  // namespace QWRTSP
