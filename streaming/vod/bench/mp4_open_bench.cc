// Opens each MP4 file given as the VOD reader does (the description, both
// tracks' samples read to the end), each in a child process of its own, and
// prints whether it opened, the time of the open and of the whole, the
// child's peak resident memory and, per track, the samples read beside the
// count the file's boxes state (a track that stops early shows fewer):
//   mp4_open_bench FILE...
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "streaming/vod/mp4_box_check.h"
#include "streaming/vod/mp4_file.h"

namespace {

// The child's work: 0 opened and read, 1 refused. Writes the time of the
// open and what each track read, as "12.5 video 250/250 audio 470/470", to
// `out`. The open is the description's, then each track's reader (opened at
// its first sample).
int OpenAndRead(const char* path, int out) {
  av_log_set_level(AV_LOG_QUIET);
  auto start = std::chrono::steady_clock::now();
  QWVODSESION::CMP4File file;
  if (file.Open(path) != 0) return 1;
  const QWVODSESION::Mp4BoxCheck stated = QWVODSESION::CheckMp4File(path);
  file.video().in_use = 1;
  file.audio().in_use = 1;
  file.BuildSdp(0, 0);
  std::vector<std::uint8_t> data;
  QWVODSESION::tMp4Sample sample;
  for (QWVODSESION::tTrackInfo* t : {&file.video(), &file.audio()}) {
    if (t->track_id >= 0) file.ReadSample(t->track_id, 1, &data, &sample);
  }
  char open_ms[32];
  std::snprintf(open_ms, sizeof open_ms, "%.1f",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  std::string counts = open_ms;
  const struct {
    const char* name;
    QWVODSESION::tTrackInfo* track;
  } tracks[] = {{"video", &file.video()}, {"audio", &file.audio()}};
  for (const auto& t : tracks) {
    if (t.track->track_id < 0) continue;
    std::uint32_t read = 0;
    while (file.ReadSample(t.track->track_id, read + 1, &data, &sample)) ++read;
    auto it = stated.track_samples.find(static_cast<std::uint32_t>(t.track->track_id));
    std::uint64_t boxes = it == stated.track_samples.end() ? 0 : it->second;
    counts += std::string(" ") + t.name + " " + std::to_string(read) + "/" +
              std::to_string(boxes);
  }
  if (write(out, counts.data(), counts.size()) < 0) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  std::printf("%-40s %-8s %10s %10s %10s  %s\n", "file", "result", "open ms", "all ms", "peak MB",
              "samples read/stated");
  for (int i = 1; i < argc; ++i) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return 1;
    std::fflush(stdout);
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
      close(pipe_ends[0]);
      _exit(OpenAndRead(argv[i], pipe_ends[1]));
    }
    close(pipe_ends[1]);
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return 1;
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char report[256] = {};
    ssize_t got = read(pipe_ends[0], report, sizeof report - 1);
    close(pipe_ends[0]);
    if (got < 0) report[0] = 0;
    // "12.5 video 250/250 ...": the open's time, then the counts.
    char* counts = std::strchr(report, ' ');
    if (counts != nullptr) *counts++ = 0;
    const char* result = !WIFEXITED(status) ? "crashed" : WEXITSTATUS(status) == 0 ? "opened" : "refused";
    std::printf("%-40s %-8s %10s %10.1f %10.1f  %s\n", argv[i], result, report[0] ? report : "-", ms,
                usage.ru_maxrss / 1024.0, counts != nullptr ? counts : "");
  }
  return 0;
}
