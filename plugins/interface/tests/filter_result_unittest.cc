/*
 * Checks the result record that make_filter_result returns and set_filter_result writes in place,
 * then the table from codec ids to names. The text is the code in brackets, a message chosen by
 * the code and, for some codes, the detail in brackets. The tests compare whole strings and raw
 * bytes, so a changed wording, offset or fill value fails here.
 */
#include "plugins/interface/filter_result.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "plugins/interface/module_codec.h"

namespace {

struct result_case {
  int code;
  const char* detail;
  const char* text;
};

TEST(FilterResult, CodeTexts) {
  // Codes without a message, such as 113 or -5, keep their number and read "undefined error"; an
  // empty detail still leaves its brackets.
  const result_case cases[] = {
      {0, nullptr, "[0] ok"},
      {200, "h264_decoder", "[200] failed to create filter object [h264_decoder]"},
      {300, "Fennet", "[300] failed to load bridge module [Fennet]"},
      {1000, nullptr, "[1000] not implement"},
      {113, nullptr, "[113] undefined error"},
      {9100, nullptr, "[9100] undefined error"},
      {-5, nullptr, "[-5] undefined error"},
      {1005, nullptr, "[1005] no contant"},
      {2002, "", "[2002] unsupported file format []"},
  };
  for (const auto& c : cases) {
    filter_result r = make_filter_result(c.code, c.detail);
    EXPECT_EQ(r.code, c.code);
    EXPECT_STREQ(r.text, c.text) << c.code;
  }
}

TEST(FilterResult, ExactBytesZeroFilled) {
  filter_result r;
  // The 0xAB fill makes any byte that set_filter_result leaves unwritten show up in the loop
  // below.
  std::memset(&r, 0xAB, sizeof(r));
  set_filter_result(&r, 101, "x");
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&r);
  const unsigned char head[] = {101, 0, 0, 0, '[', '1', '0', '1', ']', ' '};
  EXPECT_EQ(0, std::memcmp(bytes, head, sizeof(head)));
  const std::string text = "[101] failed to add filter [x]";
  // The text is 30 characters after a 4-byte code, so bytes from 34 on must be zero.
  for (std::size_t i = 4 + text.size(); i < sizeof(r); ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(FilterResult, LongDetailIsCutAt127) {
  // The lead up to the opening bracket takes 29 characters, which leaves 98 for the detail.
  const std::string detail(500, 'd');
  filter_result r = make_filter_result(202, detail.c_str());
  EXPECT_EQ(std::strlen(r.text), 127u);
  EXPECT_EQ(r.text[127], '\0');
  EXPECT_EQ(std::string(r.text).rfind("[202] failed to load source [ddd", 0), 0u);
}

// Plug-ins pass the caller's record through; a null one must not be
// written: the calls return and the process goes on.
TEST(FilterResult, NullOutIsIgnored) {
  // The calls run in a child process, so a crash there fails this test alone.
  EXPECT_EXIT(
      {
        set_filter_result(nullptr, 100);
        set_filter_result(nullptr, 202, "detail");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ModuleCodec, Names) {
  const std::pair<int, const char*> cases[] = {
      {0, "none"},    {100, "mp4v"}, {101, "mjpeg"}, {102, "h264"},   {200, "mpa"},    {201, "aac"},
      {202, "aacp"},  {203, "ac3"},  {204, "amr-nb"}, {205, "amr-wb"}, {206, "speex"}, {207, ""},
      {211, ""},      {999, ""},
  };
  for (const auto& [id, name] : cases) EXPECT_STREQ(codec_name(id), name) << id;
}

}  // namespace
