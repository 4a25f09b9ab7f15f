/*
 * Checks viewer tokens by making them the way an issuer would and handing them to the checker with
 * a fixed clock. One test runs a table of good and damaged tokens through the stateless check. The
 * other goes through the full verification, which also records who is connected in a table shared
 * by the process and writes a log. That test therefore has to remove its entries and close the log
 * before reading it.
 */
#include "streaming/server/viewer_check.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/des.h"
#include "common/encoding.h"
#include "common/text.h"
#include "streaming/server/server_config.h"
#include "streaming/server/tests/temp_folder.h"

namespace {

// A fixed time passed in as the present, so the edges of the window can be hit to the second.
constexpr std::int64_t kNow = 1700000000;

tViewerCheckSettings Settings() {
  tRtspServerSettings r;
  r.otpKey = "0123456789ABCDEF";
  r.otpIv = "1122334455667788";
  r.otpWindow = 300;
  return ViewerCheckSettingsFrom(r);
}

// What the issuing party makes: head, (extra,) and the enciphered digest.
std::string MakeToken(const std::string& channel, std::int64_t issued, int number, bool extended = false,
                      const std::string& extra = "ab") {
  char head[32];
  // Always 16 characters here: 1700000000 with number 42 gives "001700000000" and "0042".
  std::snprintf(head, sizeof head, "%012lld%04d", static_cast<long long>(issued), number);
  const std::string digest_text = extended ? channel + "E" + head + extra : channel + head;
  // Half of the MD5 text, 16 hex digits, decodes to 8 bytes: exactly one DES block, so no padding
  // is needed.
  const std::string expected = zelbase::to_upper(MakeMd5Hex(digest_text).substr(0, 16));
  std::uint8_t block[8];
  zelbase::hex_decode(expected, block, 8);
  const tViewerCheckSettings s = Settings();
  std::uint8_t key[16];
  std::memcpy(key, s.key, 8);
  // The 8-byte key fills both halves of the 16-byte triple DES key.
  std::memcpy(key + 8, s.key, 8);
  zelbase::des3_cbc(block, block, 8, key, zelbase::des_encrypt, s.iv);
  const std::string body = zelbase::hex_encode(block, 8);
  return extended ? "E" + std::string(head) + extra + body : std::string(head) + body;
}

TEST(ViewerCheck, TokenForms) {
  const tViewerCheckSettings s = Settings();
  struct Case {
    const char* name;
    std::string token;
    std::string channel;
    int expected;
  } cases[] = {
      {"plain", MakeToken("cam1", kNow, 42), "cam1", 42},
      {"extended", MakeToken("cam1", kNow - 10, 7, true), "cam1", 7},
      {"nine characters", "123456789", "cam1", kViewerInvalid},
      {"E of 16 characters", "E123456789012345", "cam1", kViewerInvalid},
      {"empty channel", MakeToken("cam1", kNow, 1), "", kViewerInvalid},
      {"made for another channel", MakeToken("cam2", kNow, 42), "cam1", kViewerDigestMismatch},
      {"body not hexadecimal", MakeToken("cam1", kNow, 42).substr(0, 16) + "zzzzzzzzzzzzzzzz", "cam1",
       kViewerDigestMismatch},
      {"odd body", MakeToken("cam1", kNow, 42) + "0", "cam1", 42},  // the odd digit is ignored
      {"short body", MakeToken("cam1", kNow, 42).substr(0, 20), "cam1", kViewerDigestMismatch},
      {"window edge", MakeToken("cam1", kNow - 300, 3), "cam1", 3},
      {"past the window", MakeToken("cam1", kNow - 301, 3), "cam1", kViewerTimeOver},
      {"future past the window", MakeToken("cam1", kNow + 301, 3), "cam1", kViewerTimeOver},
  };
  // The case name is printed on failure, since the line number is the same for the whole table.
  for (const auto& c : cases) EXPECT_EQ(c.expected, CheckViewerToken(c.token, c.channel, s, kNow)) << c.name;

  // The same token passes with the key, so the missing key alone causes the mismatch.
  tViewerCheckSettings no_key = s;
  no_key.hasKey = false;
  EXPECT_EQ(kViewerDigestMismatch, CheckViewerToken(MakeToken("cam1", kNow, 42), "cam1", no_key, kNow));
  tRtspServerSettings bad;
  bad.otpKey = "0123";
  EXPECT_FALSE(ViewerCheckSettingsFrom(bad).hasKey);
}

TEST(ViewerCheck, OneTokenConnectsOnceAtATime) {
  // Declared before the log, so the folder is destroyed after it.
  TempFolder dir;
  CQWLog log;
  log.Init(3, "s", dir.path().c_str(), 6, 0, 0);
  const tViewerCheckSettings s = Settings();
  const std::string token = MakeToken("chX", kNow, 9);
  // Success returns the token's number and registers channel and number, which is why the repeat
  // below is turned away.
  EXPECT_EQ(9, VerifyViewer("chX", token, "", s, kNow, &log));
  EXPECT_EQ(kViewerAlreadyConnected, VerifyViewer("chX", token, "", s, kNow, &log));
  EXPECT_TRUE(GetConnectedViewerTable().Remove("chX", 9));
  EXPECT_EQ(9, VerifyViewer("chX", token, "", s, kNow, &log));
  // Leaves no entry for chX, so the failed Remove after the demo logins shows that they added
  // none.
  EXPECT_TRUE(GetConnectedViewerTable().Remove("chX", 9));
  // The demo user passes as 0 and registers nothing, any number of times.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0, VerifyViewer("chX", token, "VUSKAL", s, kNow, &log));
  EXPECT_FALSE(GetConnectedViewerTable().Remove("chX", 9));
  EXPECT_EQ(kViewerInvalid, VerifyViewer("chX", "123456789", "", s, kNow, &log));
  EXPECT_EQ(kViewerInvalid, VerifyViewer("", token, "", s, kNow, &log));
  log.Init(3, "", "", 6, 0, 0);  // close the file
  std::string text;
  // Reads whatever files the log made, so their names do not matter.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) text += TempFolder::read(e.path());
  EXPECT_NE(std::string::npos, text.find("Failed to Authentication: invalid data [chX][***]"));
  EXPECT_NE(std::string::npos, text.find("Session already Connected"));
  EXPECT_NE(std::string::npos, text.find("Connected Demo Session"));
  // From character 16 on, a plain token is its enciphered digest.
  EXPECT_EQ(std::string::npos, text.find(token.substr(16)));  // the token never reaches the log
}

}  // namespace
