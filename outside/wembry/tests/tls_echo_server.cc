/*
 * Serves one TLS client on a thread of its own. The constructor loads the certificate, listens on
 * a port the kernel picks and starts the thread, which polls the listener together with an event
 * descriptor; the destructor writes to that descriptor and joins. A failed set-up leaves port() at
 * 0 and starts no thread.
 */
#include "outside/wembry/tests/tls_echo_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kBoundMs = 10000;

// A blocking socket call with a time-out set ends with EINTR when a signal
// reaches its thread (SIGCHLD of a test's child, say) instead of going on:
// OpenSSL answers that as "want read/write": the call is made again.
// The time-out still ends it (EAGAIN).
template <class Call>
int unless_interrupted(SSL* ssl, Call call) {
  for (;;) {
    const int result = call();
    // Copied at once, since the OpenSSL call below may change errno.
    const int cause = errno;
    if (result > 0) return result;
    const int error = SSL_get_error(ssl, result);
    if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) || cause != EINTR) return result;
  }
}

}  // namespace

tls_echo_server::tls_echo_server(const std::string& cert_path, const std::string& key_path, mode how)
    : wake_fd_(eventfd(0, EFD_CLOEXEC)), mode_(how), accepted_(accepted_promise_.get_future().share()) {
  context_ = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate_chain_file(context_, cert_path.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_, key_path.c_str(), SSL_FILETYPE_PEM) != 1)
    return;
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listen_fd_, 4) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

tls_echo_server::~tls_echo_server() {
  const std::uint64_t one = 1;
  // Nothing reads the counter back, so it stays readable: a stop written before the thread reaches
  // either poll is still seen there.
  [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
  // The thread uses both descriptors and the context, so it must end before they are released.
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) close(listen_fd_);
  close(wake_fd_);
  SSL_CTX_free(context_);
}

void tls_echo_server::run() {
  // A client that hangs up early must not end the test process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  // A stop wins over a client that is waiting at the same moment.
  if (poll(fds, 2, kBoundMs) <= 0 || (fds[1].revents & POLLIN) != 0) return;
  const int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  // Told before the handshake, so a test can act while the client still waits for the server's
  // first TLS bytes.
  accepted_promise_.set_value();
  if (mode_ == mode::silent) {
    pollfd wake{wake_fd_, POLLIN, 0};
    poll(&wake, 1, kBoundMs);
  } else {
    // 10000 ms become 10 s; after that a quiet client makes SSL_read fail with EAGAIN, which is
    // not retried, and the thread ends.
    timeval bound{kBoundMs / 1000, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, client);
    if (unless_interrupted(ssl, [&] { return SSL_accept(ssl); }) == 1) echo(ssl);
    SSL_free(ssl);
  }
  close(client);
}

void tls_echo_server::echo(SSL* ssl) {
  char buffer[8192];
  for (;;) {
    const int n = unless_interrupted(ssl, [&] { return SSL_read(ssl, buffer, sizeof buffer); });
    if (n <= 0) return;
    // Without partial writes switched on, SSL_write reports either all n bytes or a failure.
    if (unless_interrupted(ssl, [&] { return SSL_write(ssl, buffer, n); }) != n) return;
    echoed_ += static_cast<std::size_t>(n);
  }
}
