// Opens each MP4 file given as the VOD reader does (the description, both
// tracks' samples read to the end), each in a child process of its own, and
// prints whether it opened, the time and the child's peak resident memory:
//   mp4_open_bench FILE...
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "streaming/vod/mp4_file.h"

namespace {

// The child's work: 0 opened and read, 1 refused.
int OpenAndRead(const char* path) {
  av_log_set_level(AV_LOG_QUIET);
  QWVODSESION::CMP4File file;
  if (file.Open(path) != 0) return 1;
  file.video().in_use = 1;
  file.audio().in_use = 1;
  file.BuildSdp(0, 0);
  std::vector<std::uint8_t> data;
  QWVODSESION::tMp4Sample sample;
  for (QWVODSESION::tTrackInfo* t : {&file.video(), &file.audio()}) {
    for (std::uint32_t n = 1; file.ReadSample(t->track_id, n, &data, &sample); ++n) {
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  std::printf("%-40s %-8s %10s %12s\n", "file", "result", "time ms", "peak MB");
  for (int i = 1; i < argc; ++i) {
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) _exit(OpenAndRead(argv[i]));
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return 1;
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const char* result = !WIFEXITED(status) ? "crashed" : WEXITSTATUS(status) == 0 ? "opened" : "refused";
    std::printf("%-40s %-8s %10.1f %12.1f\n", argv[i], result, ms, usage.ru_maxrss / 1024.0);
  }
  return 0;
}
