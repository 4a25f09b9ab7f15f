// RTSP over TLS for an RTSP client that speaks plain TCP only.
//
// The tunnel connects to the server, runs the TLS handshake (the server's
// certificate checked against the context's trust and the server's name)
// and listens on a loopback port of its own. The RTSP client is pointed at
// that port; the tunnel's thread accepts its one connection (a connection
// from another process is refused: the peer's socket must belong to this
// process) and carries bytes both ways, one buffer each way at a time, so
// the slower side holds the faster one back. When either side closes, the
// other is closed too, so the RTSP client sees the end of the session as
// with a plain connection.
//
// Owner: the outside RTSP library object. open and start run on its worker
// thread; abort may run on any thread; close joins the tunnel's thread.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <string>
#include <thread>

// The library's own error codes (answered by the adapter from open).
enum wembry_error : int {
  kWembryConnectFailed = 1001,       // no connection, or the RTSP session failed to start
  kWembryConnectionLost = 1002,      // no media for the receive time-out: the session is gone
  kWembryTlsFailed = 1110,           // TLS handshake failed (not for the certificate)
  kWembryCertificateRefused = 1111,  // the server's certificate did not pass the checks
};

class tls_tunnel {
 public:
  tls_tunnel();
  ~tls_tunnel();
  tls_tunnel(const tls_tunnel&) = delete;
  tls_tunnel& operator=(const tls_tunnel&) = delete;

  // 0, or an error code of wembry_error. Within timeout_ms; abort() ends it
  // early with kWembryConnectFailed.
  // host and port are where to connect; name is what the server's
  // certificate must name (the URL's host).
  int open(SSL_CTX* context, const std::string& host, int port, const std::string& name, int timeout_ms);
  // The loopback port the RTSP client connects to (after a successful open).
  int local_port() const { return local_port_; }
  // Starts carrying: the client must connect within accept_timeout_ms.
  void start(int accept_timeout_ms);
  // Ends open() or the carrying; any thread, any time, repeatable.
  void abort();
  // abort(), then joins the thread and closes everything.
  void close();

  // What went wrong last, for diagnostics (never a secret).
  std::string last_error() const { return last_error_; }

 private:
  int connect_server(const std::string& host, int port);
  int handshake(const std::string& name);
  bool listen_loopback();
  // Waits for events on fd or the wake-up; false on abort or deadline.
  bool wait_for(int fd, short events);
  void run(int accept_timeout_ms);
  int accept_own_client(int accept_timeout_ms);
  void pump(int client);

  int wake_fd_ = -1;  // eventfd: abort
  int server_fd_ = -1;
  int listen_fd_ = -1;
  int local_port_ = 0;
  SSL* ssl_ = nullptr;
  std::uint64_t deadline_ms_ = 0;
  std::atomic<bool> aborted_{false};
  std::thread thread_;
  std::string last_error_;
};

// True when the loopback connection on fd comes from a socket of this
// process: one of our sockets has fd's peer address as its own and fd's own
// address as its peer.
bool peer_is_own_socket(int fd);
