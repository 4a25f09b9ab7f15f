/*
 * Pins the exact text the builder produces, down to each CR LF, so that a moved, missing or extra
 * header fails a test. One request object serves all the calls within a test: CSeq rises by one
 * with each request made, and the session and authorization set on it carry over to the requests
 * after, so the order of calls decides the expected text. Status lines, the status table, RTP-Info
 * and Range are checked from plain values, without a request.
 */
#include "streaming/rtsp/rtsp_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace QWRTSP {
namespace {

class RtspReqTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so CSeq starts again at 1 in each of them.
  RtspReqTest() {
    req_.url_ = "rtsp://h/s";
    req_.user_agent_ = "UA";
  }
  CRtspReq req_;
};

// Twelve requests run through the one object, so a call put in the middle shifts the CSeq of all
// the expectations below it.
TEST_F(RtspReqTest, GoldenRequests) {
  EXPECT_EQ(req_.MakeOptions(), "OPTIONS rtsp://h/s RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: UA\r\n\r\n");
  EXPECT_EQ(req_.MakeDescribe(),
            "DESCRIBE rtsp://h/s RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\nUser-Agent: UA\r\n\r\n");
  // A relative control is joined to the URL with a slash. No Session line appears, because
  // session_ is still empty at this point.
  EXPECT_EQ(req_.MakeSetup("trackID=1", 0, 1, RTPonRTSP),
            "SETUP rtsp://h/s/trackID=1 RTSP/1.0\r\nCSeq: 3\r\n"
            "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nUser-Agent: UA\r\n\r\n");
  // Set by hand in place of a server's SETUP answer; the requests from here on carry a Session
  // line.
  req_.session_ = "gy3C";
  // A control that is itself an rtsp URL replaces the request URL instead of being appended to it.
  EXPECT_EQ(req_.MakeSetup("rtsp://other/x/stream=1", 5000, 5001, Unicast),
            "SETUP rtsp://other/x/stream=1 RTSP/1.0\r\nCSeq: 4\r\nSession: gy3C\r\n"
            "Transport: RTP/AVP;unicast;client_port=5000-5001\r\nUser-Agent: UA\r\n\r\n");
  // Multicast leaves the two port arguments out of the text, so the zeros here never show.
  EXPECT_EQ(req_.MakeSetup("t", 0, 0, Multicast),
            "SETUP rtsp://h/s/t RTSP/1.0\r\nCSeq: 5\r\nSession: gy3C\r\n"
            "Transport: RTP/AVP;multicast;mode=receive\r\nUser-Agent: UA\r\n\r\n");
  // Start 0 is a real position and gives "0.000-", while an end of 0 leaves the range open and a
  // scale of 0 drops the Scale line.
  EXPECT_EQ(req_.MakePlay(0, 0, 0),
            "PLAY rtsp://h/s RTSP/1.0\r\nCSeq: 6\r\nSession: gy3C\r\nRange: npt=0.000-\r\nUser-Agent: UA\r\n\r\n");
  // Times are written with three decimals and the scale with one: 12.5 becomes 12.500 and 2
  // becomes 2.0.
  EXPECT_EQ(req_.MakePlay(12.5, 20, 2),
            "PLAY rtsp://h/s RTSP/1.0\r\nCSeq: 7\r\nSession: gy3C\r\nRange: npt=12.500-20.000\r\nScale: 2.0\r\n"
            "User-Agent: UA\r\n\r\n");
  // A negative start drops the Range line altogether, which in RTSP resumes play from where it was
  // paused.
  EXPECT_EQ(req_.MakePlay(-1, 0, 0), "PLAY rtsp://h/s RTSP/1.0\r\nCSeq: 8\r\nSession: gy3C\r\nUser-Agent: UA\r\n\r\n");
  // The clock range is passed through as text, so the caller supplies the closing hyphen of an
  // open range.
  EXPECT_EQ(req_.MakePlayClock("20130305T090000Z-", 0),
            "PLAY rtsp://h/s RTSP/1.0\r\nCSeq: 9\r\nSession: gy3C\r\nRange: clock=20130305T090000Z-\r\n"
            "User-Agent: UA\r\n\r\n");
  EXPECT_EQ(req_.MakePause(), "PAUSE rtsp://h/s RTSP/1.0\r\nCSeq: 10\r\nSession: gy3C\r\nUser-Agent: UA\r\n\r\n");
  EXPECT_EQ(req_.MakeGetParameter(),
            "GET_PARAMETER rtsp://h/s RTSP/1.0\r\nCSeq: 11\r\nSession: gy3C\r\nUser-Agent: UA\r\n\r\n");
  EXPECT_EQ(req_.MakeTeardown(),
            "TEARDOWN rtsp://h/s RTSP/1.0\r\nCSeq: 12\r\nSession: gy3C\r\nUser-Agent: UA\r\n\r\n");
  EXPECT_EQ(req_.method_, "TEARDOWN");
}

