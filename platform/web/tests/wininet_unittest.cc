// The WinINet calls against the discovery stand-in over HTTPS.
#include "platform/web/wininet.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/core/clock.h"

#include "tests/peers/discovery_stand_in_process.h"

namespace {

// One server process serves the whole suite, while each test opens its own handles. Open keeps the
// session and connection in the fixture for TearDown and returns the request, which the test
// closes itself.
class WinInetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new peers::DiscoveryStandInProcess(DISCOVERY_SCRIPT, 60, {"--slow-seconds", "30"});
    ASSERT_GT(server_->port(), 0);
    platform::web::set_ca_file(server_->ca_file());
  }
  static void TearDownTestSuite() {
    // The CA path is process-wide and would otherwise stay set for later suites.
    platform::web::set_ca_file("");
    delete server_;
  }

  // Opens session, connection and request; closed by the test's end.
  HINTERNET Open(const char* verb, const char* path, DWORD extra_flags = 0) {
    session_ = InternetOpenA(nullptr, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    connection_ = InternetConnectA(session_, "127.0.0.1", static_cast<INTERNET_PORT>(server_->port()), nullptr,
                                   nullptr, INTERNET_SERVICE_HTTP, INTERNET_FLAG_SECURE | extra_flags, 1);
    return HttpOpenRequestA(connection_, verb, path, nullptr, nullptr, nullptr, INTERNET_FLAG_SECURE, 1);
  }
  // May close a session that the test has closed already, or a null handle: neither is in the
  // table, so the call just fails.
  void TearDown() override {
    InternetCloseHandle(connection_);
    InternetCloseHandle(session_);
  }

  // A successful read of 0 bytes marks the end of the body, so the loop must test n as well as the
  // result. A body of 2500 bytes arrives as 1000, 1000, 500 and then 0.
  static std::string ReadAll(HINTERNET request) {
    std::string out;
    char chunk[1000];
    DWORD n = 0;
    while (InternetReadFile(request, chunk, sizeof chunk, &n) && n > 0) out.append(chunk, n);
    return out;
  }

  static peers::DiscoveryStandInProcess* server_;
  HINTERNET session_ = nullptr;
  HINTERNET connection_ = nullptr;
};
peers::DiscoveryStandInProcess* WinInetTest::server_ = nullptr;

TEST_F(WinInetTest, PostSendsHeadersAndDataAndReadsTheAnswer) {
  HINTERNET r = Open("POST", "/test/echo");
  // The block brings its own Host line and ends with a stray LF; the server must see this Host
  // instead of the one from the URL.
  const std::string headers = "Halvex-Agent: Windows/1.0\r\nHost: example.test:41443\r\n\n";
  // Length 7 makes the zero byte the last one sent and leaves the "x" out, so the echo shows
  // whether data is sent by length or cut at a zero.
  std::string data = std::string("a=1&b=\0x", 7);
  ASSERT_TRUE(HttpSendRequestA(r, headers.c_str(), static_cast<DWORD>(headers.size()), data.data(),
                               static_cast<DWORD>(data.size())));
  DWORD status = 0, size = sizeof status;
  ASSERT_TRUE(HttpQueryInfoA(r, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr));
  EXPECT_EQ(status, 200u);
  const std::string echo = ReadAll(r);
  EXPECT_EQ(echo.rfind("POST /test/echo HTTP/1.1\r\n", 0), 0u) << echo;
  EXPECT_NE(echo.find("Halvex-Agent: Windows/1.0\r\n"), std::string::npos);
  EXPECT_NE(echo.find("Host: example.test:41443\r\n"), std::string::npos);
  // libcurl can add "Expect: 100-continue" to a POST by itself; the request must go out without
  // it.
  EXPECT_EQ(echo.find("Expect:"), std::string::npos);
  EXPECT_EQ(echo.substr(echo.size() - data.size()), data);
  InternetCloseHandle(r);
}

