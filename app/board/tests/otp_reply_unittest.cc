// The one-time-password replies as a table: what each text yields and what
// the tile does with it.
#include "app/board/otp_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Header lands inside the header element after lang, and response goes directly under message. An
// empty response therefore still gives well-formed XML, only without a response element, which the
// "no response" row relies on.
std::string Reply(const std::string& header, const std::string& response) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><message><header><api>requestOTP</api><lang>en</lang>" + header +
         "</header>" + response + "</message>";
}

TEST(OtpReplyTest, RepliesAndOutcomes) {
  const struct {
    const char* name;
    std::string text;
    const char* otp;
    const char* otp2;
    const char* otpUrl;
    const char* reason;
    // Both outcomes are asked of the same reply: the "passwords" row connects by DecideOtp yet is
    // refused by DecideOtpUrl, because its OTPURL is empty.
    OtpOutcome otpOutcome;
    OtpOutcome urlOutcome;  // while no reconnect runs
  } cases[] = {
      {"passwords", Reply("<isError>n</isError>", "<response><OTP>111</OTP><OTP2>222</OTP2></response>"), "111",
       "222", "", "", OtpOutcome::connect, OtpOutcome::refused},
      {"address", Reply("", "<response><OTPURL>rtsp://h/x?OTP=1</OTPURL></response>"), "", "", "rtsp://h/x?OTP=1", "",
       OtpOutcome::connect, OtpOutcome::connect},
      {"refusal", Reply("<isError>y</isError>", "<response><reason>denied</reason><OTP>9</OTP></response>"), "", "",
       "", "denied", OtpOutcome::refused, OtpOutcome::refused},
      {"upper-case Y is no refusal", Reply("<isError>Y</isError>", "<response><OTP>5</OTP></response>"), "5", "", "",
       "", OtpOutcome::connect, OtpOutcome::refused},
      {"no response", Reply("<isError>n</isError>", ""), "", "", "", "", OtpOutcome::connect, OtpOutcome::refused},
      {"blank and mark before", "\xEF\xBB\xBF\n " + Reply("", "<response><OTP>7</OTP></response>"), "7", "", "", "",
       OtpOutcome::connect, OtpOutcome::refused},
      {"not XML", "<html>busy</html>", "", "", "", "", OtpOutcome::refused, OtpOutcome::refused},
      {"empty", "", "", "", "", "", OtpOutcome::refused, OtpOutcome::refused},
      {"cut short", "<?xml version=\"1.0\"?><message><response><OTP>1", "", "", "", "", OtpOutcome::refused,
       OtpOutcome::refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OtpReply reply = ParseOtpReply(CString(c.text));
    // A refusal drops the password it carries: the "refusal" row holds OTP 9 but expects an empty
    // OTP, and only the reason survives. The "cut short" row likewise yields nothing of the 1 it
    // had begun.
    EXPECT_STREQ(reply.OTP, c.otp);
    EXPECT_STREQ(reply.OTP2, c.otp2);
    EXPECT_STREQ(reply.OTPURL, c.otpUrl);
    EXPECT_STREQ(reply.reason, c.reason);
    // Empty passwords alone do not refuse. The "no response" row parses with isError n and
    // connects, while "not XML" has the same empty fields and is refused.
    EXPECT_EQ(DecideOtp(reply), c.otpOutcome);
    EXPECT_EQ(DecideOtpUrl(reply, false), c.urlOutcome);
  }
  // A reconnect whose address reply carries none changes nothing.
  EXPECT_EQ(DecideOtpUrl(ParseOtpReply(""), true), OtpOutcome::ignore);
}

}  // namespace
