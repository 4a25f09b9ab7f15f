// CPU of a 720p25 live stream on the X display: GStreamer's RTSP server
// sends H.264 at 1280 x 720, 25 frames a second; it is played for a fixed
// time through the engine's player graph (Tellan, the H.264 decoder and
// Velloc into a 1280 x 720 child window), and by ffplay over RTSP on TCP in
// a process of its own. Prints the CPU time each used per second of play
// (the server's own CPU is in neither). Run under an X display:
//   e2e_rendered_stream_bench [SECONDS]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/module_registry.h"
#include "engine/player_graph_builder.h"
#include "plugins/interface/option_block.h"
#include "plugins/video_renderer/tests/owner_window.h"
#include "tests/peers/rtsp_server/rtsp_server_process.h"

namespace {

double process_cpu() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void velloc(const std::string& url, int seconds) {
  module_registry::instance().set_module_folder(ZARN_MODULE_DIR);
  module_registry::instance().load_directory("ZARN/1.4.40", "KVR1");
  velloc_test::owner_window owner(1280, 720);
  player_graph_builder graph([](int, int, unsigned, const unsigned char*) {});
  graph.set_identity("ZARN/1.4.40", "KVR1");
  option_writer options;
  options.add_text("scu1", url);
  options.add_int("scct", 5000);
  options.add_int("scrt", 5000);
  const filter_result built = graph.build("rtsp", "Velloc", options.size(), options.data());
  if (built.code != 0) {
    std::fprintf(stderr, "graph: %s\n", built.text);
    return;
  }
  graph.set_video_window(owner.handle(), false);
  const double cpu0 = process_cpu();
  const auto t0 = std::chrono::steady_clock::now();
  graph.run();
  owner.pump_until([&] { return seconds_since(t0) >= seconds; }, seconds * 1000 + 1000);
  const double cpu = process_cpu() - cpu0, wall = seconds_since(t0);
  graph.stop();
  graph.teardown();
  std::printf("%-40s %.1f s played, %.3f CPU seconds per second\n", "Tellan + decoder + Velloc (in process)", wall,
              cpu / wall);
}

void ffplay(const std::string& url, int seconds) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("ffplay", "ffplay", "-rtsp_transport", "tcp", "-an", "-loglevel", "error", "-x", "1280", "-y", "720",
             url.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // ffplay plays a live stream until it is told to stop.
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  ::kill(pid, SIGTERM);
  int status = 0;
  rusage usage{};
  for (int i = 0; i < 20 && ::wait4(pid, &status, WNOHANG, &usage) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (::kill(pid, 0) == 0) {
    ::kill(pid, SIGKILL);
    ::wait4(pid, &status, 0, &usage);
  }
  const double wall = seconds_since(t0);
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("%-40s %.1f s run, %.3f CPU seconds per second\n", "ffplay -rtsp_transport tcp", wall, cpu / wall);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  peers::RtspServerProcess server({"--pattern", "smpte", "--width", "1280", "--height", "720", "--fps", "25"});
  if (!server.started()) return std::fprintf(stderr, "no RTSP server\n"), 1;
  const std::string url = server.Url("/h264");
  ffplay(url, seconds);
  velloc(url, seconds);
  return 0;
}
