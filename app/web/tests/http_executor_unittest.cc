// HttpExecute against the discovery stand-in over HTTPS.
#include "app/web/http_executor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/web/tests/stand_in_fixture.h"

namespace {

using corvala_web_test::StandInTest;

// A port on 127.0.0.1 that refuses connections: bound, never listening.
class RefusingPort {
 public:
  // Binding to port 0, which the zeroed address holds, lets the system pick a free port, and
  // getsockname then reads back which one it was. Without listen() a connection attempt to that
  // port is refused.
  RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  // Closing the socket gives the port up, so the object has to outlive the requests sent to
  // port().
  ~RefusingPort() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Repeats the alphabet, so index 26 is 'a' again. A piece that is lost or doubled in a long body
// shifts the rest and fails the comparison, unless its length is a multiple of 26.
std::string Big(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// GoogleTest builds a new fixture object for each test, so job_ starts fresh there but is shared
// by the Run calls inside one test.
class HttpExecuteTest : public StandInTest {
 protected:
  int Run(int mode, const char* path, CString& out, int timeout = 5000, CString file = CString(), int port = 0,
          CString body = CString()) {
    return HttpExecute(job_, out, mode, "127.0.0.1", path, body, "Halvex-Agent: Windows/test\r\n",
                       port ? port : this->port(), timeout, file);
  }
  HttpJob job_;
};

TEST_F(HttpExecuteTest, AnswersOfTheServer) {
  struct Case {
    const char* name;
    int mode;
    const char* path;
    int status;
    std::string out;  // exact text, or a prefix when prefix is set
    bool prefix;
  } cases[] = {
      {"200", 2, "/10000021/pttChannels.xml", 200, "<?xml", true},
      {"404", 2, "/test/status/404", 404, "", false},
      {"302 seen, not followed", 2, "/test/redirect", 302, "HTTP/1.1 302 Found\r\n", true},
      {"401 after one retry", 2, "/test/unauthorized", 401, "", false},
      {"empty 200", 2, "/test/empty", kHttpEmptyAnswer, "", false},
      {"body over 150000 bytes", 2, "/test/big?bytes=400000", 200, Big(400000), false},
      {"zero bytes become blanks", 2, "/test/nul", 200, std::string("ab cd  ef"), false},
      {"POST", 3, "/test/echo", 200, "POST /test/echo HTTP/1.1\r\n", true},
      {"raw headers instead of the body", 6, "/test/status/200", 200, "HTTP/1.1 200 OK\r\n", true},
      {"mode above 7", 8, "/test/status/200", kHttpBadMode, "", false},
  };
  // A prefix row compares the start of the text, the other rows the whole of it, so an empty
  // expectation there demands an empty out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpJob job;
    // Filled beforehand to show that the call replaces old text even when the answer brings no
    // body, as with the 404.
    CString out = "left over";
    const int status = HttpExecute(job, out, c.mode, "127.0.0.1", c.path, "Message=x", "Halvex-Agent: t\r\n\n", port(),
                                   5000, CString());
    EXPECT_EQ(status, c.status);
    // Built with the explicit length, so a zero byte left in the text would show up in the
    // comparison instead of ending it early.
    const std::string text(out.GetString(), static_cast<std::size_t>(out.GetLength()));
    if (c.prefix) {
      EXPECT_EQ(text.substr(0, c.out.size()), c.out);
    } else {
      EXPECT_EQ(text, c.out);
    }
  }
}

TEST_F(HttpExecuteTest, RedirectBlockCarriesLocationAndRawCopyKeepsZeroBytes) {
  CString out;
  ASSERT_EQ(Run(2, "/test/redirect", out), 302);
  const std::string block = out.GetString();
  EXPECT_NE(block.find("\r\nLocation: https://127.0.0.1:" + std::to_string(port()) + "/api/redirected.svc\r\n"),
            std::string::npos);
  // A separate job, because its raw_copy is read below. The text in out has blanks where raw_copy
  // keeps the zero bytes.
  HttpJob job;
  ASSERT_EQ(HttpExecute(job, out, 2, "127.0.0.1", "/test/nul", "", "", port(), 5000, CString()), 200);
  // The count 9 is needed: without it the literal would end at its first zero byte, as "ab".
  EXPECT_EQ(std::string(job.raw_copy.begin(), job.raw_copy.end()), std::string("ab\0cd\0\0ef", 9));
}

TEST_F(HttpExecuteTest, TransportFailuresReturnTheWinInetNumber) {
  // Lives until the end of the test, so the port stays taken while the table's first row connects
  // to it.
  RefusingPort refusing;
  struct Case {
    const char* name;
    const char* path;
    int port;
    int timeout;
    bool trusted;
    int status;
  } cases[] = {
      {"refused port", "/", refusing.port(), 5000, true, ERROR_INTERNET_CANNOT_CONNECT},
      {"time-out", "/test/slow", 0, 1000, true, ERROR_INTERNET_TIMEOUT},
      {"reset", "/test/reset", 0, 5000, true, ERROR_INTERNET_CONNECTION_RESET},
      {"untrusted certificate", "/test/status/200", 0, 5000, false, ERROR_INTERNET_INVALID_CA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::web::set_ca_file(c.trusted ? server_->ca_file() : std::string());
    CString out = "left over";
    EXPECT_EQ(Run(2, c.path, out, c.timeout, CString(), c.port), c.status);
    EXPECT_TRUE(out.IsEmpty());
  }
  // The last row left no CA file set. SetUpTestSuite runs once for the suite, so tests that follow
  // would fail if it were not put back.
  platform::web::set_ca_file(server_->ca_file());
}

TEST_F(HttpExecuteTest, AnswerIntoAFile) {
  // The process id keeps test programs running at the same time out of each other's folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("exec-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "reply.bin").string();
  CString out;
  ASSERT_EQ(Run(2, "/test/nul", out, 5000, file.c_str()), 200);
  // With a file name given, out brings back that name and the body goes to the file.
  EXPECT_STREQ(out.GetString(), file.c_str());
  std::ifstream in(file, std::ios::binary);
  // Read in binary: the file holds the nine bytes as sent, zero bytes included, not the blanks
  // that out would show.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("ab\0cd\0\0ef", 9));
  // A 404 leaves an empty file; a folder that does not exist fails with -7.
  EXPECT_EQ(Run(2, "/test/status/404", out, 5000, file.c_str()), 404);
  EXPECT_STREQ(out.GetString(), file.c_str());
  // The file still held nine bytes from the first request, so size 0 shows that a failed answer
  // also removes the old content.
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  EXPECT_EQ(Run(2, "/test/nul", out, 5000, (dir / "no" / "such.bin").string().c_str()), kHttpFileFailed);
  std::filesystem::remove_all(dir);
}

TEST_F(HttpExecuteTest, CompressedAnswersArriveDecoded) {
  HttpJob job;
  CString out;
  // Asks for compression in the caller's own header lines; the body must still come back as plain
  // text.
  const char* map_like = "Accept: */*\r\nAccept-Encoding: gzip,deflate,sdch\r\n\n";
  ASSERT_EQ(HttpExecute(job, out, 2, "127.0.0.1", "/test/gzip", "", map_like, port(), 5000, CString()), 200);
  // The expected text is 100 times 18 characters, 1800 in all.
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "compressed answer ";
  EXPECT_EQ(std::string(out.GetString()), expected);
}

TEST_F(HttpExecuteTest, NoTimeOutMeansTheLayersDefaults) {
  CString out;
  EXPECT_EQ(Run(2, "/test/status/200", out, 0), 200);
  EXPECT_EQ(Run(2, "/test/status/200", out, -1), 200);
}

// The harness: a stand-in that has stopped answers no control line, and
// the test program neither dies of the closed channel nor waits long.
TEST(DiscoveryStandInControlTest, AStoppedStandInAnswersNothing) {
  peers::DiscoveryStandInProcess server(DISCOVERY_SCRIPT, 60);
  ASSERT_GT(server.port(), 0);
  EXPECT_EQ(server.Control("auth-type 1"), "ok auth-type 1");
  EXPECT_EQ(server.Control("no such line"), "error unknown command 'no'");
  EXPECT_EQ(server.Control("stop"), "ok stop");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(server.Control("clear"), "");
}

TEST_F(HttpExecuteTest, ACancelledJobDoesNotStart) {
  // Run uses this same job_, so the cancellation is already in place when the request begins. The
  // path would otherwise answer 200.
  job_.Cancel();
  CString out;
  EXPECT_EQ(Run(2, "/test/status/200", out), static_cast<int>(ERROR_INTERNET_OPERATION_CANCELLED));
}

}  // namespace
