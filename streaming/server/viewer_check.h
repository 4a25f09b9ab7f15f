// The viewer check: a one-time token ("OTP=" of the request) must be well
// formed, carry a digest of the channel and of its own head enciphered
// with the token key, and have been issued within a time window of the
// server's clock. A passing token's number is registered per channel so
// that one token connects once at a time. The result is advisory: the
// session records it and the request goes on.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/core/sync.h"
#include "streaming/base/qwlog.h"

// Where the issuing party and the server agree: the key, the vector and
// the window come from config.ini (SS_RTSPSVR otp.key, otp.iv, otp.window);
// the demo user id too (otp.demoUid).
struct tViewerCheckSettings {
  std::uint8_t key[8] = {};
  bool hasKey = false;
  std::uint8_t iv[8] = {};
  int window = 600;  // seconds
  std::string demoUid = "vuskal";
};

struct tRtspServerSettings;
// From the SS_RTSPSVR settings; a key or vector that is not 16 hexadecimal
// digits leaves the check without a key (no token passes).
tViewerCheckSettings ViewerCheckSettingsFrom(const tRtspServerSettings& settings);

enum ViewerCheckResult {
  kViewerAlreadyConnected = -96,
  kViewerTimeOver = -97,
  kViewerDigestMismatch = -98,
  kViewerInvalid = -99,
};

// 32 lower-case hexadecimal digits of the text's MD5.
std::string MakeMd5Hex(const std::string& text);
// Upper-case hexadecimal text of the deciphered bytes (single DES in CBC
// mode: both halves of the two-key key are the token key). A length that is
// not a multiple of 8 bytes deciphers nothing.
std::string DecryptHexToken(const std::string& hex, const std::uint8_t key[8], const std::uint8_t iv[8]);
int VerifyPlainToken(const std::string& token, const std::string& channel, const tViewerCheckSettings& s,
                     std::int64_t now);
int VerifyExtendedToken(const std::string& token, const std::string& channel, const tViewerCheckSettings& s,
                        std::int64_t now);
int CheckViewerToken(const std::string& token, const std::string& channel, const tViewerCheckSettings& s,
                     std::int64_t now);

class ConnectedViewerTable {
 public:
  ConnectedViewerTable();
  ~ConnectedViewerTable();
  ConnectedViewerTable(const ConnectedViewerTable&) = delete;
  ConnectedViewerTable& operator=(const ConnectedViewerTable&) = delete;

  bool Add(const std::string& channel, int number);
  bool Remove(const std::string& channel, int number);
  std::size_t ChannelCount() const;

 private:
  mutable CRITICAL_SECTION m_cs;
  std::map<std::string, std::set<int>> m_viewers;
};

ConnectedViewerTable& GetConnectedViewerTable();

// The whole check of a session: the result of the token (or 0 for the demo
// user), registered in the table when it passed. Log lines never carry the
// token itself.
int VerifyViewer(const std::string& channel, const std::string& token, const std::string& uid,
                 const tViewerCheckSettings& s, std::int64_t now, CQWLog* log);
