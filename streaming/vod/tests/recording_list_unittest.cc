// The recording-list service's texts: URL templates, times, the two
// replies and the recording-folder check.
#include "streaming/vod/recording_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace QWVODSESION {
namespace {

// Switches the process to UTC for each test and puts the former zone back afterwards, so that
// tests run later in the same process see the zone they started with.
class RecordingList : public testing::Test {
 protected:
  // The service's times are local: the tests read them in UTC.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The text is copied because the pointer from getenv may not stay valid once setenv changes
    // the variable.
    saved_ = tz ? tz : "";
    // An unset TZ and an empty one both leave saved_ empty, but the C library treats them
    // differently, so this flag decides between setenv and unsetenv in TearDown.
    had_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the changed TZ now; not every local time function rereads the
    // variable itself.
    tzset();
  }
  void TearDown() override {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::string saved_;
  bool had_ = false;
};

TEST_F(RecordingList, TemplateValuesAreUrlEncoded) {
  // One call fills one name: both CHANNEL marks are replaced and DOMAIN stays for a later call.
  // Escaping "&", "=" and "/" keeps the value from adding a parameter or a path segment.
  const std::string tmpl = "http://h/list?d={{DOMAIN}}&c={{CHANNEL}}&c2={{CHANNEL}}";
  EXPECT_EQ(FillUrlTemplate(tmpl, "CHANNEL", "cam 1&x=2/../y"),
            "http://h/list?d={{DOMAIN}}&c=cam%201%26x%3D2%2F..%2Fy&c2=cam%201%26x%3D2%2F..%2Fy");
  // A value that holds the mark itself is not expanded again.
  EXPECT_EQ(FillUrlTemplate("{{A}}", "A", "{{A}}"), "%7B%7BA%7D%7D");
}

TEST_F(RecordingList, ServiceTimes) {
  std::time_t t = 0;
  ASSERT_TRUE(ReadServiceTime("20260101083000", &t));
  EXPECT_EQ(t, 1767256200);
  EXPECT_EQ(FormatServiceTime(t), "20260101083000");
  // The last three have the right length but month 13, day 0 and hour 25. mktime would roll such
  // fields over, month 13 into the next January, instead of failing, so they have to be refused by
  // range.
  for (const char* bad : {"", "2026010108", "2026-01-01", "20261301083000", "20260100083000", "20260101250000"}) {
    EXPECT_FALSE(ReadServiceTime(bad, &t)) << bad;
  }
}

TEST_F(RecordingList, RecordStartReply) {
  const struct {
    const char* reply;
    bool ok;
    const char* start;
  } kCases[] = {
      {"<r><vodStartDate>20260101083000</vodStartDate></r>", true, "20260101083000"},
      {"<r><other>1</other></r>", false, ""},
      {"<r><vodStartDate></vodStartDate></r>", false, ""},
      {"not xml", false, ""},
      {"", false, ""},
  };
  for (const auto& c : kCases) {
    std::string start;
    EXPECT_EQ(ParseRecordStart(c.reply, &start), c.ok) << c.reply;
    // An empty element counts as no start, just like a missing one, and a failed parse leaves the
    // fresh string empty.
    EXPECT_EQ(start, c.start) << c.reply;
  }
}

TEST_F(RecordingList, ListReplyEntries) {
  std::time_t start = 0;
  ASSERT_TRUE(ReadServiceTime("20260101100000", &start));
  // Out of order; a live file (no end); "Last" is not the last mark, "L"
  // is; an entry with an unreadable or early date is dropped.
  const std::string reply =
      "<?xml version='1.0'?><r><lists>"
      "<list><path>/rec/</path><name>b</name><startDate>20260101104000</startDate>"
      "<endDate>20260101110000</endDate><isLast>L</isLast></list>"
      "<list><path>/rec/</path><name>a</name><startDate>20260101100000</startDate>"
      "<endDate>20260101103000</endDate><isLast>Last</isLast></list>"
      "<list><path>/rec/</path><name>c</name><startDate>20260101110000</startDate></list>"
      "<list><path>/rec/</path><name>bad</name><startDate>yesterday</startDate></list>"
      "<list><path>/rec/</path><name>early</name><startDate>20260101090000</startDate></list>"
      "</lists></r>";
  std::vector<tVodFileEntry> list;
  ASSERT_TRUE(ParseRecordingList(reply, start, &list));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].path, "/rec/a");
  // Times are milliseconds from the start passed in, 10:00:00: "a" ends at 10:30, which is 1800 s
  // or 1800000, and "b" begins at 10:40, which is 2400000. The entries come back ordered by start
  // although the reply has "b" first.
  EXPECT_EQ(list[0].start, 0u);
  EXPECT_EQ(list[0].end, 1800000u);
  EXPECT_FALSE(list[0].last);
  EXPECT_EQ(list[1].path, "/rec/b");
  EXPECT_EQ(list[1].start, 2400000u);
  EXPECT_TRUE(list[1].last);
  EXPECT_TRUE(list[2].live);
  // An end of 0 here means that no end is known, so the live flag has to be checked before the end
  // is used.
  EXPECT_EQ(list[2].end, 0u);
}

TEST_F(RecordingList, RepliesWithoutAList) {
  const std::vector<tVodFileEntry> before{tVodFileEntry{}};
  const struct {
    const char* reply;
    bool ok;
    std::size_t left;
  } kCases[] = {
      {"", false, 1},                          // a reply that was not 200
      {"<html><body>oops", false, 1},          // not XML
      {"<r><none/></r>", false, 1},            // no lists
      {"<r><lists></lists></r>", true, 0},     // a list without files
  };
  for (const auto& c : kCases) {
    // Starting with one entry tells the outcomes apart: a refused reply leaves the caller's list
    // as it was, while a valid reply without files empties it.
    std::vector<tVodFileEntry> list = before;
    EXPECT_EQ(ParseRecordingList(c.reply, 0, &list), c.ok) << c.reply;
    EXPECT_EQ(list.size(), c.left) << c.reply;
  }
}

TEST_F(RecordingList, PathsStayInsideTheRecordingFolder) {
  const struct {
    const char* folder;
    const char* path;
    const char* inside;  // nullptr: refused
  } kCases[] = {
      {"/data/rec", "/data/rec/ch1/a", "/data/rec/ch1/a"},
      {"/data/rec/", "/data/rec/ch1/./a", "/data/rec/ch1/a"},
      {"/data/rec", "ch1/a", "/data/rec/ch1/a"},
      {"/data/rec", "/data/rec/../etc/passwd", nullptr},
      {"/data/rec", "ch1/../../etc/passwd", nullptr},
      {"/data/rec", "/data/record/a", nullptr},
      {"/data/rec", "/etc/passwd", nullptr},
      {"/data/rec", "/data/rec", nullptr},
      {"/data/rec", "", nullptr},
      {"", "/data/rec/a", nullptr},
  };
  // Relative paths are taken from the folder, and "/data/record/a" shows that sharing the leading
  // characters is not enough: the match must end at a path separator. The folder itself is refused
  // too.
  for (const auto& c : kCases) {
    std::string out;
    const bool ok = PathInsideFolder(c.folder, c.path, &out);
    EXPECT_EQ(ok, c.inside != nullptr) << c.folder << " " << c.path;
    if (c.inside) {
      EXPECT_EQ(out, c.inside);
    }
  }
}

}  // namespace
}  // namespace QWVODSESION
