// Basic and Digest authorization of the RTSP client (RFC 2617).
#pragma once

#include <cstdint>

#include "platform/core/cstring.h"

namespace QWRTSP {

// MD5 of the text as 32 lower-case hexadecimal digits.
CString Md5Hex(const CString& text);

// The parameters of a "WWW-Authenticate: Digest" challenge.
struct tDigestChallenge {
  CString realm;
  CString nonce;
  CString opaque;
  CString algorithm;
  bool qop_auth = false;  // the server offers qop "auth"
  bool stale = false;
};

// Parses the text after the scheme word, for example
// realm="x", nonce="y", qop="auth,auth-int". False without a nonce.
bool ParseDigestChallenge(const CString& text, tDigestChallenge& challenge);

// What a Digest answer needs to be rebuilt for every request.
struct tDigestCredentials {
  bool active = false;
  CString user, password;
  tDigestChallenge challenge;
  CString cnonce;
  uint32_t nonce_count = 0;
};

// The "response" value of RFC 2617 3.2.2.1; with qop auth the nc and cnonce
// go in as well (nc as 8 hexadecimal digits).
CString DigestResponse(const CString& user, const CString& realm, const CString& password, const CString& nonce,
                       const CString& method, const CString& uri, const CString& qop, const CString& nc,
                       const CString& cnonce);

// The complete "Authorization: Digest ..." line (with CR LF) for one request.
CString DigestAuthLine(tDigestCredentials& credentials, const CString& method, const CString& uri);

// The request text with the value of every Authorization header replaced by
// "***", for logs: credentials and digests never reach a log file.
CString MaskCredentials(const CString& text);

}  // namespace QWRTSP
