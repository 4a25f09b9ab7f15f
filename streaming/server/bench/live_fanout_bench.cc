// Live fan-out: a host source session fed at about 2 Mb/s (1200-byte RTP
// payloads, 210 packets a second) and N interleaved TCP viewers in this
// process that count what they receive. Prints, for each N, the CPU the
// server's threads used per second of wall time, the viewers one core
// would carry at that rate, the heap and RSS growth per viewer, and the
// share of the fed bytes the worst viewer got. A benchmark, not a test.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "streaming/server/server_api.h"
#include "streaming/server/tests/rtsp_peer.h"
#include "streaming/server/tests/temp_folder.h"

namespace {

constexpr int kPayload = 1200;
constexpr int kPacketsPerSecond = 210;  // about 2 Mb/s of payload

// CPU seconds of this process's threads whose name is not one of ours.
double ServerCpuSeconds() {
  double total = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return 0;
  const long ticks = sysconf(_SC_CLK_TCK);
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + e->d_name;
    std::string comm;
    std::getline(std::ifstream(base + "/comm"), comm);
    if (comm == "feeder" || comm == "viewers" || comm == "bench") continue;
    std::string stat;
    std::getline(std::ifstream(base + "/stat"), stat);
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state;
    unsigned long long f[13] = {};
    std::sscanf(stat.c_str() + close + 2, "%c %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu", &state,
                &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9], &f[10], &f[11], &f[12]);
    total += static_cast<double>(f[10] + f[11]) / static_cast<double>(ticks);  // utime, stime
  }
  closedir(d);
  return total;
}

long RssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

std::size_t HeapBytes() {
  malloc_trim(0);
  return mallinfo2().uordblks;
}

}  // namespace

int main(int argc, char** argv) {
  pthread_setname_np(pthread_self(), "bench");
  std::vector<int> counts = {50, 200, 1000};
  if (argc > 1) {
    counts.clear();
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  }
  TempFolder dir;
  const std::string config = dir.write("config.ini", "[SS_RTSPSVR]\ntaskthread=2\nrtsp.maxsession=5000\n");
  const tServerStartParam param{0x11, 0, 45877, 0, 0, config.c_str(), "bench", "1"};
  if (!streamserver_Start(&param)) {
    std::fprintf(stderr, "start failed: %s\n", streamserver_GetLastErrorMsg());
    return 1;
  }
  const int id = rtpSender_OpenPullSession("bench", "", "", "", nullptr, nullptr, 0);
  rtpSender_SetSDP(id,
                   "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=b\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n"
                   "a=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n");
  // The host's media thread: one NAL unit per packet at a steady rate.
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> fed{0};
  std::thread feeder([&] {
    pthread_setname_np(pthread_self(), "feeder");
    std::string nal = std::string("\0\0\0\1", 4) + std::string(kPayload, 'n');
    nal[4] = 0x41;
    auto next = std::chrono::steady_clock::now();
    for (std::uint32_t ts = 0; !stop.load(); ts += 90000 / kPacketsPerSecond) {
      rtpSender_Pushsample(id, 1, 96, ts, 0, nal.data(), static_cast<int>(nal.size()));
      fed += kPayload + 12 + 4;  // what a viewer receives per packet: RTP and '$' header
      next += std::chrono::microseconds(1000000 / kPacketsPerSecond);
      std::this_thread::sleep_until(next);
    }
  });

  for (int n : counts) {
    const std::size_t heap0 = HeapBytes();
    const long rss0 = RssKb();
    std::vector<std::unique_ptr<RtspPeer>> viewers;
    for (int i = 0; i < n; ++i) {
      auto v = std::make_unique<RtspPeer>(45877);
      v->Request("DESCRIBE", "rtsp://127.0.0.1:45877/bench", "User-Agent: bench\r\n");
      if (v->NextReply().status != 200) break;
      v->Request("SETUP", "rtsp://127.0.0.1:45877/bench/trackID=1", "Transport: RTP/AVP/TCP;interleaved=0-1\r\n");
      if (v->NextReply().status != 200) break;
      v->Request("PLAY", "rtsp://127.0.0.1:45877/bench");
      if (v->NextReply().status != 200) break;
      viewers.push_back(std::move(v));
    }
    // A viewer whose set-up is not answered within the peer's wait means
    // the server is saturated: the round runs with those that got in.
    if (static_cast<int>(viewers.size()) < n) std::printf("(only %zu of %d viewers got in)\n", viewers.size(), n);
    const std::size_t heap1 = HeapBytes();
    const long rss1 = RssKb();
    // Count what each viewer receives over a few seconds.
    std::vector<std::uint64_t> got(viewers.size(), 0);
    std::atomic<bool> counting{true};
    std::thread reader([&] {
      pthread_setname_np(pthread_self(), "viewers");
      std::vector<pollfd> fds;
      for (auto& v : viewers) fds.push_back(pollfd{v->Fd(), POLLIN, 0});
      std::vector<char> buf(65536);
      while (counting.load()) {
        if (poll(fds.data(), fds.size(), 50) <= 0) continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
          if (!(fds[i].revents & POLLIN)) continue;
          const ssize_t r = recv(fds[i].fd, buf.data(), buf.size(), MSG_DONTWAIT);
          if (r > 0) got[i] += static_cast<std::uint64_t>(r);
        }
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // settle
    const std::vector<std::uint64_t> start = got;
    const std::uint64_t fed0 = fed.load();
    const double cpu0 = ServerCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double cpu = ServerCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::uint64_t fed_bytes = fed.load() - fed0;
    double worst = 1e9;
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::min(worst, static_cast<double>(got[i] - start[i]) / fed_bytes);
    counting = false;
    reader.join();
    const double load = cpu / wall;
    std::printf("viewers=%zu server_cpu=%.1f%% of a core -> ~%.0f viewers per core at 2 Mb/s; "
                "heap/viewer=%.1f KB rss/viewer=%.1f KB; worst viewer got %.1f%% of the fed bytes\n",
                viewers.size(), 100 * load, load > 0 ? static_cast<double>(viewers.size()) / load : 0.0,
                viewers.empty() ? 0.0 : static_cast<double>(heap1 - heap0) / 1024.0 / viewers.size(),
                viewers.empty() ? 0.0 : static_cast<double>(rss1 - rss0) / viewers.size(), 100 * worst);
    std::fflush(stdout);
  }
  stop = true;
  feeder.join();
  rtpSender_CloseSrcSession(id);
  streamserver_Stop();
  return 0;
}
