/*
 * Checks the digest login code from the hash up to the finished header line, and the masking of
 * credentials in message text. A challenge is parsed into its fields, stored in the credentials
 * together with user and password, and turned into an Authorization line for one method and URI.
 * The credentials also hold the nonce count, so building a line changes them and the order of
 * calls matters.
 */
#include "streaming/rtsp/rtsp_auth.h"

#include <gtest/gtest.h>

namespace QWRTSP {
namespace {

TEST(RtspAuthTest, Md5Hex) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

// The worked example of RFC 2617 section 3.5.
TEST(RtspAuthTest, Rfc2617Example) {
  // The arguments run user, realm, password, nonce, method, URI, qop, nonce count and client
  // nonce; all are strings, so a swapped pair would compile and only show up as a different hash.
  EXPECT_EQ(DigestResponse("Mufasa", "testrealm@host.com", "Circle Of Life", "dcd98b7102dd2f0e8b11d0f600bfb0c093",
                           "GET", "/dir/index.html", "auth", "00000001", "0a4f113b"),
            "6629fae49393a05397450978507c4ef1");

  tDigestChallenge challenge;
  ASSERT_TRUE(ParseDigestChallenge("realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                                   "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                                   "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
                                   challenge));
  EXPECT_EQ(challenge.realm, "testrealm@host.com");
  // The server offers a list, "auth,auth-int"; finding auth in it is enough.
  EXPECT_TRUE(challenge.qop_auth);
  tDigestCredentials credentials;
  credentials.active = true;
  credentials.user = "Mufasa";
  credentials.password = "Circle Of Life";
  credentials.challenge = challenge;
  // Fixed here so that the response can be compared with a known value.
  credentials.cnonce = "0a4f113b";
  // The first line built from these credentials carries count 00000001; the call after it must
  // differ, so the two cannot change places.
  EXPECT_EQ(DigestAuthLine(credentials, "GET", "/dir/index.html"),
            "Authorization: Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
            "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", "
            "response=\"6629fae49393a05397450978507c4ef1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", "
            "qop=auth, nc=00000001, cnonce=\"0a4f113b\"\r\n");
  // The nonce count goes up with every request under the same nonce.
  EXPECT_GE(DigestAuthLine(credentials, "GET", "/dir/index.html").Find("nc=00000002"), 0);
}

// The nonce alone decides success: a missing realm is accepted, a missing nonce is not. Fields
// read before a failure stay filled in, as with realm "only". Commas inside quotes do not separate
// fields, a backslash escapes a quote, and an unterminated value runs to the end of the text.
TEST(RtspAuthTest, ChallengeParsing) {
  struct Case {
    const char* text;
    bool ok;
    const char* realm;
    const char* nonce;
    bool qop;
  } cases[] = {
      {"realm=\"GStreamer Server\", nonce=\"6a1f\"", true, "GStreamer Server", "6a1f", false},
      {"realm=x,nonce=y,qop=auth", true, "x", "y", true},
      {"realm=\"a, b\", nonce=\"n\\\"q\"", true, "a, b", "n\"q", false},
      {"realm=\"only\"", false, "only", "", false},
      {"", false, "", "", false},
      {"nonce=\"unterminated", true, "", "unterminated", false},
  };
  for (const Case& c : cases) {
    tDigestChallenge ch;
    EXPECT_EQ(ParseDigestChallenge(c.text, ch), c.ok) << c.text;
    EXPECT_EQ(ch.realm, c.realm) << c.text;
    EXPECT_EQ(ch.nonce, c.nonce) << c.text;
    EXPECT_EQ(ch.qop_auth, c.qop) << c.text;
  }
}

TEST(RtspAuthTest, PeerValuesCannotAddHeaderLines) {
  tDigestCredentials credentials;
  credentials.user = "u";
  credentials.challenge.realm = "r\r\nX-Evil: 1";
  credentials.challenge.nonce = "n\"";
  const CString line = DigestAuthLine(credentials, "DESCRIBE", "rtsp://h/s");
  EXPECT_EQ(line.Find("\r\nX-Evil"), -1);
  EXPECT_GE(line.Find("nonce=\"n\\\"\""), 0) << line.GetString();
  // The first line feed found is the last character, so the line contains exactly one.
  EXPECT_EQ(line.Find('\n'), line.GetLength() - 1);
}

// The header name is matched in any case and written back in its usual spelling, and the value
// becomes three asterisks. Continuation lines that start with a space or tab go with a masked
// value but stay under other headers such as CSeq. Line endings are kept as they were, and a name
// that merely ends in Authorization is left alone.
TEST(RtspAuthTest, MaskCredentials) {
  const struct {
    const char* text;
    const char* masked;
  } kCases[] = {
      {"DESCRIBE rtsp://h/s RTSP/1.0\r\nCSeq: 1\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n"
       "authorization: Digest username=\"u\"\r\n\r\n",
       "DESCRIBE rtsp://h/s RTSP/1.0\r\nCSeq: 1\r\nAuthorization: ***\r\nAuthorization: ***\r\n\r\n"},
      // The proxy's credentials, in any case, and a value folded onto more
      // lines.
      {"DESCRIBE rtsp://h/s RTSP/1.0\r\nPROXY-AUTHORIZATION: Basic cHJveHk6c2VjcmV0\r\nCSeq: 2\r\n\r\n",
       "DESCRIBE rtsp://h/s RTSP/1.0\r\nProxy-Authorization: ***\r\nCSeq: 2\r\n\r\n"},
      {"A\nProxy-Authorization: Digest username=\"u\",\n response=\"abc\"\nCSeq: 3\n\tfolded\n",
       "A\nProxy-Authorization: ***\nCSeq: 3\n\tfolded\n"},
      {"Authorization: Basic eA==", "Authorization: ***"},
      {"X-Authorization: kept\r\n", "X-Authorization: kept\r\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(MaskCredentials(c.text), c.masked) << c.text;
}

}  // namespace
}  // namespace QWRTSP
