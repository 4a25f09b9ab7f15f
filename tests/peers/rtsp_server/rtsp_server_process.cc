#include "tests/peers/rtsp_server/rtsp_server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace peers {
namespace {

// The bounds here are about a real child process, so they are measured on
// the real monotonic clock: a test that installed the layer's test clock
// must still not wait forever for a server that hangs.
long long RealNowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for the child to exit within timeout_ms; true with its status.
bool WaitExit(pid_t pid, int timeout_ms, int* status) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int rc;
    do {
      rc = poll(&p, 1, timeout_ms);
    } while (rc < 0 && errno == EINTR);
    close(pidfd);
    return rc > 0 && waitpid(pid, status, 0) == pid;
  }
  // Kernels without pidfd: check in short steps until the bound.
  const long long deadline = RealNowMs() + timeout_ms;
  for (;;) {
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    if (RealNowMs() >= deadline) return false;
    usleep(10 * 1000);
  }
}

}  // namespace

RtspServerProcess::RtspServerProcess(std::vector<std::string> args, int start_timeout_ms) {
  if (!Spawn(args) || !ReadPort(start_timeout_ms)) {
    port_ = 0;
    Stop();
  }
}

RtspServerProcess::~RtspServerProcess() { Stop(); }

std::string RtspServerProcess::ScriptPath() {
  if (const char* path = std::getenv("RTSP_SERVER_SCRIPT")) return path;
  return RTSP_SERVER_SCRIPT;
}

std::string RtspServerProcess::Url(const std::string& mount, const std::string& credentials,
                                   const std::string& scheme) const {
  std::string url = scheme + "://";
  if (!credentials.empty()) url += credentials + "@";
  return url + "127.0.0.1:" + std::to_string(port_) + mount;
}

bool RtspServerProcess::Spawn(const std::vector<std::string>& args) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  std::vector<std::string> argv_text = {Interpreter(), ScriptPath(), "--port", "0", "--print-port",
                                        "--exit-on-stdin-eof"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int rc = posix_spawn(&pid_, Interpreter(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  if (rc != 0) {
    pid_ = -1;
    return false;
  }
  return true;
}

bool RtspServerProcess::ReadPort(int timeout_ms) {
  const long long deadline = RealNowMs() + timeout_ms;
  std::string line;
  while (line.find('\n') == std::string::npos && line.size() < 32) {
    const long long left = deadline - RealNowMs();
    if (left <= 0) return false;
    pollfd p{stdout_fd_, POLLIN, 0};
    const int rc = poll(&p, 1, static_cast<int>(left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    char buf[32];
    const ssize_t n = read(stdout_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the server exited before it printed a port
    line.append(buf, static_cast<std::size_t>(n));
  }
  // Only the port line is expected; the pipe is closed afterwards, the
  // server writes nothing else to its output.
  CloseFd(stdout_fd_);
  char* end = nullptr;
  const long port = std::strtol(line.c_str(), &end, 10);
  if (end == line.c_str() || *end != '\n' || port <= 0 || port > 65535) return false;
  port_ = static_cast<int>(port);
  return true;
}

int RtspServerProcess::Stop() {
  if (pid_ > 0) {
    int status = 0;
    kill(pid_, SIGTERM);
    if (!WaitExit(pid_, kStopTimeoutMs, &status)) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    exit_code_ = ExitCodeOf(status);
    pid_ = -1;
  }
  CloseFd(stdin_fd_);
  CloseFd(stdout_fd_);
  return exit_code_;
}

}  // namespace peers
