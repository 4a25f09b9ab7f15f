#include "common/format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace zelbase {
namespace {

// Formats the same argument list twice: the caller's list must survive
// vformat, however many attempts the formatter needed.
std::string vformat_twice(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string first = vformat(fmt, args);
  const std::string second = vformat(fmt, args);
  va_end(args);
  return first == second ? first : "<lists differ: " + first + " / " + second + ">";
}

std::wstring vformat_wide_twice(const wchar_t* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::wstring first = vformat_wide(fmt, args);
  const std::wstring second = vformat_wide(fmt, args);
  va_end(args);
  return first == second ? first : L"<lists differ>";
}

TEST(FormatTest, NullFormatGivesEmptyText) {
  EXPECT_EQ(format(nullptr), "");
  EXPECT_EQ(format_wide(nullptr), L"");
}

// Around the first buffer (511 fits, 512 needs the doubled one) and far
// beyond it (5000 needs 8192), with arguments after the long one so a list
// consumed by a failed attempt would show.
TEST(FormatTest, LengthsAcrossBufferDoublings) {
  for (std::size_t length : {0u, 1u, 510u, 511u, 512u, 513u, 1023u, 1024u, 5000u, 100000u}) {
    SCOPED_TRACE(length);
    const std::string filler(length, 'x');
    const std::string expected = "[" + filler + "|42|tail]";
    EXPECT_EQ(format("[%s|%d|%s]", filler.c_str(), 42, "tail"), expected);
    EXPECT_EQ(vformat_twice("[%s|%d|%s]", filler.c_str(), 42, "tail"), expected);

    const std::wstring wide_filler(length, L'y');
    const std::wstring wide_expected = L"[" + wide_filler + L"|42|tail]";
    EXPECT_EQ(format_wide(L"[%ls|%d|%ls]", wide_filler.c_str(), 42, L"tail"), wide_expected);
    EXPECT_EQ(vformat_wide_twice(L"[%ls|%d|%ls]", wide_filler.c_str(), 42, L"tail"), wide_expected);
  }
}

TEST(FormatTest, ExactlyTheTextWithoutTrailingZeros) {
  EXPECT_EQ(format("%d-%s-%c", -7, "ab", 'z'), "-7-ab-z");
  EXPECT_EQ(format("%s", "").size(), 0u);
  EXPECT_EQ(format("%05.1f", 3.14159), "003.1");
}

// In the "C" locale a byte above 0x7F is no character: the wide formatter
// fails on it every time, which must end the attempts with "" instead of
// doubling the buffer forever.
TEST(FormatTest, WideConversionFailureGivesEmptyText) {
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(format_wide(L"ok %s", "\xff\xfe"), L"");
  EXPECT_EQ(format_wide(L"ok %s", "plain"), L"ok plain");
}

TEST(Sprintf32Test, SessionIdentifierAndBound) {
  char out[32];
  EXPECT_EQ(sprintf32(out, "%04X%04X%04X%04X", 0x7F00u, 0x0001u, 0xBEEFu, 0x00FFu), 16);
  EXPECT_STREQ(out, "7F000001BEEF00FF");

  std::memset(out, 'Q', sizeof out);
  const std::string forty(40, 'a');
  EXPECT_EQ(sprintf32(out, "%s", forty.c_str()), 40);
  EXPECT_EQ(std::strlen(out), 31u);
  EXPECT_EQ(std::string(out), forty.substr(0, 31));
}

}  // namespace
}  // namespace zelbase
