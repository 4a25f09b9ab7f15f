// Any text read as a one-time-password reply.
#include <cstdint>
#include <string_view>

#include "app/board/otp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const OtpReply reply = ParseOtpReply(CString(std::string_view(reinterpret_cast<const char*>(data), size)));
  DecideOtp(reply);
  // Both values of the flag are tried on one reply; the results are dropped, as only a crash
  // matters here.
  DecideOtpUrl(reply, false);
  DecideOtpUrl(reply, true);
  return 0;
}
