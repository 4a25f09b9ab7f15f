/*
 * Runs a helper program beside a benchmark and reads CPU times from /proc. Spawn ties pipes to the
 * child's standard input and, on request, its output; FirstLine polls that output against a
 * deadline; Stop closes the pipes, ends the child and reaps it. Stop resets the pid and both
 * descriptors, so repeating it, as the destructor does, is harmless. The CPU functions add up the
 * kernel's figures for the threads alive at that moment, so callers subtract two readings.
 */
#include "streaming/net/bench/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

extern char** environ;

namespace bench {

namespace {

// Monotonic, so setting the system clock does not move the deadlines built on it.
int64_t RealNowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The first field of a schedstat file: nanoseconds spent on a CPU.
int64_t SchedstatNs(const std::string& path) {
  std::ifstream in(path);
  long long ns = -1;
  if (!(in >> ns)) return -1;
  return ns;
}

// Gives "" when the thread has already ended. Linux keeps at most 15 characters of a thread name,
// so a longer prefix would not match.
std::string ThreadName(const std::string& task_dir) {
  std::ifstream in(task_dir + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Sums the CPU time of the threads whose name starts with the prefix
// ("" for every thread); -1 when the process has no task folder.
int64_t SumThreads(pid_t pid, const std::string& prefix) {
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(base.c_str());
  if (!dir) return -1;
  int64_t total = 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = base + "/" + e->d_name;
    // rfind with position 0 tests only the start of the name, which makes it a prefix check.
    if (!prefix.empty() && ThreadName(task).rfind(prefix, 0) != 0) continue;
    const int64_t ns = SchedstatNs(task + "/schedstat");
    // A thread that ended after being listed gives -1 and must not lower the sum.
    if (ns > 0) total += ns;
  }
  closedir(dir);
  return total;
}

}  // namespace

// Expects no child to be held: pid_ and both descriptors are overwritten without a look at their
// old values.
bool ChildProcess::Spawn(const std::vector<std::string>& args, bool read_first_line) {
  int in[2], out[2] = {-1, -1};
  // Close-on-exec keeps the parent's write end out of the child; otherwise the child would hold
  // its own input open and never see it end. The dup2 copies do not carry the flag.
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (read_first_line && pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  std::vector<std::string> text = args;
  std::vector<char*> argv;
  // The pointers refer into the copied strings, so text must not change before the spawn.
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  if (read_first_line) posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends; with out[1] still open, a child that exits early would not
  // show up as end of file in FirstLine.
  close(in[0]);
  if (read_first_line) close(out[1]);
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  if (rc != 0) {
    pid_ = -1;
    CloseFd(stdin_fd_);
    CloseFd(stdout_fd_);
    return false;
  }
  return true;
}

// Reads in pieces of up to 64 bytes and drops whatever follows the newline, so it is meant for one
// call per child. Having 256 bytes or more without a newline gives "".
std::string ChildProcess::FirstLine(int timeout_ms) {
  const int64_t deadline = RealNowMs() + timeout_ms;
  std::string line;
  while (stdout_fd_ >= 0 && line.find('\n') == std::string::npos && line.size() < 256) {
    const int64_t left = deadline - RealNowMs();
    if (left <= 0) return "";
    pollfd p{stdout_fd_, POLLIN, 0};
    const int rc = poll(&p, 1, static_cast<int>(left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return "";
    char buf[64];
    const ssize_t n = read(stdout_fd_, buf, sizeof buf);
    if (n <= 0) return "";
    line.append(buf, static_cast<std::size_t>(n));
  }
  const std::size_t end = line.find('\n');
  return end == std::string::npos ? "" : line.substr(0, end);
}

void ChildProcess::Stop() {
  CloseFd(stdin_fd_);
  CloseFd(stdout_fd_);
  // This guard matters: kill with pid -1 would signal every process the user may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const int64_t deadline = RealNowMs() + 5000;
  int status = 0;
  // Zero means the child is still running; it is asked again every 10 ms until the deadline.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (RealNowMs() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    usleep(10000);
  }
  pid_ = -1;
}

int64_t ProcessCpuNs(pid_t pid) { return SumThreads(pid, ""); }

int64_t ThreadsCpuNs(pid_t pid, const std::string& name_prefix) {
  const int64_t ns = SumThreads(pid, name_prefix);
  // A missing process counts as 0 here, so differences of two readings are not skewed by the -1.
  return ns < 0 ? 0 : ns;
}

}  // namespace bench
