/*
 * Checks a one-time token against a channel, the clock and a table of connected viewers shared by
 * the whole process. VerifyViewer goes through CheckViewerToken to the plain or extended form,
 * which cuts the text into head and body; VerifyParts then tests the digest before the issue time
 * and returns the number in the head. Negative results are refusals, and a number that passes
 * stays in the locked table until it is removed.
 */
#include "streaming/server/viewer_check.h"

#include <strings.h>

#include <climits>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "common/des.h"
#include "common/encoding.h"
#include "common/md5.h"
#include "common/text.h"
#include "streaming/base/qwthread.h"
#include "streaming/server/server_config.h"

namespace {

// Leading decimal digits, clamped to the 32-bit signed range; 0 for none.
std::int64_t LeadingNumber(const std::string& text) {
  // On entry to each step v is at most INT_MAX, so 64 bits hold v * 10 + 9 without overflow. The
  // result is never negative, which keeps it apart from the refusal codes.
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    if (v > INT_MAX) return INT_MAX;
  }
  return v;
}

// The head is 12 digits of issue time, then the number: with now = 1700000100 and a window of 600,
// "0017000000000042" is 100 seconds old and yields 42.
int VerifyParts(const std::string& head, const std::string& digest_text, const std::string& body,
                const tViewerCheckSettings& s, std::int64_t now) {
  if (!s.hasKey) return kViewerDigestMismatch;
  const std::string d = DecryptHexToken(body, s.key, s.iv);
  // The body must decipher to the first 8 bytes of the MD5, compared as 16 upper-case digits. Any
  // other byte count gives text of another length, so an empty or cut body ends here.
  const std::string e = zelbase::to_upper(MakeMd5Hex(digest_text).substr(0, 16));
  if (d != e) return kViewerDigestMismatch;
  const std::int64_t issued = LeadingNumber(head.substr(0, 12));
  // The difference counts both ways, so a token dated ahead of the clock gets the same allowance;
  // exactly `window` seconds still passes.
  if (std::llabs(issued - now) > s.window) return kViewerTimeOver;
  return static_cast<int>(LeadingNumber(head.size() > 12 ? head.substr(12) : std::string()));
}

bool Hex8(const std::string& text, std::uint8_t out[8]) {
  if (text.size() != 16 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  return zelbase::hex_decode(text, out, 8) == 8;
}

}  // namespace

tViewerCheckSettings ViewerCheckSettingsFrom(const tRtspServerSettings& r) {
  tViewerCheckSettings s;
  s.hasKey = Hex8(r.otpKey, s.key);
  // An empty vector keeps the default, while a malformed one takes the key away too, so
  // VerifyParts refuses every token.
  if (!r.otpIv.empty() && !Hex8(r.otpIv, s.iv)) s.hasKey = false;
  s.window = r.otpWindow;
  s.demoUid = r.otpDemoUid;
  return s;
}

std::string MakeMd5Hex(const std::string& text) { return zelbase::md5_text_digest(text); }

std::string DecryptHexToken(const std::string& hex, const std::uint8_t key[8], const std::uint8_t iv[8]) {
  std::vector<std::uint8_t> bytes(hex.size() / 2);
  const std::size_t n = zelbase::hex_decode(hex, bytes.data(), bytes.size());
  bytes.resize(n);
  if (n == 0 || n % 8 != 0) return zelbase::hex_encode(bytes.data(), bytes.size());
  // With equal halves, two of the three passes of triple DES cancel out, leaving one DES
  // decryption.
  std::uint8_t two_key[16];
  std::memcpy(two_key, key, 8);
  std::memcpy(two_key + 8, key, 8);
  zelbase::des3_decrypt_in_place(bytes.data(), bytes.size(), two_key, iv);
  return zelbase::hex_encode(bytes.data(), bytes.size());
}

int VerifyPlainToken(const std::string& token, const std::string& channel, const tViewerCheckSettings& s,
                     std::int64_t now) {
  if (token.size() < 10) return kViewerInvalid;
  const std::string head = token.substr(0, 16);
  const std::string body = token.size() > 16 ? token.substr(16) : std::string();
  return VerifyParts(head, channel + head, body, s, now);
}

int VerifyExtendedToken(const std::string& token, const std::string& channel, const tViewerCheckSettings& s,
                        std::int64_t now) {
  // After the 'E' come 16 characters of head, 2 of extra, then the body from position 19. The
  // digest covers the 'E' and the extra too, so changing the extra breaks the match.
  if (token.size() <= 16 || token[0] != 'E') return kViewerInvalid;
  const std::string head = token.substr(1, 16);
  const std::string extra = token.size() > 17 ? token.substr(17, 2) : std::string();
  const std::string body = token.size() > 19 ? token.substr(19) : std::string();
  return VerifyParts(head, channel + "E" + head + extra, body, s, now);
}

int CheckViewerToken(const std::string& token, const std::string& channel, const tViewerCheckSettings& s,
                     std::int64_t now) {
  if (token.empty() || channel.empty()) return kViewerInvalid;
  return token[0] == 'E' ? VerifyExtendedToken(token, channel, s, now) : VerifyPlainToken(token, channel, s, now);
}

ConnectedViewerTable::ConnectedViewerTable() { InitializeCriticalSection(&m_cs); }
ConnectedViewerTable::~ConnectedViewerTable() { DeleteCriticalSection(&m_cs); }

bool ConnectedViewerTable::Add(const std::string& channel, int number) {
  if (channel.empty()) return false;
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  return m_viewers[channel].insert(number).second;
}

bool ConnectedViewerTable::Remove(const std::string& channel, int number) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  auto it = m_viewers.find(channel);
  if (it == m_viewers.end()) return false;
  it->second.erase(number);
  // Dropping an emptied set keeps ChannelCount to channels that have viewers.
  if (it->second.empty()) m_viewers.erase(it);
  return true;
}

std::size_t ConnectedViewerTable::ChannelCount() const {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  return m_viewers.size();
}

ConnectedViewerTable& GetConnectedViewerTable() {
  static ConnectedViewerTable table;
  return table;
}

int VerifyViewer(const std::string& channel, const std::string& token, const std::string& uid,
                 const tViewerCheckSettings& s, std::int64_t now, CQWLog* log) {
  const char* kMask = "***";
  if (channel.empty() || token.empty()) {
    if (log) {
      log->Log(4, "[CRtspSession::verify_session] empty session info [channel:%s] [otp:%s]\r\n", channel.c_str(),
               token.empty() ? "" : kMask);
    }
    return kViewerInvalid;
  }
  const int r = CheckViewerToken(token, channel, s, now);
  if (r < 0) {
    std::string message = r == kViewerTimeOver ? "time over, " + std::to_string(now)
                          : r == kViewerDigestMismatch ? "difference otp key"
                                                       : "invalid data";
    if (log) {
      log->Log(4, "[CRtspSession::verify_session] Failed to Authentication: %s [%s][%s]\r\n", message.c_str(),
               channel.c_str(), kMask);
    }
    return r;
  }
  // The token has already passed here: the demo name only skips the registration, so that user may
  // hold several sessions at once.
  if (!s.demoUid.empty() && strcasecmp(uid.c_str(), s.demoUid.c_str()) == 0) {
    if (log) log->Log(5, "[CRtspSession::verify_session] Connected Demo Session\r\n");
    return 0;
  }
  if (!GetConnectedViewerTable().Add(channel, r)) {
    if (log) log->Log(4, "[CRtspSession::verify_session] Session already Connected\r\n");
    return kViewerAlreadyConnected;
  }
  return r;
}
