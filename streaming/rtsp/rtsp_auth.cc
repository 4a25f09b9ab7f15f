/*
 * Answers Digest challenges for the RTSP client and hides logins in text meant for logs. A
 * challenge is split into key and value items that fill a structure; for each request the stored
 * credentials and that structure are hashed with the method and URI, then written out as a header
 * line. The client nonce and the request count live in the credentials, so consecutive calls must
 * share the same object. Masking is separate and works on finished request text, line by line.
 */
#include "streaming/rtsp/rtsp_auth.h"

#include <strings.h>

#include <cstring>

#include <random>

#include "common/md5.h"
#include "streaming/rtsp/rtsp_text.h"

namespace QWRTSP {
namespace {

// Values echoed inside a quoted string: quotes and backslashes are escaped
// and line breaks dropped, so a peer's nonce cannot add header lines.
CString Quote(const CString& value) {
  CString out;
  for (int i = 0; i < value.GetLength(); ++i) {
    const char c = value[i];
    if (c == '\r' || c == '\n') continue;
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

CString NewCnonce() {
  std::random_device device;
  CString text;
  text.Format("%08x%08x", static_cast<unsigned>(device()), static_cast<unsigned>(device()));
  return text;
}

// One "key=value" or "key="quoted, value"" item at pos; false at the end.
bool NextChallengeItem(const CString& text, int& pos, CString& key, CString& value) {
  const int n = text.GetLength();
  while (pos < n && (text[pos] == ',' || text[pos] == ' ' || text[pos] == '\t')) ++pos;
  if (pos >= n) return false;
  // A key runs to '=' or ','. With no '=' the item still counts, with an empty value, so a stray
  // word does not end the parsing.
  const int key_start = pos;
  while (pos < n && text[pos] != '=' && text[pos] != ',') ++pos;
  key = text.Mid(key_start, pos - key_start);
  key.Trim();
  value.Empty();
  if (pos >= n || text[pos] != '=') return true;
  ++pos;
  while (pos < n && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  if (pos < n && text[pos] == '"') {
    for (++pos; pos < n && text[pos] != '"'; ++pos) {
      // A backslash makes the next character literal, so an escaped quote stays in the value and
      // does not close it. When the closing quote is absent, the value takes the rest of the text.
      if (text[pos] == '\\' && pos + 1 < n) ++pos;
      value += text[pos];
    }
    if (pos < n) ++pos;
  } else {
    const int value_start = pos;
    while (pos < n && text[pos] != ',') ++pos;
    value = text.Mid(value_start, pos - value_start);
    value.Trim();
  }
  return true;
}

}  // namespace

CString Md5Hex(const CString& text) { return CString(zelbase::md5_text_digest(text.str())); }

bool ParseDigestChallenge(const CString& text, tDigestChallenge& challenge) {
  // Starts from an empty structure, so nothing from an earlier challenge survives when the new one
  // omits a field.
  challenge = tDigestChallenge{};
  int pos = 0;
  CString key, value;
  while (NextChallengeItem(text, pos, key, value)) {
    if (key.CompareNoCase("realm") == 0) challenge.realm = value;
    else if (key.CompareNoCase("nonce") == 0) challenge.nonce = value;
    else if (key.CompareNoCase("opaque") == 0) challenge.opaque = value;
    else if (key.CompareNoCase("algorithm") == 0) challenge.algorithm = value;
    else if (key.CompareNoCase("stale") == 0) challenge.stale = value.CompareNoCase("true") == 0;
    else if (key.CompareNoCase("qop") == 0) {
      int qpos = 0;
      for (CString q = TokenizeText(value, ",", qpos); !q.IsEmpty(); q = TokenizeText(value, ",", qpos)) {
        q.Trim();
        // Items are compared whole: "auth-int" alone leaves the flag false, while "auth,auth-int"
        // sets it. Once set it stays set.
        challenge.qop_auth = challenge.qop_auth || q.CompareNoCase("auth") == 0;
      }
    }
  }
  return !challenge.nonce.IsEmpty();
}

CString DigestResponse(const CString& user, const CString& realm, const CString& password, const CString& nonce,
                       const CString& method, const CString& uri, const CString& qop, const CString& nc,
                       const CString& cnonce) {
  const CString ha1 = Md5Hex(user + ":" + realm + ":" + password);
  const CString ha2 = Md5Hex(method + ":" + uri);
  // Without qop the response covers just the two hashes and the nonce; nc and cnonce are ignored.
  if (qop.IsEmpty()) return Md5Hex(ha1 + ":" + nonce + ":" + ha2);
  return Md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2);
}

CString DigestAuthLine(tDigestCredentials& credentials, const CString& method, const CString& uri) {
  const tDigestChallenge& c = credentials.challenge;
  CString qop, nc;
  if (c.qop_auth) {
    qop = "auth";
    // Made at the first use and then kept, while the count rises with each line: the first call
    // writes nc=00000001, the second 00000002. The count is raised before the hash because nc is
    // part of it.
    if (credentials.cnonce.IsEmpty()) credentials.cnonce = NewCnonce();
    nc.Format("%08x", ++credentials.nonce_count);
  }
  // The hash takes the raw values; escaping applies to the copies written into the line.
  const CString response =
      DigestResponse(credentials.user, c.realm, credentials.password, c.nonce, method, uri, qop, nc, credentials.cnonce);
  CString line;
  line.Format("Authorization: Digest username=\"%s\", realm=\"%s\", nonce=\"%s\", uri=\"%s\", response=\"%s\"",
              Quote(credentials.user).GetString(), Quote(c.realm).GetString(), Quote(c.nonce).GetString(),
              Quote(uri).GetString(), response.GetString());
  if (!c.opaque.IsEmpty()) line.AppendFormat(", opaque=\"%s\"", Quote(c.opaque).GetString());
  if (!c.algorithm.IsEmpty()) line.AppendFormat(", algorithm=%s", Quote(c.algorithm).GetString());
  if (c.qop_auth) line.AppendFormat(", qop=auth, nc=%s, cnonce=\"%s\"", nc.GetString(), credentials.cnonce.GetString());
  line += "\r\n";
  return line;
}

CString MaskCredentials(const CString& text) {
  static const char* const kSecretFields[] = {"Authorization:", "Proxy-Authorization:"};
  CString out;
  int start = 0;
  const int n = text.GetLength();
  bool masking = false;  // within a masked field (its folded lines too)
  while (start < n) {
    int end = text.Find('\n', start);
    // The line break belongs to the piece, so unmasked lines are copied unchanged; a last line
    // without a break ends at n.
    end = end < 0 ? n : end + 1;
    CString line = text.Mid(start, end - start);
    // Kept aside because the whole line is replaced below; without it the next header would run
    // into the masked one.
    const CString ending = line.Right(2) == "\r\n" ? "\r\n" : (line.Right(1) == "\n" ? "\n" : "");
    const bool folded = !line.IsEmpty() && (line[0] == ' ' || line[0] == '\t');
    if (!folded) {
      masking = false;
      for (const char* field : kSecretFields) {
        const int length = static_cast<int>(std::strlen(field));
        if (strncasecmp(line.GetString(), field, static_cast<std::size_t>(length)) == 0) {
          line = CString(field) + " ***" + ending;
          masking = true;
        }
      }
    } else if (masking) {
      // A folded line continues the field above it, so after a masked header it may hold the rest
      // of the secret and is dropped whole.
      line = "";
    }
    out += line;
    start = end;
  }
  return out;
}

}  // namespace QWRTSP
