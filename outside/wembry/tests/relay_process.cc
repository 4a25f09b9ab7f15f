/*
 * Forks a Python relay with its standard output on a pipe and reads the port it chose from the
 * first line. If the start fails or nothing is printed, port() stays 0, which callers can test.
 */
#include "outside/wembry/tests/relay_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

relay_process::relay_process(const std::vector<std::string>& extra, int duration_s, int start_timeout_ms) {
  int out[2];
  if (pipe(out) != 0) return;
  std::vector<std::string> args = {"python3", PTT_RELAY_SCRIPT, "--port", "0", "--print-port", "--duration",
                                   std::to_string(duration_s)};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  // These pointers reach into args, which must not change from here to execv.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execv("/usr/bin/python3", argv.data());
    _exit(127);
  }
  // With only the child holding the write end, its early death ends the read instead of using up
  // the time-out.
  close(out[1]);
  out_fd_ = out[0];
  if (pid_ < 0) return;
  std::string line;
  pollfd p{out_fd_, POLLIN, 0};
  // The time-out holds for each wait, not for the whole line, which may come in pieces.
  while (line.find('\n') == std::string::npos && poll(&p, 1, start_timeout_ms) > 0) {
    char c[64];
    const ssize_t n = read(out_fd_, c, sizeof c);
    if (n <= 0) break;
    line.append(c, static_cast<std::size_t>(n));
  }
  port_ = std::atoi(line.c_str());
}

relay_process::~relay_process() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
}

std::string relay_process::url(const std::string& channel, const std::string& scheme) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_) + "/" + channel;
}
