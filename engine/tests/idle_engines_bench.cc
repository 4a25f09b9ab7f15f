// How much CPU 64 idle engine objects use: creates them, lets them sit for a
// second and reads the CPU time of their event threads (the run time in
// nanoseconds that /proc/self/task/<tid>/schedstat reports) around it, and
// the whole process's CPU time for comparison.
#include <dirent.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/brivon_player.h"
#include "platform/core/clock.h"

namespace {

double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Sum of the CPU nanoseconds of the engine's event threads.
unsigned long long event_thread_cpu_ns(int* threads) {
  unsigned long long total = 0;
  *threads = 0;
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return 0;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    std::string name;
    std::getline(std::ifstream(task + "/comm"), name);
    if (name != "zarn2-events") continue;
    unsigned long long run_ns = 0;
    std::ifstream(task + "/schedstat") >> run_ns;
    total += run_ns;
    ++*threads;
  }
  ::closedir(dir);
  return total;
}

}  // namespace

int main() {
  std::vector<BrivonPlayer*> players;
  for (int i = 0; i < 64; ++i) players.push_back(BrivonPlayerCreate());
  Sleep(100);  // let every event thread reach its wait
  int threads = 0;
  const unsigned long long threads_before = event_thread_cpu_ns(&threads);
  const double cpu_before = process_cpu_seconds();
  const auto wall_before = platform::now_ms();
  Sleep(1000);
  const double wall = static_cast<double>(platform::now_ms() - wall_before) / 1000.0;
  const double cpu = process_cpu_seconds() - cpu_before;
  const unsigned long long threads_cpu = event_thread_cpu_ns(&threads) - threads_before;
  for (BrivonPlayer* p : players) BrivonPlayerDestroy(p);
  std::printf("64 idle engine objects over %.3f s: event threads (%d) used %llu ns of CPU; the whole process %.6f s\n",
              wall, threads, threads_cpu, cpu);
  return 0;
}
