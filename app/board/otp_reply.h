// The reply of the one-time-password requests (requestOTP, requestOTPURL):
// the web API's envelope with header/isError and, in its response, the
// one-time passwords or the one-time address, or the reason of a refusal.
#pragma once

#include "platform/core/cstring.h"

struct OtpReply {
  bool xml = false;      // a text that opened as XML with a root element
  bool refused = false;  // header/isError is exactly "y"
  CString reason;        // response/reason of a refusal
  bool hasResponse = false;
  CString OTP, OTP2, OTPURL;
};

// Like the configuration, the text may start with a byte-order mark and
// blanks before "<?xml" or "<message>".
OtpReply ParseOtpReply(const CString& text);

// What the tile makes of a reply.
enum class OtpOutcome {
  connect,  // place the channel with the values
  refused,  // show the failure; the channel is offered again
  ignore,   // a reconnect whose reply carried nothing: drop the picker only
};
// requestOTP: a refusal, or a text that is no XML (it can carry no
// password), is refused; a reply without the passwords connects with them
// empty (the session then reports them missing).
OtpOutcome DecideOtp(const OtpReply& reply);
// requestOTPURL: no one-time address is a refusal while no reconnect runs.
OtpOutcome DecideOtpUrl(const OtpReply& reply, bool reconnecting);
