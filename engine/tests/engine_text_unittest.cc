/*
 * Checks the text helpers against exact outputs: bytes to hex, a status number to an error code
 * and message, and text between UTF-8 and the ANSI code page. The conversions follow the code page
 * set last, so that test selects one first and ends on UTF-8.
 */
#include "engine/engine_text.h"

#include <gtest/gtest.h>

#include "platform/core/codepage.h"

namespace {

TEST(EngineText, HexText) {
  const std::uint8_t data[] = {0x00, 0x0F, 0xA5, 0xFF};
  // Each byte gives two lower-case digits with a leading zero, so 0x0F becomes "0f".
  EXPECT_EQ(hex_text(data, 4), "000fa5ff");
  EXPECT_EQ(hex_text(data, 0), "");
}

TEST(EngineText, StatusTable) {
  struct status_case {
    int status;
    const char* code;
    const char* text;
  };
  const status_case cases[] = {
      {0, "E0017", "0 Check the server's IP and port"},
      {1, "E0012", "1 No response from the server"},
      {200, "E0018", "200 OK"},
      {401, "E0029", "401 ID Password Authentication. check ID or password"},
      {404, "E0010", "404 The channel is not exist, check the channel name"},
      {406, "E0032", "406 Not Acceptable"},
      {451, "E0018", "451 Parameter Not Understood"},
      {462, "E0018", "462 Destination unreachable"},
      {505, "E0018", "505 RTSP Version not supported"},
      {551, "E0018", "551 Option not supported"},
      {409, "E0018", "409 "},
      {-3, "E0018", "-3 "},
  };
  // A status without a text of its own falls back to E0018 and keeps its number and a trailing
  // space: 409 gives "409 ".
  for (const auto& c : cases) {
    EXPECT_STREQ(status_to_error_code(c.status), c.code) << c.status;
    EXPECT_EQ(status_error_text(c.status), c.text) << c.status;
  }
}

TEST(EngineText, CodePageConversions) {
  ASSERT_TRUE(platform::set_ansi_code_page("CP949"));
  EXPECT_EQ(utf8_to_ansi("\xED\x95\x9C\xEA\xB8\x80"), "\xC7\xD1\xB1\xDB");
  EXPECT_EQ(ansi_to_utf8("\xC7\xD1\xB1\xDB"), "\xED\x95\x9C\xEA\xB8\x80");
  EXPECT_EQ(utf8_to_ansi("plain"), "plain");
  // A character the code page lacks is replaced, not dropped with the rest.
  const std::string replaced = utf8_to_ansi("a\xF0\x9F\x98\x80z");
  EXPECT_EQ(replaced.front(), 'a');
  EXPECT_EQ(replaced.back(), 'z');
  // The outer letters alone make 2, so a greater length proves that something stands in for the
  // missing character.
  EXPECT_GT(replaced.size(), 2u);
  platform::set_ansi_code_page("UTF-8");
  EXPECT_EQ(utf8_to_ansi("\xED\x95\x9C"), "\xED\x95\x9C");
  EXPECT_EQ(utf8_to_ansi(""), "");
}

}  // namespace