// Empty values are not treated alike: OPTIONS and PAUSE drop an empty User-Agent, while DESCRIBE
// and GET_PARAMETER write the header with no value. PAUSE and GET_PARAMETER also write an empty
// Session, which SETUP leaves out.
TEST_F(RtspReqTest, EmptyUserAgentAndSession) {
  req_.user_agent_ = "";
  EXPECT_EQ(req_.MakeOptions(), "OPTIONS rtsp://h/s RTSP/1.0\r\nCSeq: 1\r\n\r\n");
  EXPECT_EQ(req_.MakeDescribe(),
            "DESCRIBE rtsp://h/s RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\nUser-Agent: \r\n\r\n");
  EXPECT_EQ(req_.MakePause(), "PAUSE rtsp://h/s RTSP/1.0\r\nCSeq: 3\r\nSession: \r\n\r\n");
  EXPECT_EQ(req_.MakeGetParameter(),
            "GET_PARAMETER rtsp://h/s RTSP/1.0\r\nCSeq: 4\r\nSession: \r\nUser-Agent: \r\n\r\n");
}

TEST_F(RtspReqTest, AnnounceCarriesTheBodyLength) {
  const std::string sdp(300, 's');
  const CString text = req_.MakeAnnounce(CString(sdp));
  EXPECT_EQ(text, "ANNOUNCE rtsp://h/s RTSP/1.0\r\nCSeq: 1\r\nContent-Type: application/sdp\r\nUser-Agent: UA\r\n"
                  "Content-Length: 300\r\n\r\n" + CString(sdp));
}

// Basic credentials do not depend on the method or the URL, so one fixed line must turn up
// unchanged in each request.
TEST_F(RtspReqTest, BasicAuthGoesIntoEveryRequest) {
  req_.SetBasicAuth("user", "secret");
  const char* kLine = "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n";
  EXPECT_EQ(req_.MakeDescribe(), CString("DESCRIBE rtsp://h/s RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n"
                                         "User-Agent: UA\r\n") + kLine + "\r\n");
  req_.session_ = "S";
  // The session's authorization goes with PAUSE, TEARDOWN and GET_PARAMETER
  // too: protected servers refuse them otherwise.
  for (const CString& text : {req_.MakeOptions(), req_.MakeSetup("t", 0, 1, RTPonRTSP), req_.MakePlay(0, 0, 0),
                              req_.MakePause(), req_.MakeTeardown(), req_.MakeGetParameter()}) {
    // Find gives the position of the match, or a negative number when there is none.
    EXPECT_GE(text.Find(kLine), 0) << text.GetString();
  }
}

// A digest response hashes the method and the URI together with the credentials, realm and nonce,
// so a value computed for DESCRIBE cannot be sent with SETUP. The method and URI given to
// SetDigestAuth therefore do not bind the later requests.
TEST_F(RtspReqTest, DigestIsRebuiltForEachMethodAndUri) {
  req_.SetDigestAuth("user", "GStreamer Server", "secret", "abc123", "DESCRIBE", "rtsp://h/s");
  EXPECT_EQ(req_.MakeDescribe(),
            "DESCRIBE rtsp://h/s RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\nUser-Agent: UA\r\n"
            "Authorization: Digest username=\"user\", realm=\"GStreamer Server\", nonce=\"abc123\", "
            "uri=\"rtsp://h/s\", response=\"8cbe26220deda7465bfed5ced4429f78\"\r\n\r\n");
  // The hashed URI is the track's full URL, the same one that stands in the SETUP request line.
  const CString setup = req_.MakeSetup("trackID=1", 0, 1, RTPonRTSP);
  EXPECT_GE(setup.Find("uri=\"rtsp://h/s/trackID=1\", response=\"43d2475d212f19eef6c115fed49e99f9\""), 0)
      << setup.GetString();
  req_.ClearAuth();
  EXPECT_LT(req_.MakeOptions().Find("Authorization"), 0);
}

