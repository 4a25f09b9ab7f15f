/*
 * Checks conversions between code pages and wide text, first through the platform functions, which
 * return an empty optional on failure, then through the Win32 calls with their sizes, flags and
 * error codes. The case tables carry a name that is printed when a case fails. The last test
 * changes the code page that CP_ACP stands for, so it must put UTF-8 back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/codepage.h"

namespace {

// "한국어 똠" in UTF-8; the last syllable exists in CP949 but not in EUC-KR.
const char kKoreanUtf8[] = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4";
const char kKoreanEucKr[] = "\xC7\xD1\xB1\xB9\xBE\xEE";
const char kDdomUtf8[] = "\xEB\x98\xA0";
const char kDdomCp949[] = "\x8C\x63";

TEST(CodePages, RoundTrips) {
  struct Case {
    const char* name;
    std::string bytes;
    UINT code_page;
    std::wstring wide;
  };
  // The same bytes are expected to decode alike as EUC-KR and CP949; the syllable in the extension
  // case is tried only as CP949.
  const Case cases[] = {
      {"ascii", "Channel 7", CP_UTF8, L"Channel 7"},
      {"korean utf-8", kKoreanUtf8, CP_UTF8, L"\uD55C\uAD6D\uC5B4"},
      {"korean euc-kr", kKoreanEucKr, CP_EUC_KR, L"\uD55C\uAD6D\uC5B4"},
      {"korean cp949", kKoreanEucKr, CP_949, L"\uD55C\uAD6D\uC5B4"},
      {"cp949 extension", kDdomCp949, CP_949, L"\uB620"},
      {"empty", "", CP_EUC_KR, L""},
  };
  for (const Case& c : cases) {
    auto wide = platform::to_wide(c.bytes, c.code_page);
    ASSERT_TRUE(wide) << c.name;
    EXPECT_EQ(*wide, c.wide) << c.name;
    auto back = platform::from_wide(*wide, c.code_page);
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(*back, c.bytes) << c.name;
  }
  EXPECT_EQ(platform::convert(kKoreanEucKr, CP_EUC_KR, CP_UTF8).value_or("?"), kKoreanUtf8);
  EXPECT_EQ(platform::convert(kDdomCp949, CP_949, CP_UTF8).value_or("?"), kDdomUtf8);
}

TEST(CodePages, InvalidOrUnmappableInputFailsCleanly) {
  struct Case {
    const char* name;
    std::string bytes;
    UINT from, to;
  };
  // The overlong case goes from UTF-8 to UTF-8, so convert must check its input even when both
  // code pages are the same.
  const Case cases[] = {
      {"truncated utf-8", "ab\xED\x95", CP_UTF8, CP_EUC_KR},
      {"stray continuation", "\x80x", CP_UTF8, CP_949},
      {"overlong slash", "\xC0\xAF", CP_UTF8, CP_UTF8},
      {"half a euc-kr pair", "\xC7", CP_EUC_KR, CP_UTF8},
      {"not in euc-kr", kDdomUtf8, CP_UTF8, CP_EUC_KR},
  };
  for (const Case& c : cases) EXPECT_FALSE(platform::convert(c.bytes, c.from, c.to)) << c.name;
}

TEST(CodePages, Win32CallsFlagsSizesAndBounds) {
  // Asking for the size, then converting, with the terminator included.
  int need = MultiByteToWideChar(CP_UTF8, 0, kKoreanUtf8, -1, nullptr, 0);
  // Three syllables and the terminator, which a length of -1 counts in.
  EXPECT_EQ(need, 4);
  wchar_t out[8];
  std::wmemset(out, L'#', 8);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, kKoreanUtf8, -1, out, 8), 4);
  EXPECT_STREQ(out, L"\uD55C\uAD6D\uC5B4");

  // Too small a buffer fails and writes nothing past it.
  std::wmemset(out, L'#', 8);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, kKoreanUtf8, -1, out, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Two units were allowed, so the third must still hold the filler.
  EXPECT_EQ(out[2], L'#');

  // Invalid input: a failure with the flag, a replacement character without.
  const char bad[] = "a\xFF" "b";
  // bad is written as two literals because b is a hex digit and would otherwise join the \xFF
  // escape. The explicit length of 3 leaves the terminator out.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bad, 3, out, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, bad, 3, out, 8), 3);
  EXPECT_EQ(out[1], L'\xFFFD');

  // Unmappable characters take the default character.
  char narrow[8] = {};
  BOOL used = FALSE;
  // With a length of 3 no terminator is written; the zeroed buffer supplies the one EXPECT_STREQ
  // needs.
  EXPECT_EQ(WideCharToMultiByte(CP_EUC_KR, 0, L"a\uB620b", 3, narrow, 8, nullptr, &used), 3);
  EXPECT_STREQ(narrow, "a?b");
  EXPECT_TRUE(used);
}

TEST(CodePages, AnsiCodePageIsASetting) {
  EXPECT_EQ(platform::ansi_code_page(), "UTF-8");
  EXPECT_FALSE(platform::set_ansi_code_page("NO-SUCH-CHARSET"));
  ASSERT_TRUE(platform::set_ansi_code_page("CP949"));
  EXPECT_EQ(platform::from_wide(L"\uD55C", CP_ACP).value_or("?"), "\xC7\xD1");
  ASSERT_TRUE(platform::set_ansi_code_page("UTF-8"));
  EXPECT_EQ(platform::from_wide(L"\uD55C", CP_ACP).value_or("?"), "\xED\x95\x9C");
}

}  // namespace
