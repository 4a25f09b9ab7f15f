// A child process of a benchmark: spawned with its standard input on a
// pipe held here (a child that watches it stops when the benchmark goes
// away), optionally its first output line read back, stopped with SIGTERM
// and, after a bound, SIGKILL. Also reads the CPU time of a process or of
// one of its threads from /proc.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // argv[0] is the program path. With read_first_line, the child's
  // standard output is a pipe whose first line FirstLine returns.
  bool Spawn(const std::vector<std::string>& argv, bool read_first_line);
  // The first output line, within timeout_ms of real time; "" otherwise.
  std::string FirstLine(int timeout_ms);
  // SIGTERM, then SIGKILL after 5 s; reaps the child.
  void Stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
};

// CPU time (user + system) in nanoseconds of every live thread of a process,
// from /proc/<pid>/task/*/schedstat; -1 when the process is gone.
int64_t ProcessCpuNs(pid_t pid);
// The same for the threads of a process whose name (comm) starts with the
// prefix; 0 when there is none.
int64_t ThreadsCpuNs(pid_t pid, const std::string& name_prefix);

}  // namespace bench
