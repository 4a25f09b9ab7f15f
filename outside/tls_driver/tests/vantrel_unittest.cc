// The TLS driver module as the outside RTSP library loads it: by file name,
// its context made from settings texts.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "outside/tls_driver/tests/test_certificates.h"
#include "outside/tls_driver/tls_driver.h"
#include "platform/core/module.h"

namespace {

// Shares one folder with two certificates across the tests of a suite: a server one with a plain
// key and a client one with an encrypted key. Tests reach the module through make(), which uses
// the functions found in SetUp.
class VantrelTest : public ::testing::Test {
 protected:
  // VantrelRefusalTest inherits the two suite hooks, so each suite makes its own files and the
  // static pointers are set afresh.
  static void SetUpTestSuite() {
    folder_ = new std::string(make_test_folder());
    server_ = new test_certificate(make_test_certificate(*folder_, "server"));
    client_ = new test_certificate(make_test_certificate(*folder_, "client", "phrase-4711"));
  }
  static void TearDownTestSuite() {
    remove_test_folder(*folder_);
    delete folder_;
    delete server_;
    delete client_;
  }

  void SetUp() override {
    // An empty path means that making the certificate failed; a failed ASSERT here keeps the test
    // body from running.
    ASSERT_FALSE(server_->cert_path.empty());
    ASSERT_FALSE(client_->cert_path.empty());
    HMODULE module = LoadLibraryA("Vantrel.dll");
    ASSERT_NE(module, nullptr) << platform::last_module_error();
    create_ = reinterpret_cast<TLS_CreateClientContext_fn>(GetProcAddress(module, "TLS_CreateClientContext"));
    free_ = reinterpret_cast<TLS_FreeContext_fn>(GetProcAddress(module, "TLS_FreeContext"));
    ASSERT_NE(create_, nullptr);
    ASSERT_NE(free_, nullptr);
  }

  // The context's verify mode, or -1 when none was made (error kept).
  int make(const std::string& settings) {
    // The starting text shows whether the call writes error at all: success must leave it empty,
    // not "untouched".
    char error[512] = "untouched";
    SSL_CTX* context = create_(settings.c_str(), error, sizeof error);
    error_ = error;
    if (context == nullptr) return -1;
    const int mode = SSL_CTX_get_verify_mode(context);
    free_(context);
    return mode;
  }

  static std::string* folder_;
  static test_certificate* server_;
  static test_certificate* client_;
  TLS_CreateClientContext_fn create_ = nullptr;
  TLS_FreeContext_fn free_ = nullptr;
  std::string error_;
};

std::string* VantrelTest::folder_ = nullptr;
test_certificate* VantrelTest::server_ = nullptr;
test_certificate* VantrelTest::client_ = nullptr;

TEST_F(VantrelTest, ChecksTheServerByDefault) {
  EXPECT_EQ(make(""), SSL_VERIFY_PEER);
  EXPECT_EQ(error_, "");
  EXPECT_EQ(make("CAFile=" + server_->cert_path), SSL_VERIFY_PEER);
  EXPECT_EQ(make("Verify=0"), SSL_VERIFY_NONE);
}

TEST_F(VantrelTest, FilesAreTakenFromCertHome) {
  // The client key is encrypted, so this passes only if the folder, the file names and the phrase
  // all reach OpenSSL.
  EXPECT_EQ(make("CertHome=" + *folder_ + "#CAFile=server.crt#CertFile=client.crt#KeyFile=client.key"
                 "#PEMPassPhrase=phrase-4711"),
            SSL_VERIFY_PEER)
      << error_;
}

struct refused_case {
  const char* settings;  // "@" stands for the test folder
  const char* reason;
};

void PrintTo(const refused_case& c, std::ostream* os) { *os << '"' << c.settings << '"'; }

// VantrelTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class VantrelRefusalTest : public VantrelTest, public ::testing::WithParamInterface<refused_case> {};

TEST_P(VantrelRefusalTest, RefusesWithAReasonAndNoSecret) {
  std::string settings = GetParam().settings;
  // The loop ends because the folder's own name has no "@" in it.
  for (std::size_t at; (at = settings.find('@')) != std::string::npos;) settings.replace(at, 1, *folder_);
  EXPECT_EQ(make(settings), -1);
  EXPECT_NE(error_.find(GetParam().reason), std::string::npos) << error_;
  EXPECT_EQ(error_.find("wrong-phrase"), std::string::npos) << "the pass phrase never shows";
}

// Each reason is a fragment of the message before the file path. The last row pairs a readable key
// with a certificate it does not belong to, which is refused as a key error.
INSTANTIATE_TEST_SUITE_P(
    Table, VantrelRefusalTest,
    ::testing::Values(refused_case{"CAFile=@/missing.crt", "CA file"},
                      refused_case{"CertFile=@/missing.crt", "client certificate"},
                      refused_case{"CertFile=@/client.crt#KeyFile=@/client.key#PEMPassPhrase=wrong-phrase",
                                   "private key"},
                      refused_case{"CertFile=@/client.crt#KeyFile=@/server.key", "private key"}));

}  // namespace
