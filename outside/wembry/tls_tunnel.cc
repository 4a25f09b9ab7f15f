/*
 * Lets an RTSP client that speaks plain TCP reach a TLS server through a loopback port in the same
 * process. open() connects, does the TLS handshake and starts listening, all on the caller's
 * thread; start() then launches a thread that accepts one client and copies bytes both ways until
 * either side ends. Every wait also polls an eventfd that abort() signals, so open() and the
 * thread can both be interrupted. close() aborts, joins the thread and only then releases the
 * session and sockets they share.
 */
#include "outside/wembry/tls_tunnel.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/thread.h"

namespace {

// The most read at once in either direction. As pump() refills a buffer only once it is empty,
// this also caps what it holds: 16384 bytes each way.
constexpr std::size_t kChunk = 16 * 1024;

// Resets the caller's variable to -1, so closing twice is harmless and cannot hit a descriptor
// number that has been reused meanwhile.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool set_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Compares family, port and address one by one, since padding and other fields of the structures
// may differ for the same endpoint. Families other than IPv4 and IPv6 never match.
bool same_address(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
  }
  return false;
}

// OpenSSL writes to the server's socket with write(), which raises SIGPIPE
// when the server has gone: the signal is held on the writing thread while
// the tunnel works on the socket (the write then fails with EPIPE), and a
// signal left pending is taken before the mask is restored.
class sigpipe_block {
 public:
  sigpipe_block() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~sigpipe_block() {
    const timespec now{0, 0};
    // The zero timeout makes this a check and not a wait: it returns at once when no SIGPIPE is
    // pending.
    while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  sigpipe_block(const sigpipe_block&) = delete;
  sigpipe_block& operator=(const sigpipe_block&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
};

// Returns the oldest queued OpenSSL error and empties the queue, so that a later failure is not
// explained by a stale entry. Empty when nothing was queued.
std::string ssl_reason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return {};
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

// Tells whether the client end of an accepted connection belongs to this process, by looking for
// it among the process's own descriptors. If the client connected from port 40000 to our port
// 50000, fd has peer 40000 and local 50000, and the match is a socket with local 40000 and remote
// 50000. Any failure to find out counts as no.
bool peer_is_own_socket(int fd) {
  sockaddr_storage peer{}, here{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
  length = sizeof here;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&here), &length) != 0) return false;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return false;
  bool found = false;
  while (!found) {
    const dirent* entry = readdir(folder);
    if (entry == nullptr) break;
    char* end = nullptr;
    const long other = std::strtol(entry->d_name, &end, 10);
    // Skips the dot entries, which are not numbers, the accepted socket itself and the descriptor
    // opened for this listing.
    if (end == entry->d_name || *end != '\0' || other == fd || other == dirfd(folder)) continue;
    // The connection's other end, both of its addresses: a local port alone
    // can be shared by connections to different places, one of them
    // another process's.
    sockaddr_storage local{}, remote{};
    socklen_t local_length = sizeof local, remote_length = sizeof remote;
    // Fails for files, pipes and unconnected sockets, which cannot be the other end.
    if (getsockname(static_cast<int>(other), reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
        getpeername(static_cast<int>(other), reinterpret_cast<sockaddr*>(&remote), &remote_length) != 0)
      continue;
    found = same_address(local, peer) && same_address(remote, here);
  }
  closedir(folder);
  return found;
}

// If the eventfd cannot be created, wake_fd_ is -1 and open() refuses to begin, since its waits
// could not be interrupted.
tls_tunnel::tls_tunnel() : wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

tls_tunnel::~tls_tunnel() {
  close();
  close_fd(wake_fd_);
}

// Only signals; close() does the cleaning up. The flag is set before the write so that a woken
// waiter finds it. Nothing here reads the eventfd back, so it stays readable and every later wait
// ends at once as well.
void tls_tunnel::abort() {
  aborted_ = true;
  if (wake_fd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
  }
}

void tls_tunnel::close() {
  abort();
  // The thread uses ssl_ and both sockets, so it must have ended before they are released below.
  if (thread_.joinable()) thread_.join();
  if (ssl_ != nullptr) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  // SSL_set_fd does not hand over ownership of the socket, so SSL_free leaves it open and it is
  // closed here.
  close_fd(server_fd_);
  close_fd(listen_fd_);
}

// Waits until fd reports something, and gives false on abort, at deadline_ms_ or when poll fails.
// True also covers an error or hang-up on fd, which the caller's next call on the socket brings
// out. Abort wins if both are ready. Each poll lasts at most a second: with 2500 ms left the waits
// are up to 1000, 1000 and 500.
bool tls_tunnel::wait_for(int fd, short events) {
  for (;;) {
    if (aborted_) return false;
    const std::uint64_t now = platform::now_ms();
    if (now >= deadline_ms_) return false;
    pollfd fds[2] = {{fd, events, 0}, {wake_fd_, POLLIN, 0}};
    const int n = poll(fds, 2, static_cast<int>(std::min<std::uint64_t>(deadline_ms_ - now, 1000)));
    if (n < 0 && errno != EINTR) return false;
    if (n > 0 && (fds[1].revents & POLLIN) != 0) return false;
    if (n > 0 && fds[0].revents != 0) return true;
  }
}

// Returns 0 or one of the kWembry codes. host and port say where to connect, name is what the
// certificate must carry. After a failure, whatever was already created stays in the members until
// close().
int tls_tunnel::open(SSL_CTX* context, const std::string& host, int port, const std::string& name,
                     int timeout_ms) {
  // One deadline covers the waits of both connect and handshake, so a slow connect leaves less
  // time for TLS. A negative timeout counts as 0.
  deadline_ms_ = platform::now_ms() + static_cast<std::uint64_t>(std::max(timeout_ms, 0));
  if (wake_fd_ < 0 || context == nullptr) return kWembryConnectFailed;
  const int connected = connect_server(host, port);
  if (connected != 0) return connected;
  ssl_ = SSL_new(context);
  if (ssl_ == nullptr) {
    last_error_ = "no TLS session: " + ssl_reason();
    return kWembryTlsFailed;
  }
  // Limits the SIGPIPE block to the handshake, so the caller's signal mask is back in place before
  // open() goes on.
  const int shaken = [&] {
    sigpipe_block guard;
    return handshake(name);
  }();
  if (shaken != 0) return shaken;
  if (!listen_loopback()) {
    last_error_ = "no loopback listener";
    return kWembryConnectFailed;
  }
  return 0;
}

// Tries the resolved addresses in order and keeps the first that connects. They share the
// deadline, so one that never answers can use up the time of those after it.
int tls_tunnel::connect_server(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    last_error_ = "cannot resolve " + host;
    return kWembryConnectFailed;
  }
  for (const addrinfo* a = found; a != nullptr && server_fd_ < 0; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0 || !set_nonblocking(fd)) {
      close_fd(fd);
      continue;
    }
    bool ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    if (!ok && errno == EINPROGRESS && wait_for(fd, POLLOUT)) {
      int error = 0;
      socklen_t length = sizeof error;
      // Writable only means that the attempt has finished; SO_ERROR tells whether it succeeded.
      ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    if (ok) {
      server_fd_ = fd;
    } else {
      close_fd(fd);
    }
  }
  freeaddrinfo(found);
  if (server_fd_ >= 0) return 0;
  last_error_ = "cannot connect to " + host + ":" + std::to_string(port);
  return kWembryConnectFailed;
}