TEST(RtspResTest, StatusLineAndDate) {
  CRtspRes res;
  res.SetStatusLine(461, GetStatusString(461));
  EXPECT_EQ(res.GetString(), "RTSP/1.0 461 Unsupported transport\r\n");
  res.SetStatusLine(299, GetStatusString(299));
  EXPECT_EQ(res.GetString(), "RTSP/1.0 299 \r\n");
  res.AddDate();
  const CString text = res.GetString();
  // Guards the slices below: 15 characters of status line and 6 of "Date: " make 21.
  ASSERT_GT(text.GetLength(), 21);
  EXPECT_EQ(text.Mid(15, 6), "Date: ");
  EXPECT_EQ(text.Right(5), "GMT\r\n");
  // 37 is 6 for "Date: ", 29 for the date itself and 2 for CR LF.
  EXPECT_EQ(text.GetLength(), 15 + 37);  // "Date: Tue, 05 Mar 2013 09:04:01 GMT" CR LF
}

TEST(RtspStatusTest, Table) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {{100, "Continue"}, {250, "Low on Storage Space"}, {455, "Method Not Valid in This State"},
               {459, "Aggregate operation not allowed"}, {462, "Destination unreachable"},
               {504, "Gateway Time-out"}, {505, "RTSP Version not supported"}, {551, "Option not supported"},
               {299, ""}, {0, ""}};
  for (const Case& c : cases) EXPECT_EQ(GetStatusString(c.code), c.text) << c.code;
  int known = 0;
  // Counts each code with a phrase, so an entry added to or lost from the table shows up even if
  // the cases above do not name it.
  for (int code = 0; code < 1000; ++code) known += GetStatusString(code).IsEmpty() ? 0 : 1;
  EXPECT_EQ(known, 44);
}

// The flags alone choose which fields are printed; entry_count is not set here, and a value
// without its flag would stay out of the text.
TEST(RtspCodecTest, FormatRtpInfo) {
  tPlayInfo info;
  info.entries[0].flags = kRtpInfoUrl | kRtpInfoSeq | kRtpInfoRtpTime;
  info.entries[0].url = "trackID=1";
  info.entries[0].seq = 5;
  info.entries[0].rtptime = 900;
  info.entries[1].flags = kRtpInfoUrl | kRtpInfoSeq;
  info.entries[1].url = "trackID=2";
  info.entries[1].seq = 7;
  EXPECT_EQ(FormatRtpInfo(info), "url=trackID=1;seq=5;rtptime=900;\r\n,url=trackID=2;seq=7;");

  // Slot 0 is empty, so the text must start with the entry of slot 1 and no separator before it.
  tPlayInfo video_only;
  video_only.entries[1] = info.entries[1];
  EXPECT_EQ(FormatRtpInfo(video_only), "url=trackID=2;seq=7;");

  tPlayInfo gap;
  gap.entries[0] = info.entries[0];
  gap.entries[1].flags = kRtpInfoSeq;  // no url: contributes nothing
  gap.entries[2].flags = kRtpInfoUrl | kRtpInfoSsrc;
  gap.entries[2].url = "m";
  gap.entries[2].ssrc = 3;
  EXPECT_EQ(FormatRtpInfo(gap), "url=trackID=1;seq=5;rtptime=900;\r\n,url=m;ssrc=3;");
}

// An npt end left unset gives an open range, and a clock start takes precedence over npt values
// that are still present. Seconds have six decimals here, against three in a PLAY request.
TEST(RtspCodecTest, FormatRange) {
  tPlayInfo info;
  info.npt_start = 10;
  EXPECT_EQ(FormatRange(info), "npt=10.000000-");
  info.npt_end = 20.5;
  EXPECT_EQ(FormatRange(info), "npt=10.000000-20.500000");
  info.clock_start = "20130305T090000Z";
  EXPECT_EQ(FormatRange(info), "clock=20130305T090000Z-");
}

}  // namespace
}  // namespace QWRTSP
