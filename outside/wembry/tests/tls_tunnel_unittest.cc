// The TLS tunnel against a TLS echo server of the test: bytes both ways,
// the server's certificate and name checked, abort, and loopback
// connections of other processes refused.
#include "outside/wembry/tls_tunnel.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <ostream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <numeric>
#include <vector>

#include "outside/tls_driver/tests/test_certificates.h"
#include "outside/wembry/tests/tls_echo_server.h"

namespace {

constexpr int kBoundMs = 10000;

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool connect_to(int fd, int port) {
  const sockaddr_in address = loopback(port);
  return connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Gives a connected socket that the caller closes, or -1. Reads and writes on it give up after 10
// s, so a stuck tunnel fails a test instead of hanging it.
int connect_loopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval bound{kBoundMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  if (!connect_to(fd, port)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The sockets have a read time-out, so a signal (the SIGCHLD of a test's
// child) ends a blocking read with EINTR: that read is made again.
bool read_exactly(int fd, char* out, std::size_t count) {
  while (count > 0) {
    const ssize_t n = read(fd, out, count);
    if (n < 0 && errno == EINTR) continue;
    // An end of stream before count bytes is a failure too, so true means that out is full.
    if (n <= 0) return false;
    out += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

class TlsTunnelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string folder = make_test_folder();
    // Both certificates are made in the same folder, which is why the teardown removes it once,
    // through server_cert_.
    server_cert_ = new test_certificate(make_test_certificate(folder, "server"));
    other_cert_ = new test_certificate(make_test_certificate(folder, "other"));
  }
  static void TearDownTestSuite() {
    remove_test_folder(server_cert_->folder);
    delete server_cert_;
    delete other_cert_;
  }
  // SSL_CTX_free takes null, so a test that never called trusting() is fine here.
  void TearDown() override { SSL_CTX_free(context_); }

  // Makes a client context whose only loaded authority is ca. The fixture keeps ownership: the
  // pointer is good until the next call or TearDown, so a test needing two contexts at once cannot
  // get them here.
  SSL_CTX* trusting(const test_certificate& ca, bool verify = true) {
    SSL_CTX_free(context_);
    context_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context_, verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    SSL_CTX_load_verify_locations(context_, ca.cert_path.c_str(), nullptr);
    return context_;
  }

  static test_certificate* server_cert_;
  static test_certificate* other_cert_;
  SSL_CTX* context_ = nullptr;
};

test_certificate* TlsTunnelTest::server_cert_ = nullptr;
test_certificate* TlsTunnelTest::other_cert_ = nullptr;

TEST_F(TlsTunnelTest, CarriesBytesBothWaysUnchanged) {
  tls_echo_server server(server_cert_->cert_path, server_cert_->key_path);
  ASSERT_GT(server.port(), 0);
  tls_tunnel tunnel;
  // The calls have an order: open makes the TLS connection to the server, start sets the tunnel
  // going, and only then does the client connect to local_port().
  ASSERT_EQ(tunnel.open(trusting(*server_cert_), "127.0.0.1", server.port(), "127.0.0.1", kBoundMs), 0)
      << tunnel.last_error();
  tunnel.start(kBoundMs);
  const int client = connect_loopback(tunnel.local_port());
  ASSERT_GE(client, 0);

  // More than any buffer on the way, so the directions must hold each
  // other back rather than lose bytes.
  std::vector<char> sent(3 * 1024 * 1024 + 17);
  // The values wrap, so the pattern repeats every 256 bytes; data shifted by any other distance
  // shows in the comparison.
  std::iota(sent.begin(), sent.end(), 0);
  // Writing needs its own thread: the echo comes back while data is still going out, and one
  // thread that wrote all 3145745 bytes before reading could block on full buffers for good.
  auto writer = std::async(std::launch::async, [&] {
    std::size_t at = 0;
    while (at < sent.size()) {
      const ssize_t n = write(client, sent.data() + at, std::min<std::size_t>(65536, sent.size() - at));
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  });
  std::vector<char> got(sent.size());
  EXPECT_TRUE(read_exactly(client, got.data(), got.size()));
  // Waits for the writer to finish, so the socket is not closed below while it is still in use.
  EXPECT_TRUE(writer.get());
  EXPECT_TRUE(got == sent);

  // The client closing closes the server side too.
  close(client);
  tunnel.close();
  EXPECT_EQ(server.echoed(), sent.size());
}

TEST_F(TlsTunnelTest, AbortClosesTheClientsConnection) {
  tls_tunnel tunnel;
  tls_echo_server server(server_cert_->cert_path, server_cert_->key_path);
  ASSERT_EQ(tunnel.open(trusting(*server_cert_), "127.0.0.1", server.port(), "127.0.0.1", kBoundMs), 0);
  tunnel.start(kBoundMs);
  const int client = connect_loopback(tunnel.local_port());
  ASSERT_GE(client, 0);
  ASSERT_EQ(write(client, "ping", 4), 4);
  char echo[4];
  // The echo proves that the connection already runs through the tunnel, so abort meets a live one
  // and not one still waiting to be accepted.
  ASSERT_TRUE(read_exactly(client, echo, 4));
  tunnel.abort();  // as when the library closes while the client still reads
  char more;
  // Only 0, an orderly end, passes; a reset or the read time-out would give -1.
  EXPECT_EQ(read(client, &more, 1), 0) << "the client sees the end of the connection";
  close(client);
}

struct refusal_case {
  bool trust_server;  // else the other certificate
  bool verify;
  const char* name;
  int expected;
};

void PrintTo(const refusal_case& c, std::ostream* os) {
  *os << (c.trust_server ? "trusted" : "untrusted") << (c.verify ? "" : " unchecked") << " name " << c.name;
}

// The inherited suite set-up runs again for this suite. The static certificates can be shared
// because GoogleTest tears one suite down before it sets up the next.
class TlsTunnelRefusalTest : public TlsTunnelTest, public ::testing::WithParamInterface<refusal_case> {};

TEST_P(TlsTunnelRefusalTest, ChecksCertificateAndName) {
  tls_echo_server server(server_cert_->cert_path, server_cert_->key_path);
  const refusal_case& c = GetParam();
  tls_tunnel tunnel;
  SSL_CTX* context = trusting(c.trust_server ? *server_cert_ : *other_cert_, c.verify);
  // The tunnel is never started: the verdict must come from open itself, before any client could
  // connect.
  EXPECT_EQ(tunnel.open(context, "127.0.0.1", server.port(), c.name, kBoundMs), c.expected) << tunnel.last_error();
}

INSTANTIATE_TEST_SUITE_P(Table, TlsTunnelRefusalTest,
                         ::testing::Values(refusal_case{true, true, "127.0.0.1", 0},
                                           refusal_case{true, true, "localhost", 0},
                                           refusal_case{false, true, "127.0.0.1", kWembryCertificateRefused},
                                           refusal_case{true, true, "relay.example", kWembryCertificateRefused},
                                           refusal_case{true, true, "127.0.0.2", kWembryCertificateRefused},
                                           refusal_case{false, false, "127.0.0.1", 0}));

TEST_F(TlsTunnelTest, NoServerIsAConnectFailure) {
  int port = 0;
  {
    tls_echo_server closed(server_cert_->cert_path, server_cert_->key_path);
    // The server is destroyed at the end of this block and its listener closed, so the port is a
    // real one on which it no longer answers.
    port = closed.port();
  }
  tls_tunnel tunnel;
  EXPECT_EQ(tunnel.open(trusting(*server_cert_), "127.0.0.1", port, "127.0.0.1", kBoundMs), kWembryConnectFailed);
}

// The silent server takes the TCP connection but sends nothing, which holds open inside the TLS
// handshake.
TEST_F(TlsTunnelTest, AbortEndsAHandshakeInProgress) {
  tls_echo_server server(server_cert_->cert_path, server_cert_->key_path, tls_echo_server::mode::silent);
  tls_tunnel tunnel;
  SSL_CTX* context = trusting(*server_cert_);
  // Declared after the tunnel and the server, so it is destroyed first; the future of std::async
  // waits for its thread, which therefore cannot outlive what it refers to. The 60 s given to open
  // is six times the wait below, so its own time-out cannot be what ends it.
  auto opened = std::async(std::launch::async,
                           [&] { return tunnel.open(context, "127.0.0.1", server.port(), "127.0.0.1", 60000); });
  // Waiting for the accept puts the abort after the TCP connect, in the handshake phase this test
  // is about.
  ASSERT_EQ(server.accepted().wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
  tunnel.abort();
  ASSERT_EQ(opened.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
  EXPECT_EQ(opened.get(), kWembryConnectFailed);
}

// A loopback socket bound to local_port (0: the kernel's choice) that
// others may bind as well, not yet connected.
int shared_port_socket(int local_port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  // Must be set before bind, and on each socket that shares the port; otherwise the second bind
  // fails with EADDRINUSE.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = loopback(local_port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Tells which port the kernel picked for a socket bound to port 0, in host byte order.
int local_port_of(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// A child process that connects to port (from local_port when not 0),
// tells the parent (one byte on the pipe), and waits for the connection to
// close.
pid_t connect_from_child(int port, int* ready_fd, int local_port = 0) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    int fd = -1;
    if (local_port == 0) {
      fd = connect_loopback(port);
    } else if ((fd = shared_port_socket(local_port)) >= 0 && !connect_to(fd, port)) {
      close(fd);
      fd = -1;
    }
    // A byte is written in both cases, so the parent can tell a failed connect (0) from a child
    // that died (end of the pipe).
    const char ok = fd >= 0 ? 1 : 0;
    [[maybe_unused]] ssize_t n = write(pipe_fds[1], &ok, 1);
    char c;
    // A socket from connect_loopback gives up after 10 s, but one from shared_port_socket waits
    // without a bound: the parent must close the accepted end before it waits for the child.
    if (fd >= 0) n = read(fd, &c, 1);
    // Leaves at once, without running the exit handlers and stream flushes copied from the test
    // process.
    _exit(0);
  }
  // Without this the parent would hold a write end itself, and its read would block for good if
  // the child died before reporting.
  close(pipe_fds[1]);
  *ready_fd = pipe_fds[0];
  return child;
}

TEST_F(TlsTunnelTest, OnlyConnectionsOfThisProcessAreTaken) {
  tls_echo_server server(server_cert_->cert_path, server_cert_->key_path);
  tls_tunnel tunnel;
  ASSERT_EQ(tunnel.open(trusting(*server_cert_), "127.0.0.1", server.port(), "127.0.0.1", kBoundMs), 0);
  int ready = -1;
  // The kernel completes the connection from the listen queue, so the child reports success
  // although the tunnel has accepted nothing yet.
  const pid_t child = connect_from_child(tunnel.local_port(), &ready);
  ASSERT_GT(child, 0);
  char ok = 0;
  ASSERT_EQ(read(ready, &ok, 1), 1);
  ASSERT_EQ(ok, 1);
  // Started only now, so the stranger stands first in the queue: the tunnel has to turn it away
  // and still take the next connection, which is ours.
  tunnel.start(kBoundMs);
  const int client = connect_loopback(tunnel.local_port());
  ASSERT_GE(client, 0);
  ASSERT_EQ(write(client, "mine", 4), 4);
  char echo[4];
  ASSERT_TRUE(read_exactly(client, echo, 4));
  EXPECT_EQ(std::string(echo, 4), "mine");
  int status = -1;
  // The child exits only after its read has returned, so reaping it also waits for its connection
  // to end.
  EXPECT_EQ(waitpid(child, &status, 0), child) << "the stranger's connection was closed";
  close(ready);
  close(client);
}

// Checks peer_is_own_socket directly, with one listener and no tunnel: first a peer in this
// process, then one in a child.
TEST(PeerCheckTest, TellsOwnSocketsFromOthers) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);

  // One thread can do both ends: connect returns once the connection is queued, and accept then
  // takes it. It is accepted before the child starts, so the next accept can only give the
  // child's.
  const int own = connect_loopback(port);
  const int own_accepted = accept(listener, nullptr, nullptr);
  EXPECT_TRUE(peer_is_own_socket(own_accepted));

  int ready = -1;
  const pid_t child = connect_from_child(port, &ready);
  char ok = 0;
  ASSERT_EQ(read(ready, &ok, 1), 1);
  const int foreign_accepted = accept(listener, nullptr, nullptr);
  EXPECT_FALSE(peer_is_own_socket(foreign_accepted));
  // Closing this end makes the child's read return; waiting for the child first would hold the
  // test up.
  close(foreign_accepted);
  waitpid(child, nullptr, 0);
  for (int fd : {own, own_accepted, listener, ready}) close(fd);
}

// A local port can serve connections to different places at once (the
// kernel shares ephemeral ports that way): a socket of ours on the port
// another process connects from, but connected elsewhere, does not make
// that process's connection ours.
TEST(PeerCheckTest, AnotherProcessOnAPortOfOursConnectedElsewhereIsNotOurs) {
  const int listener = shared_port_socket(0);
  const int elsewhere = shared_port_socket(0);
  ASSERT_GE(listener, 0);
  ASSERT_GE(elsewhere, 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(listen(elsewhere, 4), 0);
  // Say listener has port 6000, elsewhere 6001 and ours 5000. Ours connects 5000 to 6001 and the
  // child 5000 to 6000; the kernel allows both because the remote ends differ. A check that
  // compared only port 5000 would take the child's connection for ours, so both ends have to be
  // compared.
  const int ours = shared_port_socket(0);
  ASSERT_GE(ours, 0);
  ASSERT_TRUE(connect_to(ours, local_port_of(elsewhere)));

  int ready = -1;
  const pid_t child = connect_from_child(local_port_of(listener), &ready, local_port_of(ours));
  ASSERT_GT(child, 0);
  char ok = 0;
  ASSERT_EQ(read(ready, &ok, 1), 1);
  ASSERT_EQ(ok, 1) << "the child could not connect from our socket's port";
  const int foreign_accepted = accept(listener, nullptr, nullptr);
  EXPECT_FALSE(peer_is_own_socket(foreign_accepted));
  // Must come before waitpid: the child's socket has no read time-out here, so only this close
  // lets it exit.
  close(foreign_accepted);
  waitpid(child, nullptr, 0);
  for (int fd : {ours, elsewhere, listener, ready}) close(fd);
}

}  // namespace
