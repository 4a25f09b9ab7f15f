// The discovery web-service stand-in (tests/peers/discovery.py) as a child
// process: HTTPS on a free port of 127.0.0.1 with a test CA written into a
// temporary folder, which goes away with this object. The child stops by
// itself after a bounded duration and is ended (SIGTERM, reaped) with this
// object. Its standard input stays connected, so a test can switch failures
// between cases with Control(). With ZARN_RELAY_VERBOSE set in the
// environment the stand-in logs every request (on standard error).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tests/peers/stand_in_start.h"

namespace peers {

class DiscoveryStandInProcess {
 public:
  // extra: more arguments, for example {"--relay-port", "8554"} or
  // {"--fail", "requestChannels=302"}.
  DiscoveryStandInProcess(const char* script, int duration_s, const std::vector<std::string>& extra = {},
                          int start_timeout_ms = kStandInStartMs)
      : ca_dir_(MakeFolder()) {
    std::vector<std::string> args = {"python3", script, "--port", "0", "--print-port"};
    args.insert(args.end(), {"--duration", std::to_string(duration_s), "--ca-dir", ca_dir_});
    args.insert(args.end(), extra.begin(), extra.end());
    if (std::getenv("ZARN_RELAY_VERBOSE") != nullptr) args.push_back("--verbose");
    Start(args);
    if (pid_ > 0) port_ = std::atoi(ReadLine(start_timeout_ms).c_str());
  }
  ~DiscoveryStandInProcess() {
    // Closing the control channel first ends the child's control loop.
    if (control_fd_ >= 0) close(control_fd_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    std::error_code ignored;
    if (!ca_dir_.empty()) std::filesystem::remove_all(ca_dir_, ignored);
  }
  DiscoveryStandInProcess(const DiscoveryStandInProcess&) = delete;
  DiscoveryStandInProcess& operator=(const DiscoveryStandInProcess&) = delete;

  int port() const { return port_; }
  std::string ca_file() const { return ca_dir_ + "/ca.pem"; }

  // Sends one control line ("fail requestChannels 302", "clear",
  // "auth-type 1", ...) and returns the stand-in's answer line without its
  // line end; empty when the child is gone or does not answer in time. After
  // an answer that did not come in time every later call is empty too, so a
  // late answer is never taken for the answer to the next line.
  std::string Control(const std::string& line, int timeout_ms = 10000) {
    std::lock_guard<std::mutex> hold(control_mutex_);
    // A blank line gets no answer, and a line end would split the line.
    if (control_fd_ < 0 || line.find_first_not_of(" \t") == std::string::npos ||
        line.find_first_of("\r\n") != std::string::npos) {
      return std::string();
    }
    const std::string text = line + "\n";
    std::size_t sent = 0;
    while (sent < text.size()) {
      // A socket rather than a pipe: a child that is gone makes the send
      // fail instead of raising SIGPIPE in the test program.
      const ssize_t n = send(control_fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return std::string();
      sent += static_cast<std::size_t>(n);
    }
    bool late = false;
    std::string answer = ReadLine(timeout_ms, &late);
    if (late) {
      close(control_fd_);
      control_fd_ = -1;
    }
    return answer;
  }

 private:
  static std::string MakeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "discovery-ca-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
  }

  void Start(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    int control[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) {
      close(out[0]);
      close(out[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      // dup2 clears close-on-exec on the child's standard input and output.
      dup2(control[1], 0);
      dup2(out[1], 1);
      execv("/usr/bin/python3", argv.data());
      _exit(127);
    }
    close(out[1]);
    close(control[1]);
    out_fd_ = out[0];
    control_fd_ = control[0];
  }

  // The next line of the child's standard output, read within timeout_ms;
  // bytes after it stay buffered for the next call. late: set when the time
  // ran out (not when the child closed its output).
  std::string ReadLine(int timeout_ms, bool* late = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::size_t end = pending_.find('\n');
    while (end == std::string::npos && out_fd_ >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{out_fd_, POLLIN, 0};
      const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        if (late) *late = true;
        return std::string();
      }
      char chunk[256];
      const ssize_t n = read(out_fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::string();
      pending_.append(chunk, static_cast<std::size_t>(n));
      end = pending_.find('\n');
    }
    if (end == std::string::npos) return std::string();
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  std::string ca_dir_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int control_fd_ = -1;
  int port_ = 0;
  std::string pending_;
  std::mutex control_mutex_;
};

}  // namespace peers
