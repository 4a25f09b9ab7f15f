/*
 * Checks the settings parser with a table of texts and expected structs, compared field by field
 * so that a failure names the field, and the path resolver with direct calls.
 */
#include "outside/tls_driver/tls_settings.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct settings_case {
  const char* text;
  tls_settings expected;
};

// googletest finds this by argument-dependent lookup, so failures show the settings text instead
// of the raw bytes of the struct.
void PrintTo(const settings_case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class TlsSettingsTest : public ::testing::TestWithParam<settings_case> {};

TEST_P(TlsSettingsTest, Parses) {
  const tls_settings got = parse_tls_settings(GetParam().text);
  const tls_settings& want = GetParam().expected;
  EXPECT_EQ(got.cert_home, want.cert_home);
  EXPECT_EQ(got.cert_file, want.cert_file);
  EXPECT_EQ(got.key_file, want.key_file);
  EXPECT_EQ(got.pass_phrase, want.pass_phrase);
  EXPECT_EQ(got.ca_file, want.ca_file);
  EXPECT_EQ(got.verify, want.verify);
}

// Expected values follow the member order of tls_settings. In the row starting with "junk", that
// piece has no "=", "=x" has an empty key and "Other" is unknown, so only CertFile counts and its
// later value "b" wins.
INSTANTIATE_TEST_SUITE_P(
    Table, TlsSettingsTest,
    ::testing::Values(
        settings_case{"", {}},
        settings_case{"CertHome=Key#CertFile=client.crt#KeyFile=client.key#PEMPassPhrase=secret",
                      {"Key", "client.crt", "client.key", "secret", "", true}},
        settings_case{"certhome=/etc/k#CAFILE=ca.pem#verify=0", {"/etc/k", "", "", "", "ca.pem", false}},
        settings_case{"Verify=1#Verify=no", {"", "", "", "", "", true}},
        settings_case{"Verify=0#Verify=1", {"", "", "", "", "", true}},
        settings_case{"junk#=x#CertFile=a#CertFile=b#Other=1", {"", "b", "", "", "", true}},
        settings_case{"PEMPassPhrase=a=b#", {"", "", "", "a=b", "", true}},
        settings_case{"CAFile=#CertFile", {"", "", "", "", "", true}}));

TEST(TlsPathTest, RelativeFilesGoIntoTheFolder) {
  EXPECT_EQ(resolve_tls_path("/a/b", "c.pem"), "/a/b/c.pem");
  EXPECT_EQ(resolve_tls_path("/a/b/", "c.pem"), "/a/b/c.pem");
  EXPECT_EQ(resolve_tls_path("/a/b", "/x/c.pem"), "/x/c.pem");
  EXPECT_EQ(resolve_tls_path("/a/b", ""), "");
  EXPECT_EQ(resolve_tls_path("", "c.pem"), "c.pem");
}

}  // namespace
