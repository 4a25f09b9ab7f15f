#include "app/main/threads_left.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/core/thread.h"

namespace {

// The kernel's "exiting" task flag (PF_EXITING): set as a thread enters its
// exit, before it wakes whoever joins it.
constexpr unsigned long kTaskExiting = 0x4;

}  // namespace

bool TaskIsExiting(const std::string& stat_line) {
  // "tid (comm) state ppid pgrp session tty tpgid flags ...": the name may
  // hold spaces and parentheses, so the fields are read after the last ')'.
  const std::size_t close = stat_line.rfind(')');
  if (close == std::string::npos) return false;
  char state = 0;
  unsigned long flags = 0;
  if (std::sscanf(stat_line.c_str() + close + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2) return false;
  return state == 'Z' || state == 'X' || (flags & kTaskExiting) != 0;
}

std::vector<std::string> ThreadsBesidesThisOne() {
  std::vector<std::string> names;
  const long self = static_cast<long>(::syscall(SYS_gettid));
  for (const long id : platform::own_thread_ids()) {
    if (id == self) continue;
    const std::filesystem::path task = "/proc/self/task/" + std::to_string(id);
    // A thread that ended since the list was taken is gone, or still being
    // finished by the kernel; it runs none of the program's code.
    std::ifstream stat(task / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // gone since the listing
    if (TaskIsExiting(line)) continue;
    std::ifstream comm(task / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name.empty() ? std::to_string(id) : name);
  }
  return names;
}

std::string DescribeThreadsLeft(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  std::string text = std::to_string(names.size()) + (names.size() == 1 ? " thread" : " threads") +
                     " still running:";
  for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : " ") + names[i];
  return text;
}
