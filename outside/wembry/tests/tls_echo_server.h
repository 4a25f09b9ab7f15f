// A TLS server for the tunnel's tests: on 127.0.0.1, port 0; its one
// thread takes one connection and echoes every byte until the client
// closes (or, when silent, takes the connection and says nothing until it
// is stopped). Every blocking call is bounded.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

class tls_echo_server {
 public:
  enum class mode { echo, silent };

  tls_echo_server(const std::string& cert_path, const std::string& key_path, mode how = mode::echo);
  ~tls_echo_server();

  int port() const { return port_; }
  // Set once a TCP connection was taken.
  std::shared_future<void> accepted() const { return accepted_; }
  // Echoed bytes, after the client closed (bounded wait in the caller).
  std::size_t echoed() const { return echoed_; }

 private:
  void run();
  void echo(SSL* ssl);

  SSL_CTX* context_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  int wake_fd_ = -1;
  mode mode_;
  std::promise<void> accepted_promise_;
  std::shared_future<void> accepted_;
  std::atomic<std::size_t> echoed_{0};
  std::thread thread_;
};
