/*
 * Table tests for the three text parsers of the adapter: the access text, the open text and the
 * relay URL. Each table row holds an input, whether it must parse, and the expected fields. The
 * test body checks the return value first and stops there for a refused input, so the expected
 * fields of a failing row are placeholders that nothing compares.
 */
#include "outside/wembry/wembry_texts.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct access_case {
  const char* text;
  bool ok;
  const char* key1;
  const char* key2;
  const char* agent;
};

// GoogleTest finds this overload through the argument's type and prints the input in its reports.
// Without it the struct would be shown as raw bytes, here mostly pointer values.
void PrintTo(const access_case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class AccessTextTest : public ::testing::TestWithParam<access_case> {};

TEST_P(AccessTextTest, Parses) {
  const access_case& c = GetParam();
  // Filled beforehand so that a refused text can be seen to leave key1 as it was.
  wembry_access got{"x", "x", "x"};
  ASSERT_EQ(parse_access_text(c.text, &got), c.ok);
  if (!c.ok) {
    EXPECT_EQ(got.key1, "x") << "untouched on failure";
    return;
  }
  EXPECT_EQ(got.key1, c.key1);
  EXPECT_EQ(got.key2, c.key2);
  EXPECT_EQ(got.agent, c.agent);
}

// The text must open with 2#2# and hold three more fields. The third takes the whole rest, so
// agent#with#hashes stays one agent. Fields may be empty, as in 2#2###, but not absent: 2#2#a#b
// has no third separator and is refused.
INSTANTIATE_TEST_SUITE_P(Table, AccessTextTest,
                         ::testing::Values(access_case{"2#2#halvex#k2#ZARN/1.4.40(KVR4)", true, "halvex", "k2",
                                                       "ZARN/1.4.40(KVR4)"},
                                           access_case{"2#2###", true, "", "", ""},
                                           access_case{"2#2#a#b#agent#with#hashes", true, "a", "b", "agent#with#hashes"},
                                           access_case{"2#2#a#b", false, "", "", ""},
                                           access_case{"2#2#a", false, "", "", ""},
                                           access_case{"", false, "", "", ""}));

struct open_case {
  const char* text;
  bool ok;
  int timeout;
  const char* driver;
  const char* settings;
};

void PrintTo(const open_case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class OpenTextTest : public ::testing::TestWithParam<open_case> {};

TEST_P(OpenTextTest, Parses) {
  const open_case& c = GetParam();
  wembry_open got;
  ASSERT_EQ(parse_open_text(c.text, &got), c.ok);
  if (!c.ok) return;
  EXPECT_EQ(got.receive_timeout_ms, c.timeout);
  EXPECT_EQ(got.driver, c.driver);
  EXPECT_EQ(got.driver_settings, c.settings);
}

// Only the timeout is required; driver and settings default to empty. The settings keep later
// semicolons, so 5;a;b;c gives driver a and settings b;c. The timeout stops at 86400000 ms, which
// is 24 hours: one more is refused, as are a sign, trailing letters, an empty number and one too
// long for an integer.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenTextTest,
    ::testing::Values(open_case{"3000;;", true, 3000, "", ""},
                      open_case{"70000;Vantrel.dll;CertHome=Key#CertFile=c.crt#PEMPassPhrase=p", true, 70000,
                                "Vantrel.dll", "CertHome=Key#CertFile=c.crt#PEMPassPhrase=p"},
                      open_case{"3000", true, 3000, "", ""}, open_case{"5;a;b;c", true, 5, "a", "b;c"},
                      open_case{"86400000;;", true, 86400000, "", ""}, open_case{"86400001;;", false, 0, "", ""},
                      open_case{"99999999999999999999;;", false, 0, "", ""}, open_case{"-1;;", false, 0, "", ""},
                      open_case{"12x;;", false, 0, "", ""}, open_case{";;", false, 0, "", ""},
                      open_case{"", false, 0, "", ""}));

struct target_case {
  const char* url;
  bool ok;
  bool tls;
  const char* host;
  int port;
  bool credentials;
  const char* client_url;
};

void PrintTo(const target_case& c, std::ostream* os) { *os << '"' << c.url << '"'; }

class TargetTest : public ::testing::TestWithParam<target_case> {};

TEST_P(TargetTest, Parses) {
  const target_case& c = GetParam();
  wembry_target got;
  ASSERT_EQ(parse_target(c.url, &got), c.ok) << c.url;
  if (!c.ok) return;
  EXPECT_EQ(got.tls, c.tls);
  EXPECT_EQ(got.host, c.host);
  EXPECT_EQ(got.port, c.port);
  EXPECT_EQ(got.has_credentials, c.credentials);
  EXPECT_EQ(got.client_url, c.client_url);
}

// The client URL is the input with rtsps turned into rtsp; a missing port is not written into it,
// though port becomes 322 for rtsps and 554 for rtsp. Credentials end at the last @, so
// u:p@w@host:10 gives host and 10. IPv6 brackets are dropped from host but stay in the URL. Ports
// 0 and 65536 mark both ends of the refused range.
INSTANTIATE_TEST_SUITE_P(
    Table, TargetTest,
    ::testing::Values(
        target_case{"rtsp://127.0.0.1:8554/ch1", true, false, "127.0.0.1", 8554, false, "rtsp://127.0.0.1:8554/ch1"},
        target_case{"rtsps://relay.example:9443/ch1?OTP=12?OTP2=34", true, true, "relay.example", 9443, false,
                    "rtsp://relay.example:9443/ch1?OTP=12?OTP2=34"},
        target_case{"RTSPS://host/x", true, true, "host", 322, false, "rtsp://host/x"},
        target_case{"rtsp://host", true, false, "host", 554, false, "rtsp://host"},
        target_case{"rtsp://u:p@w@host:10/a", true, false, "host", 10, true, "rtsp://u:p@w@host:10/a"},
        target_case{"rtsp://[::1]:8554/a", true, false, "::1", 8554, false, "rtsp://[::1]:8554/a"},
        target_case{"rtsp://[::1/a", false, false, "", 0, false, ""},
        target_case{"rtsp://[::1]x/a", false, false, "", 0, false, ""},
        target_case{"rtsp://host:0/a", false, false, "", 0, false, ""},
        target_case{"rtsp://host:65536/a", false, false, "", 0, false, ""},
        target_case{"rtsp://host:12ab/a", false, false, "", 0, false, ""},
        target_case{"rtsp://:554/a", false, false, "", 0, false, ""},
        target_case{"http://host/a", false, false, "", 0, false, ""},
        target_case{"file:///tmp/a.wav", false, false, "", 0, false, ""}, target_case{"", false, false, "", 0, false, ""}));

}  // namespace