int tls_tunnel::handshake(const std::string& host) {  // host: the name to check
  // Partial writes let SSL_write return after part of the data, which pump() then erases from its
  // buffer. The second mode allows a retry from a different address.
  SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_set_fd(ssl_, server_fd_);
  // The certificate must name the host of the URL: an address as an IP
  // entry, a name as a DNS entry (and the name goes out as SNI).
  in6_addr scratch{};
  // An address literal is checked as an address and sent without SNI, which carries only DNS
  // names.
  const bool literal =
      inet_pton(AF_INET, host.c_str(), &scratch) == 1 || inet_pton(AF_INET6, host.c_str(), &scratch) == 1;
  const bool named = literal ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) == 1
                             : SSL_set1_host(ssl_, host.c_str()) == 1 && SSL_set_tlsext_host_name(ssl_, host.c_str()) == 1;
  if (!named) {
    last_error_ = "cannot check the name " + host;
    return kWembryTlsFailed;
  }
  for (;;) {
    const int result = SSL_connect(ssl_);
    if (result == 1) return 0;
    const int error = SSL_get_error(ssl_, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      // The handshake may need to read or write at any step, so the wait follows what OpenSSL
      // asked for and SSL_connect is then called again to continue.
      if (wait_for(server_fd_, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT)) continue;
      last_error_ = "TLS handshake timed out or aborted";
      return aborted_ ? kWembryConnectFailed : kWembryTlsFailed;
    }
    const long verified = SSL_get_verify_result(ssl_);
    // Looked at before the general error, so that a refused certificate gets its own code and
    // reason.
    if (verified != X509_V_OK) {
      last_error_ = std::string("server certificate refused: ") + X509_verify_cert_error_string(verified);
      ERR_clear_error();
      return kWembryCertificateRefused;
    }
    last_error_ = "TLS handshake failed: " + ssl_reason();
    return kWembryTlsFailed;
  }
}

bool tls_tunnel::listen_loopback() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // sin_port is still 0 at the bind, so the system picks a free port, and getsockname reads it
  // back for local_port_. The listener is made non-blocking because a connection can vanish
  // between poll and accept, and a blocking accept would then hang beyond the reach of abort().
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listen_fd_, 4) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || !set_nonblocking(listen_fd_))
    return false;
  local_port_ = ntohs(address.sin_port);
  return true;
}

// Needs a successful open() first; without a listener, or when a thread was already started, it
// does nothing.
void tls_tunnel::start(int accept_timeout_ms) {
  if (thread_.joinable() || listen_fd_ < 0) return;
  thread_ = std::thread([this, accept_timeout_ms] { run(accept_timeout_ms); });
}

