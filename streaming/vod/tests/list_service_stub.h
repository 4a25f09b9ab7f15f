// Test fixture: the stand-in recording-list service (list_service_stub.py)
// run as a child process for the test's life.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace QWVODSESION::testing_support {

class ListServiceStub {
 public:
  // Serves the replies in `folder`; with a certificate and key, over TLS.
  explicit ListServiceStub(const std::string& folder, const std::string& cert = "", const std::string& key = "") {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      const char* args[] = {"python3", LIST_SERVICE_STUB, folder.c_str(), cert.c_str(), key.c_str(), nullptr};
      if (cert.empty()) args[3] = nullptr;
      char* const* argv = const_cast<char* const*>(args);
      // The system's interpreter first: a version manager's shim on the
      // path costs seconds per start.
      execv("/usr/bin/python3", argv);
      execvp("python3", argv);
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    if (f != nullptr && std::fscanf(f, "%d", &port_) != 1) port_ = 0;
    if (f != nullptr) std::fclose(f);
  }
  ~ListServiceStub() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  ListServiceStub(const ListServiceStub&) = delete;
  ListServiceStub& operator=(const ListServiceStub&) = delete;
  // 0 when it did not start.
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace QWVODSESION::testing_support
