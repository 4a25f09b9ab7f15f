#include "common/encoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/tests/tool_runner.h"

namespace zelbase {
namespace {

using testing::bytes;
using testing::sample_bytes;

std::string text_of(const bytes& b) { return std::string(b.begin(), b.end()); }

TEST(HexTest, Encode) {
  const struct {
    bytes in;
    const char* out;
  } cases[] = {
      {{}, ""},
      {{0x0A, 0xFF}, "0AFF"},
      {{0x00, 0x01, 0x7F, 0x80, 0xC3}, "00017F80C3"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_encode(c.in.data(), c.in.size()), c.out);
}

TEST(HexTest, DecodeAcceptsBothCasesAndGivesNonDigitsTheValue255) {
  const struct {
    const char* in;
    bytes out;
  } cases[] = {
      {"", {}},
      {"0aFf", {0x0A, 0xFF}},
      {"ABC", {0xAB}},       // the odd last character is ignored
      {"G1", {0xF1}},        // first of a pair: 0xF0 | second
      {"1G", {0xFF}},        // second of a pair: 0xFF
      {"zz00", {0xFF, 0x00}},
      {"\x80" "5", {0xF5}},  // a byte above 0x7F is just another non-digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    bytes out(16, 0xEE);
    const std::size_t n = hex_decode(c.in, out.data(), out.size());
    ASSERT_EQ(n, c.out.size());
    EXPECT_EQ(bytes(out.begin(), out.begin() + n), c.out);
    EXPECT_EQ(bytes(out.begin() + n, out.end()), bytes(16 - n, 0xEE));
  }
}

TEST(HexTest, DecodeStopsAtTheCapacity) {
  bytes out(3, 0xEE);
  EXPECT_EQ(hex_decode("0102030405", out.data(), 2), 2u);
  EXPECT_EQ(out, (bytes{0x01, 0x02, 0xEE}));
  EXPECT_EQ(hex_decode("0102", nullptr, 8), 0u);
}

TEST(HexTest, RoundTrip) {
  const bytes data = sample_bytes(300, 1);
  const std::string text = hex_encode(data.data(), data.size());
  bytes back(data.size());
  ASSERT_EQ(hex_decode(text, back.data(), back.size()), data.size());
  EXPECT_EQ(back, data);
}

TEST(Base64Test, EncodeExamples) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"abcd", "YWJjZA=="}};
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.in, std::strlen(c.in)), c.out) << c.in;
}

// Every remainder of 3 and lengths that other encoders would wrap at 76
// characters, against coreutils' base64 (-w0: no line breaks).
TEST(Base64Test, AgreesWithBase64ToolBothWays) {
  const std::size_t lengths[] = {0, 1, 2, 3, 4, 5, 57, 58, 59, 1000, 70000};
  for (std::size_t length : lengths) {
    SCOPED_TRACE(length);
    const bytes data = sample_bytes(length, static_cast<unsigned>(length) + 17);
    const auto tool = testing::run_tool("base64 -w0", data);
    ASSERT_TRUE(tool.has_value()) << "base64 did not run";
    const std::string ours = base64_encode(data.data(), data.size());
    EXPECT_EQ(ours, text_of(*tool));
    bytes back(length + 4, 0xEE);
    ASSERT_EQ(base64_decode(back.size(), ours, back.data()), length);
    EXPECT_EQ(bytes(back.begin(), back.begin() + length), data);
  }
}

