/*
 * Runs the RTSP server as a real child process and checks its life from start to exit code. A
 * small blocking TCP client sends hand-written requests to the port the server reported, so the
 * answers are judged without an RTSP library. Each test starts its own server, and the destructor
 * ends whatever a failed assertion leaves running.
 */
#include "tests/peers/rtsp_server/rtsp_server_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

using peers::RtspServerProcess;

// A connected TCP socket to 127.0.0.1:port, reads bounded by a time-out.
class Connection {
 public:
  explicit Connection(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    timeval tv{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Connection() { close(fd_); }
  bool connected() const { return connected_; }

  // Sends a request and returns the head of the answer ("" on failure).
  std::string Exchange(const std::string& request) {
    // MSG_NOSIGNAL turns a send to a closed connection into an error instead of a SIGPIPE that
    // would end the test program.
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return "";
    std::string answer;
    char buf[1024];
    while (answer.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return "";
      answer.append(buf, static_cast<std::size_t>(n));
    }
    // The cut also drops the last header's line end, so callers match a header by the CRLF before
    // it.
    return answer.substr(0, answer.find("\r\n\r\n"));
  }

 private:
  int fd_;
  bool connected_ = false;
};

TEST(RtspServerProcessTest, AnswersOptionsOnItsPortAndStopsCleanly) {
  RtspServerProcess server;
  ASSERT_TRUE(server.started());
  EXPECT_EQ("rtsp://127.0.0.1:" + std::to_string(server.port()) + "/pcmu", server.Url("/pcmu"));
  EXPECT_EQ("rtsps://u:p@127.0.0.1:" + std::to_string(server.port()) + "/amr", server.Url("/amr", "u:p", "rtsps"));
  {
    Connection conn(server.port());
    ASSERT_TRUE(conn.connected());
    const std::string answer = conn.Exchange("OPTIONS * RTSP/1.0\r\nCSeq: 7\r\n\r\n");
    EXPECT_EQ(0u, answer.find("RTSP/1.0 200 OK\r\n")) << answer;
    EXPECT_NE(std::string::npos, answer.find("\r\nCSeq: 7")) << answer;
    EXPECT_NE(std::string::npos, answer.find("DESCRIBE")) << answer;
  }
  const int port = server.port();
  // 0 means the server handled SIGTERM and exited by itself; dying from the signal would give 128
  // + 15 = 143.
  EXPECT_EQ(0, server.Stop());
  // No process is left by now, so this returns the stored exit code.
  EXPECT_EQ(0, server.Stop());
  EXPECT_FALSE(Connection(port).connected());
}

TEST(RtspServerProcessTest, DescribeAsksForTheConfiguredAuthentication) {
  const struct {
    const char* method;
    const char* challenge;
  } cases[] = {{"basic", "WWW-Authenticate: Basic"}, {"digest", "WWW-Authenticate: Digest"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    RtspServerProcess server({"--auth", c.method, "--user", "alice", "--password", "s3cret"});
    ASSERT_TRUE(server.started());
    Connection conn(server.port());
    ASSERT_TRUE(conn.connected());
    // Sent without credentials, so the server has to answer with its challenge.
    const std::string answer = conn.Exchange("DESCRIBE " + server.Url("/pcmu") + " RTSP/1.0\r\nCSeq: 1\r\n\r\n");
    EXPECT_EQ(0u, answer.find("RTSP/1.0 401 Unauthorized\r\n")) << answer;
    EXPECT_NE(std::string::npos, answer.find(c.challenge)) << answer;
  }
}

TEST(RtspServerProcessTest, ServerThatCannotStartIsReportedWithoutWaiting) {
  RtspServerProcess server({"--fps", "0"});  // refused by the server's argument check
  // The child's exit closes its output, which ends the wait for the port early; the constructor
  // then calls Stop(), which reaps it and resets the pid.
  EXPECT_FALSE(server.started());
  EXPECT_EQ(0, server.port());
  EXPECT_EQ(-1, server.pid());
}

TEST(RtspServerProcessTest, ServerKilledFromOutsideReportsTheSignal) {
  RtspServerProcess server;
  ASSERT_TRUE(server.started());
  ASSERT_EQ(0, kill(server.pid(), SIGKILL));
  // The killed child stays a zombie until Stop() reaps it, so its pid is still valid there and the
  // status holds signal 9, giving 137.
  EXPECT_EQ(128 + SIGKILL, server.Stop());
}

}  // namespace
