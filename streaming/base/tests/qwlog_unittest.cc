#include "streaming/base/qwlog.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

SYSTEMTIME g_now;
void FixedTime(SYSTEMTIME* t) { *t = g_now; }

void SetNow(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  g_now = SYSTEMTIME{static_cast<WORD>(y), static_cast<WORD>(mo), 0, static_cast<WORD>(d), static_cast<WORD>(h),
                     static_cast<WORD>(mi), static_cast<WORD>(s), static_cast<WORD>(ms)};
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class QWLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qwlog_XXXXXX";
    dir_ = mkdtemp(tmpl);
    SetNow(2013, 3, 1, 14, 5, 7, 42);
    CQWLog::SetTimeSource(&FixedTime);
  }
  void TearDown() override {
    CQWLog::SetTimeSource(nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path Path(const char* name) const { return std::filesystem::path(dir_) / name; }
  std::string dir_;
};

TEST_F(QWLogTest, LineFormatAndFileNameByHour) {
  CQWLog log;
  log.Init(2, "rtsp_session", dir_.c_str(), 6, 0, 0);
  EXPECT_EQ(1, log.Log(5, "[CRtspPlayer::Start] %d%%\r\n", 50));
  EXPECT_EQ(1, log.Log(1, "plain\r\n"));
  EXPECT_EQ("[14:05:07.042][Info] [CRtspPlayer::Start] 50%\r\n[14:05:07.042] plain\r\n",
            ReadFile(Path("rtsp_session_2013030114.log")));
}

TEST_F(QWLogTest, IdGoesIntoTheFileName) {
  CQWLog log;
  log.Init(3, "access", dir_.c_str(), 6, 7, 0);
  log.WriteLog("x");
  EXPECT_TRUE(std::filesystem::exists(Path("access_0000000007_20130301.log")));
}

TEST_F(QWLogTest, LevelsAboveTheConfiguredOneAreFiltered) {
  CQWLog log;
  log.Init(3, "lv", dir_.c_str(), 3, 0, 0);
  const struct {
    int level;
    bool written;
  } kCases[] = {{1, true}, {2, true}, {3, true}, {4, false}, {5, false}, {6, false}};
  for (const auto& c : kCases) {
    EXPECT_EQ(1, log.Log(c.level, "L%d\n", c.level));
  }
  EXPECT_EQ("[14:05:07.042] L1\n[14:05:07.042][Assert] L2\n[14:05:07.042][Fail] L3\n",
            ReadFile(Path("lv_20130301.log")));
  CQWLog quiet;
  quiet.Init(3, "quiet", dir_.c_str(), 0, 0, 0);
  EXPECT_EQ(1, quiet.Log(1, "none\n"));
  EXPECT_FALSE(std::filesystem::exists(Path("quiet_20130301.log")));
}

TEST_F(QWLogTest, PeriodsOfFifteenMinutes) {
  CQWLog log;
  log.Init(1, "p", dir_.c_str(), 6, 0, 15);
  SetNow(2013, 3, 1, 10, 14, 0);
  log.WriteLog("a");
  SetNow(2013, 3, 1, 10, 16, 0);
  log.WriteLog("b");
  EXPECT_EQ("a", ReadFile(Path("p_201303011000.log")));
  EXPECT_EQ("b", ReadFile(Path("p_201303011015.log")));
}

TEST_F(QWLogTest, SizeLimitStartsANewFileAfterTheLineThatPassedIt) {
  CQWLog log;
  log.Init(4, "s", dir_.c_str(), 6, 0, 1000);
  SetNow(2013, 3, 1, 9, 0, 1);
  const std::string line(600, 'a');
  log.WriteLog(line.c_str());
  log.WriteLog(line.c_str());  // 1200 bytes: still written to the first file
  SetNow(2013, 3, 1, 9, 0, 2);
  log.WriteLog("next");
  EXPECT_EQ(1200u, ReadFile(Path("s_20130301090001.log")).size());
  EXPECT_EQ("next", ReadFile(Path("s_20130301090002.log")));
}

TEST_F(QWLogTest, HeaderOnlyIntoAnEmptyFile) {
  for (int run = 0; run < 2; ++run) {
    CQWLog log;
    log.SetHeader("#header\r\n");
    log.Init(3, "h", dir_.c_str(), 6, 0, 0);
    log.WriteLog("line\r\n");
  }
  EXPECT_EQ("#header\r\nline\r\nline\r\n", ReadFile(Path("h_20130301.log")));
}

TEST_F(QWLogTest, TextIsWrittenUnchanged) {
  CQWLog log;
  log.Init(3, "t", dir_.c_str(), 6, 0, 0);
  EXPECT_EQ(1, log.WriteLog("100% %s %d"));
  EXPECT_EQ("100% %s %d", ReadFile(Path("t_20130301.log")));
}

TEST_F(QWLogTest, EmptyDirectoryOrDisabledWritesNothing) {
  CQWLog log;
  log.Init(3, "e", "", 6, 0, 0);
  EXPECT_EQ(0, log.Log(1, "x"));
  CQWLog off;
  off.Init(3, "off", dir_.c_str(), 6, 0, 0);
  off.SetEnabled(false);
  EXPECT_EQ(0, off.Log(1, "x"));
  EXPECT_EQ(0, off.WriteLog("x"));
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(QWLogTest, LongLinesAreCutAt4095Characters) {
  CQWLog log;
  log.Init(3, "long", dir_.c_str(), 6, 0, 0);
  const std::string text(5000, 'z');
  log.Log(1, "%s", text.c_str());
  EXPECT_EQ(4095u, ReadFile(Path("long_20130301.log")).size());
}

TEST_F(QWLogTest, CloseAndRenameKeepsTheFileUnderTheNewName) {
  CQWLog log;
  log.Init(3, "r", dir_.c_str(), 6, 0, 0);
  EXPECT_EQ(0, log.CloseAndRename("none.log"));  // no file open yet
  log.WriteLog("old");
  EXPECT_EQ(1, log.CloseAndRename("renamed.log"));
  EXPECT_EQ("old", ReadFile(Path("renamed.log")));
  log.WriteLog("new");
  EXPECT_EQ("new", ReadFile(Path("r_20130301.log")));
}

TEST_F(QWLogTest, UnwritableDirectoryReturnsZero) {
  CQWLog log;
  log.Init(3, "x", (dir_ + "/missing").c_str(), 6, 0, 0);
  EXPECT_EQ(0, log.Log(1, "x"));
}

TEST(CWebLog, OneEmptyLogPerProcess) {
  EXPECT_EQ(&WebLog(), &WebLog());
  EXPECT_TRUE(WebLog().m_strText.IsEmpty());
  EXPECT_EQ(0, WebLog().m_nCount);
  EXPECT_EQ(0, WebLog().m_log.WriteLog("no folder"));
}

}  // namespace