TEST(Base64Test, DecodeSkipsForeignCharactersAndHonoursTheLimit) {
  const struct {
    const char* in;
    std::size_t limit;
    const char* out;
  } cases[] = {
      {"YWJj", 16, "abc"},
      {"YW Jj", 16, "abc"},          // white space inside
      {"YW Jj", 2, "ab"},            // limit
      {"YWJj", 0, ""},
      {"YWI=", 16, "ab"},            // padding
      {"YWI", 16, "ab"},             // no padding: three sextets give two bytes
      {"YQ", 16, "a"},               // two sextets give one byte
      {"Y", 16, ""},                 // one sextet gives nothing
      {"YQ==YWJj", 16, "a\x06\x16&"},      // text after "=" continues the same stream
      {"\r\nY\x80W\xffJj\t", 16, "abc"},
      {"", 16, ""},
      {"====", 16, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    bytes out(16, 0xEE);
    const std::size_t n = base64_decode(c.limit, c.in, out.data());
    EXPECT_EQ(std::string(out.begin(), out.begin() + n), c.out);
    EXPECT_EQ(bytes(out.begin() + n, out.end()), bytes(16 - n, 0xEE));
  }
}

TEST(Base64Test, DecodeStopsAtAZeroByte) {
  const std::string text("YWJj\0YWJj", 9);
  bytes out(16);
  EXPECT_EQ(base64_decode(out.size(), text, out.data()), 3u);
}

TEST(UrlTest, Encode) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"a b/c", "a%20b%2Fc"},
      {"AZaz09*-.@_", "AZaz09*-.@_"},
      {"~+%?&=", "%7E%2B%25%3F%26%3D"},
      {"\xEA\xB0\x80", "%EA%B0%80"},
      {std::string("ab\0cd", 5), "ab"},  // a zero byte ends the text
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(url_encode(c.in), c.out) << c.in;
}

TEST(UrlTest, Decode) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"a%20b%2Fc", "a b/c"},
      {"a%2fb", "a"},        // lower-case escape ends the text
      {"a+b", "a+b"},        // "+" stays "+"
      {"abc%4", "abc"},      // one character after "%"
      {"abc%", "abc"},
      {"%41%42", "AB"},
      {"%G1x", ""},
      {"x%00y", "x"},        // an escaped zero ends the text
      {std::string("x\0y", 3), "x"},
      {"%EA%B0%80", "\xEA\xB0\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_decode(c.in), c.out) << c.in;
}

TEST(UrlTest, RoundTripOfEveryByte) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(url_decode(url_encode(all)), all);
}

TEST(TokenTest, GetTokenValue) {
  const struct {
    const char* text;
    const char* key;
    char delimiter;
    const char* out;
  } cases[] = {
      {"Realm: abc\r\nX: y", "realm:", '\r', "abc"},
      {"a=1;b=  two words ;c=3", "B=", ';', "two words"},
      {"a=1", "a=1", ';', ""},        // key ends at the end of the text
      {"a=1", "a=12", ';', ""},       // text shorter than the key
      {"a=;b=2", "a=", ';', ""},      // empty value
      {"a=   ;b=2", "a=", ';', ""},   // blank value
      {"xa=1&a=2", "a=", '&', "1"},   // the first occurrence, even inside another key
      {"k=v", "z=", '&', ""},
      {"", "", '&', ""},
  };
  for (const auto& c : cases) EXPECT_EQ(get_token_value(c.text, c.key, c.delimiter), c.out) << c.text;
}

TEST(TokenTest, GetUrlParam) {
  const char* query = "x=1&url=%22rtsp%3A%2F%2Fh%2Fa%22&y=2";
  const struct {
    const char* query;
    const char* key;
    const char* out;
  } cases[] = {
      {query, "url=", "rtsp://h/a"},
      {query, "URL=", "rtsp://h/a"},
      {query, "y=", "2"},
      {"x=1&y=", "y=", ""},
      {query, "z=", ""},
      {"a=%22", "a=", ""},            // a lone quote
      {"a=%22b", "a=", ""},           // first and last character removed
      {"a=%22bc%22", "a=", "bc"},
      {"a=b%22&c=d", "a=", "b\""},    // only a leading quote triggers the trim
  };
  for (const auto& c : cases) EXPECT_EQ(get_url_param(c.query, c.key), c.out) << c.query << " " << c.key;
}

}  // namespace
}  // namespace zelbase
