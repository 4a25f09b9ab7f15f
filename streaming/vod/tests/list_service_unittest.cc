// One request to the recording-list service against the stand-in service:
// replies, refusals, a slow service, an oversized reply, schemes other
// than HTTP, and a certificate that does not verify.
#include "streaming/vod/list_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "streaming/server/tests/temp_folder.h"
#include "streaming/vod/tests/list_service_stub.h"

namespace QWVODSESION {
namespace {

using testing_support::ListServiceStub;

// One folder and one plain HTTP server process serve the whole suite, so Python is started once
// per server and not once per test. The tests only send requests, so they can run in any order.
class ListService : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempFolder();
    dir_->write("ch.list", "<r><lists/></r>");
    dir_->write("slow.list", "#slow\n<r/>");
    // One byte over the bound, the smallest reply that has to be refused.
    dir_->write("big.list", std::string(kMaxServiceReply + 1, 'x'));
    stub_ = new ListServiceStub(dir_->path());
    // A certificate no trust store holds.
    const std::string cert = dir_->file("cert.pem"), key = dir_->file("key.pem");
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                             key + " -out " + cert + " >/dev/null 2>&1";
    // If openssl fails, tls_ stays null and only the certificate test fails; the plain HTTP cases
    // still run.
    if (std::system(make.c_str()) == 0) tls_ = new ListServiceStub(dir_->path(), cert, key);
  }
  static void TearDownTestSuite() {
    // The servers go before the folder they serve from; deleting a null tls_ does nothing.
    delete tls_;
    delete stub_;
    delete dir_;
  }
  void SetUp() override { ASSERT_NE(stub_->port(), 0) << "the stand-in service did not start"; }
  static std::string Url(const std::string& path, const char* scheme = "http", ListServiceStub* stub = stub_) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(stub->port()) + path;
  }

  static TempFolder* dir_;
  static ListServiceStub* stub_;
  static ListServiceStub* tls_;
};
TempFolder* ListService::dir_ = nullptr;
ListServiceStub* ListService::stub_ = nullptr;
ListServiceStub* ListService::tls_ = nullptr;

// The result says whether the exchange completed, not whether the service had the list: a 404
// gives 1. The status is 0 when no reply came, but 200 for the oversized reply, whose status was
// received although its body is dropped.
TEST_F(ListService, RepliesAndFailures) {
  const struct {
    const char* name;
    std::string url;
    int result;
    int status;
    std::string body;
  } kCases[] = {
      {"a reply", Url("/list?c=ch"), 1, 200, "<r><lists/></r>"},
      {"not found: done, without a body", Url("/list?c=none"), 1, 404, ""},
      {"slower than the time-out", Url("/list?c=slow"), 0, 0, ""},
      {"a reply over the bound", Url("/list?c=big"), 0, 200, ""},
      {"a file URL", "file:///etc/passwd", 0, 0, ""},
      {"no URL", "", 0, 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Neither starting value is expected by any case, so a call that left an output untouched
    // would fail.
    std::string body = "old";
    int status = -1;
    EXPECT_EQ(RequestServiceText(c.url, 1000, &body, &status), c.result);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(body, c.body);
  }
}

TEST_F(ListService, ACertificateThatDoesNotVerifyFailsTheRequest) {
  ASSERT_NE(tls_, nullptr) << "openssl could not make a certificate";
  ASSERT_NE(tls_->port(), 0);
  std::string body;
  int status = -1;
  // The same query gives 1 over plain HTTP above; here the TLS connection makes the difference.
  EXPECT_EQ(RequestServiceText(Url("/list?c=ch", "https", tls_), 5000, &body, &status), 0);
  EXPECT_EQ(body, "");
}

}  // namespace
}  // namespace QWVODSESION