TEST_F(WinInetTest, RedirectIsNotFollowedAndRawHeadersNeedTheirSize) {
  HINTERNET r = Open("GET", "/test/redirect");
  ASSERT_TRUE(HttpSendRequestA(r, nullptr, 0, nullptr, 0));
  DWORD status = 0, size = sizeof status;
  ASSERT_TRUE(HttpQueryInfoA(r, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr));
  EXPECT_EQ(status, 302u);
  DWORD needed = 0;
  // The usual two calls: the first has no buffer and learns the size with the terminating zero,
  // the second gets the text and reports its length without that zero.
  EXPECT_FALSE(HttpQueryInfoA(r, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &needed, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::string block(needed, '\0');
  DWORD length = needed;
  ASSERT_TRUE(HttpQueryInfoA(r, HTTP_QUERY_RAW_HEADERS_CRLF, block.data(), &length, nullptr));
  // Cuts off the terminating zero, or the check of the last four bytes would be off by one.
  block.resize(length);
  EXPECT_EQ(block.rfind("HTTP/1.1 302", 0), 0u);
  EXPECT_NE(block.find("\r\nLocation: https://127.0.0.1:"), std::string::npos);
  EXPECT_EQ(block.substr(block.size() - 4), "\r\n\r\n");
  InternetCloseHandle(r);
}

TEST_F(WinInetTest, ErrorsOfHandlesAndTransfers) {
  // 0x4 lies below 0x1000, the first handle the table gives out, so it cannot belong to an open
  // object.
  EXPECT_FALSE(HttpSendRequestA(reinterpret_cast<HINTERNET>(0x4), nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HINTERNET r = Open("GET", "/test/reset");
  // A connection is a live handle of the wrong kind, which must give a different error from an
  // unknown handle.
  EXPECT_FALSE(HttpSendRequestA(connection_, nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  EXPECT_FALSE(HttpSendRequestA(r, nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_CONNECTION_RESET);
  EXPECT_TRUE(InternetCloseHandle(r));
  EXPECT_FALSE(InternetCloseHandle(r));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(WinInetTest, ClosingTheSessionCancelsAHungExchange) {
  // Closing the session leaves the request's own handle in the table, so the send still finds its
  // object. It learns of the close by walking up the parents.
  HINTERNET r = Open("GET", "/test/slow");
  DWORD error = 0;
  // The last error belongs to the calling thread, as in Win32, so it is read inside the sender and
  // passed out in a variable.
  std::thread sender([&] {
    HttpSendRequestA(r, nullptr, 0, nullptr, 0);
    error = GetLastError();
  });
  // Whether the close lands before or during the exchange, it ends it.
  InternetCloseHandle(session_);
  // The join orders the thread's write of error before the read below.
  sender.join();
  EXPECT_EQ(error, ERROR_INTERNET_OPERATION_CANCELLED);
  InternetCloseHandle(r);
}

// A TCP listener that never accepts: the kernel completes the connection,
// nobody ever answers the TLS greeting.
class SilentListener {
 public:
  // The address leaves the port at 0, so the kernel picks a free one and getsockname reports it.
  // If any step fails, port_ stays 0 and the test stops at its assertion.
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 4) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~SilentListener() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A request that gets no answer fails with the time-out error once its
// time-out has passed, and promptly: the layer looks at its time-out often,
// not only when libcurl reports progress (about once a second while a peer
// is silent, which made a 3 s time-out fire after 4 s). The bound past the
// time-out is generous for a loaded machine and well below that second.
TEST_F(WinInetTest, ASilentPeerFailsPromptlyAfterTheTimeout) {
  SilentListener silent;
  ASSERT_GT(silent.port(), 0);
  struct Case {
    const char* name;
    int port;           // where the request goes
    const char* verb;
    std::string data;   // sent with the request
  };
  // The first two cases reach the real server and wait for its answer; the third stalls earlier,
  // in the TLS handshake, before any HTTP byte is sent.
  const Case cases[] = {
      {"answer to a POST never comes", server_->port(), "POST", "Message=" + std::string(500, 'x')},
      {"answer to a GET never comes", server_->port(), "GET", ""},
      {"TLS greeting never answered", silent.port(), "POST", "Message=x"},
  };
  constexpr DWORD kTimeoutMs = 2000;
  constexpr std::uint64_t kLateMs = 600;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session_ = InternetOpenA(nullptr, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    DWORD timeout = kTimeoutMs;
    // Both time-outs apply to every request; only the one that fires differs.
    ASSERT_TRUE(InternetSetOptionA(session_, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout));
    // Opened only after the option is set: a child copies its parent's time-outs when it is made
    // and does not see later changes.
    connection_ = InternetConnectA(session_, "127.0.0.1", static_cast<INTERNET_PORT>(c.port), nullptr, nullptr,
                                   INTERNET_SERVICE_HTTP, INTERNET_FLAG_SECURE, 1);
    HINTERNET r = HttpOpenRequestA(connection_, c.verb, "/test/slow", nullptr, nullptr, nullptr, INTERNET_FLAG_SECURE, 1);
    ASSERT_TRUE(InternetSetOptionA(r, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout));
    // A copy, because the call takes a non-const pointer and the cases are const.
    std::string data = c.data;
    const std::uint64_t start = platform::now_ms();
    EXPECT_FALSE(HttpSendRequestA(r, nullptr, 0, data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size())));
    // Read at once, before another call can change the last error.
    const DWORD error = GetLastError();
    const std::uint64_t elapsed = platform::now_ms() - start;
    EXPECT_EQ(error, ERROR_INTERNET_TIMEOUT);
    // With the time-out of 2000 ms the two bounds accept 1950 to 2599 ms; the 50 ms allow for a
    // timer that fires slightly early by this clock.
    EXPECT_GE(elapsed + 50, kTimeoutMs);
    EXPECT_LT(elapsed, kTimeoutMs + kLateMs);
    std::printf("%s: failed after %llu ms\n", c.name, static_cast<unsigned long long>(elapsed));
    InternetCloseHandle(r);
    InternetCloseHandle(connection_);
    InternetCloseHandle(session_);
    // Keeps TearDown from closing this round's handles again; after a failed assertion they are
    // still set and TearDown closes them.
    connection_ = session_ = nullptr;
  }
}

}  // namespace
