/*
 * Checks the exact text that the access, client and web logs write, byte for byte including CR LF.
 * A fixture fixes the clock and gives each test its own folder; a test fills a record, passes it
 * to a log's line function and compares the resulting file or returned string. The web log text is
 * also checked without a file, by field mask. The last test calls the escaping and masking helpers
 * directly, whose effects also show in the expected log lines.
 */
#include "streaming/server/record_logs.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "streaming/server/log_text.h"
#include "streaming/server/tests/temp_folder.h"

namespace {

// SYSTEMTIME holds the day of the week between month and day, so this is 2026-03-07 09:05:04.321.
void FixedUtc(SYSTEMTIME* t) { *t = SYSTEMTIME{2026, 3, 0, 7, 9, 5, 4, 321}; }

class RecordLogsTest : public ::testing::Test {
 protected:
  // The clock is set through a free function and not per log, so TearDown must take it back or
  // FixedUtc would stay set for later tests.
  void SetUp() override { SetRecordLogClock(&FixedUtc); }
  void TearDown() override { SetRecordLogClock(nullptr); }
  tLogSettings Settings() const {
    tLogSettings s;
    s.enable = 1;
    s.header = 1;
    s.fileName = "acc";
    s.path = dir_.path();
    s.level = 6;
    s.partition = 3;
    return s;
  }
  // The one file the log wrote.
  std::string OnlyFile() const {
    // Stays empty if the folder has no file; with several, the last one visited wins, so a test
    // must write just one.
    std::string found;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) found = e.path();
    return TempFolder::read(found);
  }
  TempFolder dir_;
};

// A record whose play time and byte counts are all nonzero, so it is logged as it stands; tests
// change single fields. The sent count exceeds 32 bits to show that it is not cut.
tAccessRecord Played() {
  tAccessRecord r;
  r.url = "rtsp://10.0.0.1/live/ch1?OTP=abc123&x=1";
  r.clientIp = "10.0.0.9";
  r.userAgent = "Foo Player, 1.0";
  r.lastMethod = "TEARDOWN";
  r.status = 200;
  r.startTime = "26-03-07+09:04:00";
  r.timeTaken = 65;
  r.playTime = 60;
  r.bytesSent = 123456789012LL;
  r.bytesReceived = 345;
  return r;
}

TEST_F(RecordLogsTest, AccessLineAndHeader) {
  CAccessLog log;
  log.Open(Settings());
  AccessLogHeader(log);
  AccessLogLine(Played(), log);
  tAccessRecord hostile = Played();
  // CR, LF and tab must come out as %0D, %0A and %09, which keeps the record on one line.
  hostile.userAgent = "Evil\r\nInjected line\t";
  hostile.url = "rtsp://user:pw@h/x";
  AccessLogLine(hostile, log);
  EXPECT_EQ(
      "\r\n#Software: Quorvane Brivon Darvik\r\n#Version: 0.1\r\n#Date: [26-03-07 09:05:04]\r\n"
      "#Fields: time cs-uri c-ip cs(User-Agent) sc-rtsp_status sc-status start-time time-taken playtime-taken "
      "sc-bytes cs-bytes\r\n"
      "[09:05:04.321] rtsp://10.0.0.1/live/ch1?OTP=***&x=1 10.0.0.9 Foo+Player~+1.0 TEARDOWN 200 "
      "26-03-07+09:04:00 65 60 123456789012 345\r\n"
      "[09:05:04.321] rtsp://***@h/x 10.0.0.9 Evil%0D%0AInjected+line%09 TEARDOWN 200 "
      "26-03-07+09:04:00 65 60 123456789012 345\r\n",
      OnlyFile());
}

