// The PTT relay server stand-in (tests/peers/ptt_relay.py) as a child
// process: started on a free port of 127.0.0.1, stopped by itself after a
// bounded duration, and ended (SIGTERM, reaped) with this object. With
// control set, its standard input is a pipe for the control lines (Control
// sends one and returns the stand-in's one-line answer). With
// ZARN_RELAY_VERBOSE set in the environment the stand-in logs every relay
// message it receives and sends (on standard error).
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/peers/stand_in_start.h"

namespace peers {

class RelayStandInProcess {
 public:
  // extra: more arguments, for example {"--tls-cert", c, "--tls-key", k}.
  RelayStandInProcess(const char* script, int duration_s, const std::vector<std::string>& extra = {},
                      int start_timeout_ms = kStandInStartMs, bool control = false) {
    std::vector<std::string> args = {"python3", script, "--port", "0", "--print-port", "--duration",
                                     std::to_string(duration_s)};
    args.insert(args.end(), extra.begin(), extra.end());
    if (std::getenv("ZARN_RELAY_VERBOSE") != nullptr) args.push_back("--verbose");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return;
    int in[2] = {-1, -1};
    if (control && pipe(in) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      if (control) {
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
      }
      execv("/usr/bin/python3", argv.data());
      _exit(127);
    }
    close(out[1]);
    out_fd_ = out[0];
    if (control) {
      close(in[0]);
      in_fd_ = in[1];
    }
    if (pid_ > 0) ReadPort(start_timeout_ms);
  }
  ~RelayStandInProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (in_fd_ >= 0) close(in_fd_);
  }
  RelayStandInProcess(const RelayStandInProcess&) = delete;
  RelayStandInProcess& operator=(const RelayStandInProcess&) = delete;

  int port() const { return port_; }
  // Kills the stand-in at once (SIGKILL): its clients' connections close
  // without a word, as when the relay's machine fails.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // One control line (see ptt_relay.py); the answer line, "" after
  // timeout_ms or without a control channel.
  std::string Control(const std::string& line, int timeout_ms = 10000) {
    if (in_fd_ < 0) return "";
    signal(SIGPIPE, SIG_IGN);  // a stand-in that has gone gives an empty answer
    const std::string text = line + "\n";
    if (write(in_fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "";
    std::string answer;
    pollfd p{out_fd_, POLLIN, 0};
    for (;;) {
      const std::size_t nl = pending_.find('\n');
      if (nl != std::string::npos) {
        answer = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return answer;
      }
      if (poll(&p, 1, timeout_ms) <= 0) return "";
      char c[256];
      const ssize_t n = read(out_fd_, c, sizeof c);
      if (n <= 0) return "";
      pending_.append(c, static_cast<std::size_t>(n));
    }
  }
  std::string Url(const std::string& channel, const std::string& scheme = "rtsp") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + "/" + channel;
  }

 private:
  // The first line of the stand-in's output is its port.
  void ReadPort(int timeout_ms) {
    std::string line;
    pollfd p{out_fd_, POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, timeout_ms) > 0) {
      char c[64];
      const ssize_t n = read(out_fd_, c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<std::size_t>(n));
    }
    const std::size_t nl = line.find('\n');
    port_ = std::atoi(line.c_str());
    if (nl != std::string::npos) pending_ = line.substr(nl + 1);
  }

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int in_fd_ = -1;
  int port_ = 0;
  std::string pending_;  // output read past the last line taken
};

}  // namespace peers
