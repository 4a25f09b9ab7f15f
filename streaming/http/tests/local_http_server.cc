/*
 * Serves loopback connections one after another on a single thread and keeps what arrived for the
 * test to read. The constructor prepares the optional TLS context, the wake pipe and the listener,
 * then starts the thread, which polls the listener and the pipe and reads, records and answers one
 * request per connection. The two record lists are shared under the mutex; the descriptors,
 * context and answer are not changed while the thread runs.
 */
#include "streaming/http/tests/local_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace ostrix_test {
namespace {

// Bounds each single read or write, not the whole connection.
constexpr int kIoTimeoutSeconds = 5;
constexpr std::size_t kMaxRequestBytes = 1 << 20;

// A self-signed certificate for 127.0.0.1: the name matches, so the only
// reason for a client to refuse it is that no trusted authority signed it.
bool UseSelfSignedCertificate(SSL_CTX* ctx) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  bool ok = key && cert;
  if (ok) {
    // The field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                               -1, 0);
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    // A client connecting to an IP address looks for an IP entry here, not a DNS name.
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1");
    ok = san && X509_add_ext(cert, san, -1) == 1;
    // X509_add_ext stored a copy, so this one is freed either way; null is accepted.
    X509_EXTENSION_free(san);
    // Signing comes last because the signature covers every field set above.
    ok = ok && X509_sign(cert, key, EVP_sha256()) > 0 && SSL_CTX_use_certificate(ctx, cert) == 1 &&
         SSL_CTX_use_PrivateKey(ctx, key) == 1;
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

// Returns 0 without the header, so a GET is complete at the end of its head. The leading line
// break in the search text ties the match to a line start; 17 is that text's length, and strtoul
// skips the space before the digits.
std::size_t ContentLength(const std::string& head) {
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

void SetIoTimeouts(int fd) {
  timeval tv{kIoTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

// Any failure returns with listen_fd_ still -1, so started() is false and no thread runs; the
// destructor releases what was already stored.
LocalHttpServer::LocalHttpServer(Answer answer, bool tls) : answer_(std::move(answer)) {
  if (tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || !UseSelfSignedCertificate(ctx)) {
      SSL_CTX_free(ctx);
      return;
    }
    ssl_ctx_ = ctx;
  }
  if (pipe(wake_fds_) != 0) return;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) close(fd);
    return;
  }
  listen_fd_ = fd;
  port_ = ntohs(addr.sin_port);
  // Started last, because Run() reads the members set above without a lock.
  thread_ = std::thread([this] { Run(); });
}

LocalHttpServer::~LocalHttpServer() {
  Stop();
  if (listen_fd_ >= 0) close(listen_fd_);
  for (int fd : wake_fds_) {
    if (fd >= 0) close(fd);
  }
  SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

// Does nothing if the thread never started or was already joined, so the destructor can call it
// again after a test did.
void LocalHttpServer::Stop() {
  if (!thread_.joinable()) return;
  const char byte = 1;
  (void)!write(wake_fds_[1], &byte, 1);
  thread_.join();
}

std::vector<std::string> LocalHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<std::string> LocalHttpServer::tls_failures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tls_failures_;
}

void LocalHttpServer::Run() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Checked before the listener, so once a stop is requested no further waiting connection is
    // accepted.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    SetIoTimeouts(fd);
    if (ssl_ctx_) {
      ServeTls(fd);
    } else {
      Serve(fd);
    }
    close(fd);
  }
}

// Records the request before answering, so a client that has the reply can count on the record. An
// incomplete request is neither recorded nor answered.
void LocalHttpServer::Serve(int fd) {
  std::string request;
  if (!ReadRequest(fd, nullptr, request)) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }
  WriteAll(fd, nullptr, ResponseBytes());
}

void LocalHttpServer::ServeTls(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
  SSL_set_fd(ssl, fd);
  // ERR_get_error returns the oldest queued error of this thread, so leftovers from an earlier
  // connection would be reported as this one's reason.
  ERR_clear_error();
  if (SSL_accept(ssl) != 1) {
    const unsigned long err = ERR_get_error();
    const char* reason = ERR_reason_error_string(err);
    std::lock_guard<std::mutex> lock(mutex_);
    tls_failures_.push_back(reason ? reason : "handshake failed");
  } else {
    std::string request;
    if (ReadRequest(fd, ssl, request)) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      WriteAll(fd, ssl, ResponseBytes());
      SSL_shutdown(ssl);
    }
  }
  // SSL_set_fd leaves the descriptor with the caller, so Run() still closes it.
  SSL_free(ssl);
}

// Reads until the head and the announced body are in: a 170-byte head with length 10 needs 180
// bytes. A request that reaches kMaxRequestBytes is given up, even if its last read completed it.
// A null `ssl` means plain TCP.
bool LocalHttpServer::ReadRequest(int fd, void* ssl, std::string& request) {
  char buf[4096];
  std::size_t head_end = std::string::npos;
  while (request.size() < kMaxRequestBytes) {
    if (head_end == std::string::npos) {
      head_end = request.find("\r\n\r\n");
      if (head_end != std::string::npos) head_end += 4;
    }
    if (head_end != std::string::npos && request.size() >= head_end + ContentLength(request.substr(0, head_end))) {
      return true;
    }
    const long n = ssl ? SSL_read(static_cast<SSL*>(ssl), buf, sizeof buf) : recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    request.append(buf, static_cast<std::size_t>(n));
  }
  return false;
}

bool LocalHttpServer::WriteAll(int fd, void* ssl, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const std::size_t left = bytes.size() - sent;
    // Either call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client
    // that has gone into an error instead of a SIGPIPE that would end the test process.
    const long n = ssl ? SSL_write(static_cast<SSL*>(ssl), bytes.data() + sent, static_cast<int>(left))
                       : send(fd, bytes.data() + sent, left, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string LocalHttpServer::ResponseBytes() const {
  return "HTTP/1.1 " + std::to_string(answer_.status) + " Test\r\nContent-Length: " +
         std::to_string(answer_.body.size()) + "\r\nConnection: close\r\n\r\n" + answer_.body;
}

}  // namespace ostrix_test