void tls_tunnel::run(int accept_timeout_ms) {
  platform::set_thread_name("wembry tls");
  sigpipe_block guard;
  int client = accept_own_client(accept_timeout_ms);
  // One client is all a tunnel serves, so the port is closed as soon as the wait is over,
  // whichever way it ended.
  close_fd(listen_fd_);
  if (client < 0) {
    // The server side goes too, so nothing is left half open.
    shutdown(server_fd_, SHUT_RDWR);
    return;
  }
  pump(client);
  close_fd(client);
  // Sends the TLS close notice, which has to come before the socket is shut down. It is called
  // once, so the server's own notice is not waited for. The descriptor itself stays open until
  // close().
  SSL_shutdown(ssl_);
  shutdown(server_fd_, SHUT_RDWR);
}

// Returns the connected client, or -1 after abort or timeout. It sets a fresh deadline,
// independent of the one used by open(). A foreign connection is dropped and the wait goes on
// within the same limit, so it neither takes the client's place nor extends the time.
int tls_tunnel::accept_own_client(int accept_timeout_ms) {
  deadline_ms_ = platform::now_ms() + static_cast<std::uint64_t>(std::max(accept_timeout_ms, 0));
  while (wait_for(listen_fd_, POLLIN)) {
    int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) continue;
    if (peer_is_own_socket(client)) return client;
    last_error_ = "refused a loopback connection from another process";
    close_fd(client);
  }
  // Keeps a refusal noted in the loop, which says more than the general text.
  if (last_error_.empty()) last_error_ = "the RTSP client did not connect";
  return -1;
}

// Carries bytes until a side closes, an error, or abort(). One buffer per
// direction; a direction reads again only when its buffer went out.
void tls_tunnel::pump(int client) {
  std::vector<char> up, down;  // client to server, server to client
  std::vector<char> chunk(kChunk);
  for (;;) {
    if (aborted_) return;
    bool progress = true;
    // What the TLS session waits for; the server socket is watched only for
    // that, so a full buffer towards the client does not make us spin.
    bool tls_wants_read = false;
    bool tls_wants_write = false;
    // Repeats until neither direction moves. OpenSSL may hold decrypted bytes that poll on the
    // socket cannot see, so sleeping after a single read could leave them lying there.
    while (progress) {
      progress = false;
      if (up.empty()) {
        const ssize_t n = recv(client, chunk.data(), chunk.size(), 0);
        // The client has closed. up is empty at this point, so all it sent has already been
        // accepted by SSL_write.
        if (n == 0) return;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
        if (n > 0) {
          up.assign(chunk.data(), chunk.data() + n);
          progress = true;
        }
      }
      if (!up.empty()) {
        // After a WANT result OpenSSL expects the same data again; up is not refilled until it is
        // empty, so the retry passes the same bytes.
        const int n = SSL_write(ssl_, up.data(), static_cast<int>(up.size()));
        if (n > 0) {
          up.erase(up.begin(), up.begin() + n);
          progress = true;
        } else {
          const int error = SSL_get_error(ssl_, n);
          if (error == SSL_ERROR_WANT_WRITE) tls_wants_write = true;
          else if (error == SSL_ERROR_WANT_READ) tls_wants_read = true;
          else return;
        }
      }
      if (down.empty()) {
        const int n = SSL_read(ssl_, chunk.data(), static_cast<int>(chunk.size()));
        if (n > 0) {
          down.assign(chunk.data(), chunk.data() + n);
          progress = true;
        } else {
          const int error = SSL_get_error(ssl_, n);
          if (error == SSL_ERROR_WANT_WRITE) tls_wants_write = true;
          else if (error == SSL_ERROR_WANT_READ) tls_wants_read = true;
          else return;  // closed by the server, or failed
        }
      }
      if (!down.empty()) {
        // Whatever the client does not take stays in down and holds back SSL_read. If it takes
        // 10000 of 16384 bytes, the other 6384 must go out before the server is read again, so a
        // slow client slows the server instead of filling memory.
        const ssize_t n = send(client, down.data(), down.size(), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
        if (n > 0) {
          down.erase(down.begin(), down.begin() + n);
          progress = true;
        }
      }
    }
    // The client is watched for input only when up has room, and for output only when down has
    // bytes left. Asking for either without need would make poll return at once, over and over.
    const short client_events = static_cast<short>((up.empty() ? POLLIN : 0) | (down.empty() ? 0 : POLLOUT));
    const short server_events = static_cast<short>((tls_wants_read ? POLLIN : 0) | (tls_wants_write ? POLLOUT : 0));
    pollfd fds[3] = {{client, client_events, 0}, {server_fd_, server_events, 0}, {wake_fd_, POLLIN, 0}};
    // Woken by data, by abort(), or by a side closing; the bound only
    // keeps a lost wake-up from hanging the thread.
    if (poll(fds, 3, 1000) < 0 && errno != EINTR) return;
    if ((fds[2].revents & POLLIN) != 0) return;
    if (((fds[0].revents | fds[1].revents) & (POLLERR | POLLNVAL)) != 0) return;
  }
}