// Zeroes one of the three values at a time, so each alone must suppress the line. The empty folder
// also shows that Open creates no file by itself.
TEST_F(RecordLogsTest, SessionsWithoutMediaLeaveNoAccessLine) {
  CAccessLog log;
  log.Open(Settings());
  tAccessRecord r = Played();
  r.playTime = 0;
  AccessLogLine(r, log);
  r = Played();
  r.bytesSent = 0;
  AccessLogLine(r, log);
  r = Played();
  r.bytesReceived = 0;
  AccessLogLine(r, log);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(RecordLogsTest, ClientConnectLine) {
  CQWLog log;
  tLogSettings s = Settings();
  log.Init(s.partition, "client", s.path.c_str(), 6, 0, 0);
  ClientLogHeader(log);
  tClientRecord r;
  r.current = 2;
  // The comma becomes ~ and the blank +, so the URL cannot be taken for two columns.
  r.url = "rtsp://cam/a, b";
  r.lastMethod = "PLAY";
  r.transportMode = "RTPonRTSP";
  r.startTime = "26-03-07 18:05:00";
  r.duration = 12;
  r.sourceIp = "10.1.1.1";
  r.sourcePort = 554;
  r.sent = 10;
  r.received = 20000000000LL;
  r.error = 101;
  r.sysError = 0;
  ClientLogLine(r, log);
  EXPECT_EQ(
      "\r\n#[26-03-07 09:05:04] Start Service \r\n#time, cur, rtsp_url, last_method, t-mode, s-time, dur, s-ip, "
      "s-port, snd, rcv, err, syserr\r\n"
      "[09:05:04.321] 2, rtsp://cam/a~+b, PLAY, RTPonRTSP, 26-03-07 18:05:00, 12, 10.1.1.1, 554, 10, 20000000000, "
      "101, 0\r\n",
      OnlyFile());
}

TEST_F(RecordLogsTest, W3CHeaderAndLinesFollowTheFieldMask) {
  EXPECT_EQ(
      "#Software: Tarvello 1.0\r\n#Version: 1.0\r\n#Date: 2026-03-07 09:05:04\r\n#Fields: time c-ip sc-status \r\n",
      WebLogHeaderText(0x806));
  tW3CRecord r;
  r.clientIp = "127.0.0.1";
  r.status = 200;
  r.method = "GET";
  r.uriStem = "/info";
  r.uriQuery = "Full=1&token=s3cret";
  r.cookie = "sid=abc; theme=dark";
  EXPECT_EQ("09:05:04 127.0.0.1 200 \r\n", WebLogLineText(r, 0x806));
  // With all mask bits set, empty texts appear as "-" and unset numbers as 0, which keeps the
  // columns aligned with the header.
  const std::string all = WebLogLineText(r, -1);
  EXPECT_EQ(
      "2026-03-07 09:05:04 127.0.0.1 - - - - 0 GET /info Full=1&token=*** 200 0 0 0 0 - - - sid=***;theme=*** - \r\n",
      all);
  const std::string header = WebLogHeaderText(-1);
  EXPECT_NE(std::string::npos, header.find("cs(User-Agent) cs(Cookie) cs(Referer) \r\n"));

  r.userAgent = std::string(5000, 'a');  // the line is cut at 4096 with CR LF
  // This mask selects the user agent alone: 4094 letters remain, then CR LF.
  const std::string cut = WebLogLineText(r, 0x40000);
  EXPECT_EQ(4096u, cut.size());
  EXPECT_EQ("\r\n", cut.substr(4094));
}

TEST_F(RecordLogsTest, W3CFileIsNamedExAndWrittenOnlyWhenEnabled) {
  tHttpSettings s;
  s.weblog = Settings();
  s.webFlag = 0x4;
  s.weblog.enable = 0;
  WebLogOpen(s);
  tW3CRecord r;
  WebLogLine(r);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
  s.weblog.enable = 1;
  WebLogOpen(s);
  WebLogLine(r);
  // WebLog() is shared state that outlives this test, so it must not keep the file in this test's
  // folder open.
  WebLog().m_log.Init(0, "", "", 6, 0, 0);  // close it again
  const std::string text = OnlyFile();
  EXPECT_EQ(WebLogHeaderText(0x4) + "- \r\n", text);
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(0u, e.path().filename().string().rfind("ex_", 0));
  }
}

TEST(LogText, FieldsAndSecrets) {
  EXPECT_EQ("-", LogField("", true));
  EXPECT_EQ("a~b+c%25", LogField("a,b c%", true));
  EXPECT_EQ("a,b", LogField("a,b", false));
  // Names match whatever their case, and a=1 shows that other parameters keep their values.
  EXPECT_EQ("rtsp://h/x?otp=***&SrcOtp=***&pwd=***&a=1", MaskUrlSecrets("rtsp://h/x?otp=1&SrcOtp=2&pwd=3&a=1"));
  EXPECT_EQ("rtsp://h/x", MaskUrlSecrets("rtsp://h/x"));
}

}  // namespace
