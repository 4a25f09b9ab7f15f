/*
 * Checks, without any network, how header blocks are split, names matched, the last answer's raw
 * header block kept and request URLs built.
 */
#include "platform/web/header_block.h"

#include <gtest/gtest.h>

#include "platform/web/http_transfer.h"

namespace platform::web {
namespace {

// The zero-byte case passes its length, 8, because a plain literal would end at the zero; the
// split then drops that byte.
TEST(SplitHeaderBlock, KeepsNameValueLinesOfAnyLineEnd) {
  struct Case {
    std::string block;
    std::vector<std::string> lines;
  } cases[] = {
      {"A: 1\r\nB: 2\r\n\n", {"A: 1", "B: 2"}},
      {"A: 1\nB: 2", {"A: 1", "B: 2"}},
      {"A: 1\r\r\n\r\nno colon\r\n  \r\nC:3", {"A: 1", "C:3"}},
      {std::string("X: a\0b\r\n", 8), {"X: ab"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_header_block(c.block), c.lines) << c.block;
}

TEST(IsHeader, MatchesTheNameOnlyBeforeItsColon) {
  EXPECT_TRUE(is_header("accept-encoding: gzip", "Accept-Encoding"));
  EXPECT_FALSE(is_header("Accept-Encodings: gzip", "Accept-Encoding"));
  EXPECT_FALSE(is_header("Accept-Encoding", "Accept-Encoding"));
}

TEST(RawHeaderBlock, KeepsOnlyTheLastAnswerWithCrLf) {
  RawHeaderBlock b;
  // The second status line starts the block afresh, and its bare LF must come out as CR LF.
  for (const char* line : {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 302 Found\n", "Location: /x\r\n", "\r\n"}) {
    b.add_line(line);
  }
  EXPECT_EQ(b.text(), "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n");
}

TEST(RequestUrl, SchemeByFlagAndEscapedObjectName) {
  InternetObject r(HandleKind::kRequest);
  r.host = "127.0.0.1";
  r.port = 41443;
  r.flags = INTERNET_FLAG_SECURE;
  r.object_name = "api/a b\x7f\xc3\xa9?q=1|2";
  // Escaping works byte by byte: C3 A9 becomes two escapes, while the printable "?", "=" and "|"
  // stay.
  EXPECT_EQ(request_url(r), "https://127.0.0.1:41443/api/a%20b%7F%C3%A9?q=1|2");
  r.flags = 0;
  r.object_name = "/x";
  EXPECT_EQ(request_url(r), "http://127.0.0.1:41443/x");
}

}  // namespace
}  // namespace platform::web
