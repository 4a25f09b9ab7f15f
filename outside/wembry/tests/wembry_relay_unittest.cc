// Relay messages both ways through the adapter source over our outside
// RTSP library, against the PTT relay server stand-in (written apart from
// this code): the join is answered with the joined message byte for byte,
// and a lock request with the lock grant naming the requester.
#include <gtest/gtest.h>

#include <string>

#include "outside/tls_driver/tests/test_certificates.h"
#include "outside/wembry/tests/glasko_session.h"
#include "tests/peers/relay_stand_in_process.h"
#include "plugins/interface/codes.h"

namespace {

constexpr int kBoundMs = 15000;

std::string message(int type, const std::string& body) {
  return std::string{static_cast<char>(type), '\0', static_cast<char>(body.size() >> 8),
                     static_cast<char>(body.size() & 0xFF)} +
         body;
}

std::string text(const std::string& t) { return t + std::string(1, '\0'); }

// The relay messages that reached the engine's side, in order.
std::vector<std::string> received(recording_host& host) {
  std::vector<std::string> out;
  for (const auto& r : host.with_code(EVENT_RELAY_MESSAGE)) out.push_back(r.text());
  return out;
}

bool wait_for_type(recording_host& host, int type) {
  for (int round = 0; round < kBoundMs / 100; ++round) {
    for (const auto& m : received(host))
      if (!m.empty() && static_cast<unsigned char>(m[0]) == type) return true;
    host.wait_for(-1, 100);  // woken by any notification, bounded
  }
  return false;
}

std::string first_of_type(recording_host& host, int type) {
  for (const auto& m : received(host))
    if (!m.empty() && static_cast<unsigned char>(m[0]) == type) return m;
  return {};
}

class WembryRelayTest : public ::testing::TestWithParam<bool> {};

TEST_P(WembryRelayTest, JoinAndLockAreAnswered) {
  const bool tls = GetParam();
  test_certificate cert;
  std::vector<std::string> args;
  if (tls) {
    cert = make_test_certificate(make_test_folder(), "relay");
    args = {"--tls-cert", cert.cert_path, "--tls-key", cert.key_path};
  }
  peers::RelayStandInProcess relay(PTT_RELAY_SCRIPT, 60, args);
  ASSERT_GT(relay.port(), 0);
  glasko_session session(tls ? "Vantrel.dll;CAFile=" + cert.cert_path : ";");
  const filter_result opened = session.open(relay.Url("ch1", tls ? "rtsps" : "rtsp"));
  ASSERT_EQ(opened.code, 0) << opened.text;
  ASSERT_TRUE(session.build_graph());
  ASSERT_TRUE(session.run());
  ASSERT_TRUE(session.host().wait_for(EVENT_SOURCE_STARTED, kBoundMs));

  // Join (97): id and name. Joined (99): id, name, member count (big
  // endian), join number (little endian).
  session.send(message(97, text("u1") + text("Tester")));
  ASSERT_TRUE(wait_for_type(session.host(), 99));
  EXPECT_EQ(first_of_type(session.host(), 99),
            message(99, text("u1") + text("Tester") + std::string("\0\0\0\1", 4) + std::string("\1\0\0\0", 4)));

  // Lock (17): id, name, SDP, two empty texts, two zero numbers. The grant
  // (18) names the requester and carries the SDP and an empty location.
  const std::string sdp = "v=0\r\nm=audio 0 RTP/AVP 0\r\n";
  session.send(message(17, text("u1") + text("Tester") + text(sdp) + text("") + text("") + std::string(8, '\0')));
  ASSERT_TRUE(wait_for_type(session.host(), 18));
  const std::string granted = first_of_type(session.host(), 18);
  const std::string prefix = text("u1") + text("Tester") + text(sdp) + text("");
  ASSERT_GE(granted.size(), 4 + prefix.size());
  EXPECT_EQ(granted.substr(4, prefix.size()), prefix);
  EXPECT_EQ(granted.size(), 4 + ((static_cast<unsigned char>(granted[2]) << 8) | static_cast<unsigned char>(granted[3])));
  session.stop();
  if (tls) remove_test_folder(cert.folder);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, WembryRelayTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "rtsps" : "rtsp"; });

}  // namespace
