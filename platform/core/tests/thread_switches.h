// For tests that show a thread sleeps rather than polls: how often a thread
// of this process has given up its CPU of its own accord.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>

// The voluntary context switches of thread tid so far; -1 when it is gone.
inline long long voluntary_switches(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atoll(line.c_str() + 24);
  return -1;
}
