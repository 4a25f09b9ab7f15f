// LocalHttpServer: a one-thread HTTP server on 127.0.0.1 for the client's
// tests. It records every request as raw bytes and answers each with a fixed
// status and body; with TLS on it presents a self-signed certificate made at
// start-up and records why a handshake failed.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrix_test {

class LocalHttpServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
  };

  explicit LocalHttpServer(Answer answer, bool tls = false);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int port() const { return port_; }
  bool started() const { return listen_fd_ >= 0; }

  // Wakes the server thread and joins it; a connection in progress is
  // finished first (each read is bounded by a socket time-out).
  void Stop();

  std::vector<std::string> requests() const;
  std::vector<std::string> tls_failures() const;

 private:
  void Run();
  void Serve(int fd);
  void ServeTls(int fd);
  bool ReadRequest(int fd, void* ssl, std::string& request);
  bool WriteAll(int fd, void* ssl, const std::string& bytes);
  std::string ResponseBytes() const;

  Answer answer_;
  void* ssl_ctx_ = nullptr;  // SSL_CTX*, only with TLS on
  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::string> tls_failures_;
};

}  // namespace ostrix_test
