/*
 * Checks the text helpers with tables of inputs and expected results, and the code-page
 * conversions by single calls and a round trip. The expected values rely on the process defaults:
 * the "C" locale for case mapping and UTF-8 as the ANSI code page. Error messages are compared
 * with strerror, so no system wording is written down here.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace zelbase {
namespace {

TEST(CaseTest, AsciiMapsAndHighBytesPassUnchanged) {
  const struct {
    // These are std::string, not const char*, so the row with an embedded zero byte keeps all
    // three of its bytes.
    std::string in;
    std::string upper;
    std::string lower;
  } cases[] = {
      {"", "", ""},
      {"aBc-09_z", "ABC-09_Z", "abc-09_z"},
      {"\x80\xA0\xC3\xA9\xFF", "\x80\xA0\xC3\xA9\xFF", "\x80\xA0\xC3\xA9\xFF"},
      {"x\xEA\xB0\x80Y", "X\xEA\xB0\x80Y", "x\xEA\xB0\x80y"},
      {std::string("a\0b", 3), std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_upper(c.in), c.upper);
    EXPECT_EQ(to_lower(c.in), c.lower);
  }
}

TEST(SplitTest, DropsEmptyPieces) {
  using pieces = std::vector<std::string>;
  const struct {
    const char* text;
    const char* separators;
    pieces out;
  } cases[] = {
      {",a,,b,", ",", {"a", "b"}},
      {"a b\tc", " \t", {"a", "b", "c"}},
      {"", ",", {}},
      {",,,", ",", {}},
      {"abc", ",", {"abc"}},
      {"abc", "", {"abc"}},
      {"k=v;x=y", ";=", {"k", "v", "x", "y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.text, c.separators), c.out) << c.text;
}

TEST(SystemErrorTextTest, KnownAndUnknownCodes) {
  EXPECT_EQ(system_error_text(ENOENT), std::strerror(ENOENT));
  EXPECT_EQ(system_error_text(EACCES), std::strerror(EACCES));
  // strerror would give a text for these numbers as well; the helper must tell them apart from
  // real codes.
  EXPECT_EQ(system_error_text(99999), "unknown");
  EXPECT_EQ(system_error_text(-1), "unknown");
}

// The code page itself is the platform's; this checks the plumbing with the
// default (UTF-8) setting and the empty cases.
TEST(CodePageTest, NarrowAndWideRoundTrip) {
  EXPECT_EQ(to_narrow(L""), "");
  EXPECT_EQ(to_wide(""), L"");
  EXPECT_EQ(to_narrow(L"plain"), "plain");
  EXPECT_EQ(to_wide("plain"), L"plain");
  const std::wstring korean = L"\uD55C\uAD6D\uC5B4";
  EXPECT_EQ(to_narrow(korean), "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4");
  // Each syllable takes three bytes in UTF-8, so the narrow form has 9 bytes and must come back as
  // the same wide text.
  EXPECT_EQ(to_wide(to_narrow(korean)), korean);
  EXPECT_FALSE(to_wide("bad \xFF byte").empty());  // replaced, not dropped
}

}  // namespace
}  // namespace zelbase
