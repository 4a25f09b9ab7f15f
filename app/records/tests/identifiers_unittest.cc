/*
 * Checks the identifier helpers: new GUID texts, MD5 digests as hexadecimal text, ASCII
 * lower-casing and the test for a numeric IPv4 address. Most checks run over tables of inputs and
 * expected results. One MD5 test changes the platform's ANSI code page for a conversion and puts
 * it back before it looks at the result.
 */
#include "app/records/identifiers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "platform/core/codepage.h"

namespace {

TEST(CreateGuidString, HasTheGuidLayoutAndIsFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string guid = CreateGuidString().str();
    // 32 hexadecimal digits in groups of 8, 4, 4, 4 and 12 with four hyphens make 36 characters,
    // which puts the hyphens at 8, 13, 18 and 23.
    ASSERT_EQ(guid.size(), 36u) << guid;
    for (std::size_t at = 0; at < guid.size(); ++at) {
      if (at == 8 || at == 13 || at == 18 || at == 23) {
        EXPECT_EQ(guid[at], '-') << guid;
      } else {
        // The cast is needed because isdigit is undefined for a negative char. Lower-case digits
        // fail the check.
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(guid[at])) || (guid[at] >= 'A' && guid[at] <= 'F'))
            << guid;
      }
    }
    EXPECT_TRUE(seen.insert(guid).second) << "repeated " << guid;
  }
}

TEST(GetMD5String, GivesTheRfc1321DigestsInLowerCase) {
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // The row of digits is 80 bytes long, more than MD5's 64-byte block, so it needs a second block;
  // the empty text is padding alone.
  for (const auto& c : cases) EXPECT_EQ(GetMD5String(c.text), c.digest) << '"' << c.text << '"';
}

// A password is hashed as the bytes of the ANSI code page in force, so the
// same typed word gives another digest under another code page.
TEST(GetMD5String, HashesNonAsciiPasswordsInTheConfiguredCodePage) {
  const std::string typed = "\xEB\xB9\x84\xEB\xB0\x80\xEB\xB2\x88\xED\x98\xB8";  // a Korean word, UTF-8
  const std::string before = platform::ansi_code_page();
  ASSERT_TRUE(platform::set_ansi_code_page("CP949"));
  const auto ansi = platform::convert(typed, CP_UTF8, CP_ACP);
  // Restored before the result is asserted, since a failed assertion leaves the test and later
  // tests would run under CP949.
  ASSERT_TRUE(platform::set_ansi_code_page(before));
  ASSERT_TRUE(ansi.has_value());
  // Four syllables take three bytes each in UTF-8, 12 in all, but two each in CP949.
  EXPECT_EQ(ansi->size(), 8u);
  EXPECT_EQ(GetMD5String(*ansi), "13baa6503e89dcd74a6767a851c1f220");
  // The same word hashed as UTF-8 gives another digest: GetMD5String takes the bytes as they come,
  // and converting them first is up to the caller.
  EXPECT_EQ(GetMD5String(typed), "cd504c7c56a3821206c416fb5460f384");
}

// The last two bytes are a capital letter with an umlaut in UTF-8 and must come through unchanged.
TEST(ToLowerCase, LowersOnlyAsciiLetters) { EXPECT_EQ(ToLowerCase("AbC-09\xC3\x84"), "abc-09\xC3\x84"); }

TEST(IsIPAddress, AcceptsExactlyFourGroupsOfZeroTo255) {
  const struct {
    const char* text;
    bool numeric;
  } cases[] = {
      {"192.168.10.5", true},
      {"0.0.0.0", true},
      {"255.255.255.255", true},
      {"010.001.0.1", true},
      {"1234.0.0.1", false},
      {"256.0.0.1", false},
      {"1.2.3.4.5", false},
      {"...", false},
      {"1.2.3", false},
      {"10.0.1", false},
      {"1.2.3.", false},
      {"10.0.0.1:8080", false},
      {"10.0.0.1 ", false},
      {" 10.0.0.1", false},
      {"ptt.example.org", false},
      {"1a.2.3.4", false},
      {"-1.2.3.4", false},
      {"", false},
      {"1111.1111.1111.1", false},
  };
  // Leading zeros are accepted up to three digits a group, while a fourth digit, a blank at either
  // end or a port makes the text no address.
  for (const auto& c : cases) EXPECT_EQ(IsIPAddress(c.text), c.numeric) << '"' << c.text << '"';
}

// The test never reads past the text: a text whose characters stop in the
// middle of a group, with no terminator behind it in the buffer.
TEST(IsIPAddress, StopsAtTheEndOfACountedText) {
  const char buffer[] = {'1', '.', '2', '.', '3', '.', '4', '5', '6'};
  EXPECT_TRUE(IsIPAddress(CString(buffer, 7)));
  // Six characters end in the dot, so the fourth group is empty.
  EXPECT_FALSE(IsIPAddress(CString(buffer, 6)));
  EXPECT_FALSE(IsIPAddress(CString(buffer, 9)));
}

}  // namespace
