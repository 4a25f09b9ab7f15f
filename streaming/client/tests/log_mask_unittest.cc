/*
 * Checks that log masking replaces URL user information and the cipher's iv value with ***, and
 * leaves the surrounding text as it was.
 */
#include "streaming/client/log_mask.h"

#include <gtest/gtest.h>

namespace {

TEST(LogMaskTest, HidesUserInformationOfEveryUrl) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The last at sign before the path ends the user part, so "u:p@w@h" keeps just "h"; one after
  // the slash belongs to the path and stays.
  const Case cases[] = {
      {"rtsp://127.0.0.1/live", "rtsp://127.0.0.1/live"},
      {"rtsp://u:p@127.0.0.1:554/live", "rtsp://***@127.0.0.1:554/live"},
      {"rtsp://u:p@w@h", "rtsp://***@h"},
      {"OPTIONS rtsp://a:b@h/x RTSP/1.0\r\nX: rtsp://h/y@z\r\n",
       "OPTIONS rtsp://***@h/x RTSP/1.0\r\nX: rtsp://h/y@z\r\n"},
      {"", ""},
      {"no url here @", "no url here @"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskUrlCredentials(c.in), c.out) << c.in;
}

TEST(LogMaskTest, HidesTheCipherIv) {
  EXPECT_EQ(MaskSdpSecrets("v=0\r\na=secured:3des iv=0102030405060708\r\na=x:1\r\n"),
            "v=0\r\na=secured:3des iv=***\r\na=x:1\r\n");
  EXPECT_EQ(MaskSdpSecrets("a=secured:3des iv=01\na=secured:3des iv=02"), "a=secured:3des iv=***\na=secured:3des iv=***");
  EXPECT_EQ(MaskSdpSecrets("a=secured:none\r\nb=iv=1\r\n"), "a=secured:none\r\nb=iv=1\r\n");
}

}  // namespace
