/*
 * Runs HttpRequest against a loopback server and checks both ends: the return value, status and
 * reply on the caller's side, and the raw bytes the server recorded. Tests that read those records
 * call Stop() first, which joins the server thread, so nothing is still being added. Failures come
 * from a refusing port, bad URLs and an untrusted certificate.
 */
#include "streaming/http/http_request.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "streaming/http/tests/local_http_server.h"

namespace {

using ostrix_test::LocalHttpServer;

class HttpRequestTest : public ::testing::Test {
 protected:
  // A proxy configured in the environment must not take loopback traffic.
  static void SetUpTestSuite() {
    // libcurl knows both spellings; the 1 replaces a value already set. HttpReplyTest is a suite
    // of its own and runs this again by inheritance.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  }

  static std::string UrlOf(const LocalHttpServer& server, const char* scheme, const char* path) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(server.port()) + path;
  }
};

// Repeats the alphabet, so index 26 is 'a' again and a lost or swapped piece of a long body can
// show up.
std::string Pattern(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// Compares the whole request text, so an added, missing or reordered header fails too. The body
// "a=1&b=2345" is 10 bytes, hence the expected length.
TEST_F(HttpRequestTest, PostSendsFormHeadersLengthAndBody) {
  LocalHttpServer server({200, "ok"});
  ASSERT_TRUE(server.started());
  CString reply;
  int status = -1;
  const std::string url = UrlOf(server, "http", "/api/vod?ch=7");
  EXPECT_EQ(1, HttpRequest(url.c_str(), "a=1&b=2345", reply, &status));
  EXPECT_EQ(200, status);
  EXPECT_EQ(CString("ok"), reply);

  server.Stop();
  ASSERT_EQ(1u, server.requests().size());
  const std::string expected = "POST /api/vod?ch=7 HTTP/1.1\r\n"
                               "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"
                               "User-Agent: brivon_darvik\r\n"
                               "Accept: */*\r\n"
                               "Content-type: application/x-www-form-urlencoded\r\n"
                               "Content-length: 10\r\n"
                               "\r\n"
                               "a=1&b=2345";
  EXPECT_EQ(expected, server.requests()[0]);
}

TEST_F(HttpRequestTest, EmptyBodySendsPlainGet) {
  LocalHttpServer server({200, "list"});
  ASSERT_TRUE(server.started());
  CString reply;
  const std::string url = UrlOf(server, "http", "/vod/list?start=20240101");
  EXPECT_EQ(1, HttpRequest(url.c_str(), "", reply));
  EXPECT_EQ(CString("list"), reply);

  server.Stop();
  ASSERT_EQ(1u, server.requests().size());
  const std::string expected = "GET /vod/list?start=20240101 HTTP/1.1\r\n"
                               "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"
                               "User-Agent: brivon_darvik\r\n"
                               "Accept: */*\r\n"
                               "\r\n";
  EXPECT_EQ(expected, server.requests()[0]);
}

// `name` becomes part of the test's name, so it must be unique in the list and hold only letters,
// digits or underscores.
struct ReplyCase {
  const char* name;
  int status;
  std::string body;
  std::string expected_reply;  // after the call, starting from "prior:"
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would show the struct's
// raw bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class HttpReplyTest : public HttpRequestTest, public ::testing::WithParamInterface<ReplyCase> {};

// The call returns 1 even for 404 or 500, since the exchange completed. Starting from "prior:"
// tells appending from overwriting: a 404 with "no such list" must leave just "prior:".
TEST_P(HttpReplyTest, AppendsOnlyTheBodyOfA200) {
  const ReplyCase& c = GetParam();
  LocalHttpServer server({c.status, c.body});
  ASSERT_TRUE(server.started());
  CString reply("prior:");
  int status = -1;
  EXPECT_EQ(1, HttpRequest(UrlOf(server, "http", "/x").c_str(), "", reply, &status));
  EXPECT_EQ(c.status, status);
  EXPECT_EQ(c.expected_reply, reply.str());
}

// 201 is listed because only 200 counts, not the whole 2xx range.
INSTANTIATE_TEST_SUITE_P(
    Statuses, HttpReplyTest,
    ::testing::Values(ReplyCase{"Ok3000", 200, Pattern(3000), "prior:" + Pattern(3000)},
                      ReplyCase{"OkEmpty", 200, "", "prior:"},
                      ReplyCase{"NotFound", 404, "no such list", "prior:"},
                      ReplyCase{"ServerError", 500, "broken", "prior:"},
                      ReplyCase{"Created", 201, "made", "prior:"}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// A port that is bound but not listening refuses connections for as long
// as the socket is held, so the refusal cannot race with another program.
class RefusingPort {
 public:
  // Port 0 lets the kernel choose a free port, read back by getsockname; on failure port_ stays 0,
  // which the test checks.
  RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// The refused connections fail in the transfer, the other cases earlier, in parsing the URL or
// checking its scheme; 99999, for one, is above the highest port, 65535. `status` goes from -1 to
// 0 because HttpRequest clears it first.
TEST_F(HttpRequestTest, FailedStepsReturnZeroAndKeepTheReply) {
  RefusingPort refusing;
  ASSERT_NE(0, refusing.port());
  const std::string closed = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x";
  const struct {
    std::string url;
    const char* body;
  } cases[] = {
      {closed, ""},
      {closed, "a=1"},
      {"", ""},
      {"not a url", ""},
      {"127.0.0.1/no/scheme", ""},
      {"ftp://127.0.0.1/file", ""},
      {"file:///etc/passwd", ""},
      {"http://127.0.0.1:99999/x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    CString reply("kept");
    int status = -1;
    EXPECT_EQ(0, HttpRequest(c.url.c_str(), c.body, reply, &status));
    EXPECT_EQ(CString("kept"), reply);
    EXPECT_EQ(0, status);
  }
}

TEST_F(HttpRequestTest, HttpsRefusesAnUntrustedCertificate) {
  LocalHttpServer server({200, "secret list"}, /*tls=*/true);
  ASSERT_TRUE(server.started());
  CString reply;
  EXPECT_EQ(0, HttpRequest(UrlOf(server, "https", "/list").c_str(), "", reply));
  EXPECT_EQ(0, HttpRequest(UrlOf(server, "https", "/list").c_str(), "a=1", reply));
  EXPECT_TRUE(reply.IsEmpty());

  // The client can return before the server thread has noted the second failed handshake; joining
  // the thread makes the count of 2 reliable.
  server.Stop();
  EXPECT_TRUE(server.requests().empty());
  ASSERT_EQ(2u, server.tls_failures().size());
  for (const std::string& why : server.tls_failures()) EXPECT_EQ("tlsv1 alert unknown ca", why);
}

}  // namespace
