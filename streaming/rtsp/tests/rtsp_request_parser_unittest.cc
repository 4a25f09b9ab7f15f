/*
 * Checks the serving side: a request head is parsed, validated and turned into a result with the
 * status code to answer, and its URL and Transport header are split into the parts that choose a
 * stream and its delivery. ParseHead has to see a complete head before ParseRequest can judge it.
 * URL and transport splitting work on the parser's fields alone, so those tests set the fields
 * directly.
 */
#include "streaming/rtsp/rtsp_request_parser.h"

#include <gtest/gtest.h>

namespace QWRTSP {
namespace {

// The method is matched in any case. A missing part is reported as the first thing that fails: a
// lone "OPTIONS" lacks both URL and version and is a bad URL, and status stays 0 when the request
// is accepted. Some needs depend on the method: SETUP must have a Transport and DESCRIBE a
// User-Agent, while OPTIONS passes without either check.
TEST(RtspReqHeadParserTest, RequestChecksTable) {
  struct Case {
    const char* text;
    int result;
    int status;
  } cases[] = {
      {"describe rtsp://h/live/cam1 RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: t\r\n\r\n", kRequestOk, 0},
      {"FOO rtsp://h/x RTSP/1.0\r\nCSeq: 1\r\n\r\n", kRequestBadMethod, 405},
      {"OPTIONS\r\nCSeq: 1\r\n\r\n", kRequestBadUrl, 400},
      {"DESCRIBE http://h/x RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: t\r\n\r\n", kRequestBadUrl, 400},
      {"OPTIONS rtsp://h/x RTSP/1.1\r\nCSeq: 1\r\n\r\n", kRequestBadVersion, 505},
      {"OPTIONS rtsp://h/x\r\nCSeq: 1\r\n\r\n", kRequestBadVersion, 505},
      {"OPTIONS rtsp://h/x RTSP/1.0\r\nServer: 1\r\n\r\n", kRequestNoCSeq, 400},
      {"SETUP rtsp://h/x/trackID=1 RTSP/1.0\r\nCSeq: 1\r\n\r\n", kRequestNoTransport, 461},
      {"DESCRIBE rtsp://h/x RTSP/1.0\r\nCSeq: 1\r\n\r\n", kRequestNoUserAgent, 401},
  };
  for (const Case& c : cases) {
    CRtspReqHeadParser p;
    ASSERT_NE(p.ParseHead(c.text), kHeadIncomplete) << c.text;
    int status = 0;
    EXPECT_EQ(p.ParseRequest(status), c.result) << c.text;
    EXPECT_EQ(status, c.status) << c.text;
  }
}

// Which path piece becomes the name differs: "live/cam1" gives cam1 with base live, but
// "clip.mp4/trackID=1" gives clip.mp4 with base trackID=1. A single piece goes to the base and
// leaves the name empty. The port stays 0 when the URL has none, with no default put in.
TEST(RtspReqHeadParserTest, UrlSplit) {
  struct Case {
    const char* url;
    const char* name;
    const char* base;
    const char* query;
    int port;
  } cases[] = {
      {"rtsp://h/live/cam1", "cam1", "live", "", 0},
      {"rtsp://h:8554/clip.mp4/trackID=1", "clip.mp4", "trackID=1", "", 8554},
      {"rtsp://h/clip.mp4", "", "clip.mp4", "", 0},
      {"rtsp://h/live/cam1?srcip=1.2.3.4&x=1", "cam1", "live", "srcip=1.2.3.4&x=1", 0},
  };
  for (const Case& c : cases) {
    CRtspReqHeadParser p;
    p.url_ = c.url;
    EXPECT_TRUE(p.ParseUrl()) << c.url;
    EXPECT_EQ(p.name_part_, c.name) << c.url;
    EXPECT_EQ(p.base_part_, c.base) << c.url;
    EXPECT_EQ(p.query_, c.query) << c.url;
    EXPECT_EQ(p.port_, c.port) << c.url;
  }
  CRtspReqHeadParser q;
  q.url_ = "rtsp://h/live/cam1?srcip=1.2.3.4&x=1";
  q.ParseUrl();
  // The key is passed with its equals sign, and the value ends at the next ampersand. "ALL"
  // returns the whole query.
  EXPECT_EQ(q.GetUrlParam("srcip="), "1.2.3.4");
  EXPECT_EQ(q.GetUrlParam("ALL"), "srcip=1.2.3.4&x=1");
}

// The number pair holds channels for interleaved delivery and client ports for unicast. Parameter
// names must match in full, so x_client_port chooses nothing, and unicast without ports or
// channels is refused.
TEST(RtspReqHeadParserTest, TransportModes) {
  struct Case {
    const char* transport;
    bool ok;
    tCastType mode;
    int first, second;
  } cases[] = {
      {"RTP/AVP/TCP;unicast;interleaved=0-1", true, RTPonRTSP, 0, 1},
      {"RTP/AVP;unicast;client_port=5000-5001", true, Unicast, 5000, 5001},
      {"RTP/AVP;multicast", true, Multicast, -9, -9},
      {"RTP/AVP;client_port=6000-6001", true, Unicast, 6000, 6001},
      // Parameters in any order; those that choose no delivery are passed
      // over.
      {"RTP/AVP;unicast;mode=play;client_port=1-2", true, Unicast, 1, 2},
      {"RTP/AVP;destination=192.0.2.1;client_port=7000-7001;unicast", true, Unicast, 7000, 7001},
      {"RTP/AVP/TCP;mode=\"PLAY\";interleaved=2-3;unicast", true, RTPonRTSP, 2, 3},
      {"RTP/AVP ; ttl=4 ; client_port = 8000-8001", true, Unicast, 8000, 8001},
      {"RTP/AVP;client_port=4000-4001;multicast", true, Multicast, -9, -9},
      // The first transport offered is the one taken.
      {"RTP/AVP/TCP;unicast;interleaved=4-5,RTP/AVP;unicast;client_port=9000-9001", true, RTPonRTSP, 4, 5},
      {"RTP/AVP;unicast;destination=192.0.2.1", false, UnknownCast, -9, -9},
      {"RTP/AVP;unicast;x_client_port=1-2", false, UnknownCast, -9, -9},
  };
  for (const Case& c : cases) {
    CRtspReqHeadParser p;
    p.url_ = "rtsp://h/s/trackID=1";
    p.transport_ = c.transport;
    CString track;
    // -9 occurs in no header, so finding it afterwards proves that multicast and refused
    // transports leave the outputs alone.
    int first = -9, second = -9;
    tCastType mode = UnknownCast;
    EXPECT_EQ(p.GetTransport(track, first, second, mode), c.ok) << c.transport;
    EXPECT_EQ(mode, c.mode) << c.transport;
    EXPECT_EQ(first, c.first) << c.transport;
    EXPECT_EQ(second, c.second) << c.transport;
    // The track comes from the URL and is filled in even when the transport is refused.
    EXPECT_EQ(track, "trackID=1");
  }
}

TEST(RtspReqHeadParserTest, SessionIdAndNegativeLength) {
  CRtspReqHeadParser p;
  // A negative length in a request is reported as kHeadWithBody, where the response parser returns
  // kHeadNegativeLength.
  EXPECT_EQ(p.ParseHead("PLAY rtsp://h/x RTSP/1.0\r\nCSeq: 4\r\nSession: 81985529216486895\r\n"
                        "Content-Length: -5\r\n\r\n"),
            kHeadWithBody);
  int status = 0;
  EXPECT_EQ(p.ParseRequest(status), kRequestOk);
  // The id needs 64 bits; a 32-bit conversion would not hold it.
  EXPECT_EQ(p.session_id_, 81985529216486895LL);
  EXPECT_EQ(p.cseq_, 4);
}

}  // namespace
}  // namespace QWRTSP
