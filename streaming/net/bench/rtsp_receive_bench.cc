// Receiving a live stream: the RTSP client (through the RTSPClient_
// functions, with a consumer thread pulling the frames) beside
// `ffmpeg -rtsp_transport tcp -c copy -f null` on the same shared H.264
// stream of GStreamer's RTSP server, both running at once. Prints the CPU
// time per video frame of each and their ratio for two stream sizes, then
// the CPU time per second of connected sessions that have nothing to do.
// CPU time is read from the kernel's per-thread run times, so the figures
// hold on a machine that other work shares.
//
// GetSample does not wait, so the consumer sleeps whenever the queue is
// empty: by default for one frame interval of the stream, as a renderer
// paced by the frame rate would; a nap of 10 ms is what the RTSP source's
// pins do, and costs the consumer about 100 wake-ups a second whatever
// the frame rate. The consumer's time is shown apart from the player's.
//   ostrix_rtsp_bench [seconds per window, default 10] [idle sessions, default 32]
//                     [consumer nap in ms, default 0: one frame interval]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/thread.h"
#include "streaming/client/rtsp_client_api.h"
#include "streaming/net/bench/child_process.h"

namespace {

struct StreamCase {
  const char* name;
  int width, height, fps, kbps;
};
constexpr StreamCase kCases[] = {{"720p25 4 Mb/s", 1280, 720, 25, 4000}, {"1080p30 8 Mb/s", 1920, 1080, 30, 8000}};
constexpr int kWindows = 3;
constexpr int kWarmUpS = 3;
constexpr int kStartBoundMs = 20000;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
double NowS() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool StartServer(bench::ChildProcess& server, const StreamCase& c, std::string* url) {
  const std::vector<std::string> argv = {"/usr/bin/python3", LIVE_H264_SERVER_SCRIPT,
                                         "--width", std::to_string(c.width), "--height", std::to_string(c.height),
                                         "--fps", std::to_string(c.fps), "--kbps", std::to_string(c.kbps)};
  if (!server.Spawn(argv, true)) return false;
  const std::string port = server.FirstLine(kStartBoundMs);
  if (port.empty()) return false;
  *url = "rtsp://127.0.0.1:" + port + "/live";
  return true;
}

tRtspClientParam MakeParam(const std::string& url, int auto_play) {
  tRtspClientParam p;
  std::memset(&p, 0, sizeof p);
  p.url = url.c_str();
  p.remote_ip = "";
  p.key = "";
  p.clock_start = "";
  p.receive_media = 1;
  p.receive_timeout_ms = 5000;
  p.track_mask = 2;
  p.auto_play = auto_play;
  p.product = "ostrix_rtsp_bench";
  p.version = "1.0";
  p.user = "";
  p.password = "";
  p.dump_folder = "";
  return p;
}

bool WaitForState(RTSPCLIENT_HANDLE h, int state, int bound_ms) {
  for (int waited = 0; waited < bound_ms; waited += 10) {
    if (RTSPClient_GetOption(h, 3) == state) return true;
    SleepMs(10);
  }
  return false;
}

// Pulls the video queue: takes what is there, sleeps nap_ms when it is
// empty.
class Puller {
 public:
  Puller(RTSPCLIENT_HANDLE h, int nap_ms) : nap_ms_(nap_ms), thread_([this, h] { Loop(h); }) {}
  ~Puller() {
    stop_ = true;
    thread_.join();
  }
  long Frames() const { return frames_.load(); }
  long long Bytes() const { return bytes_.load(); }

 private:
  void Loop(RTSPCLIENT_HANDLE h) {
    platform::set_thread_name("bench-pull");
    std::vector<uint8_t> buffer(4 << 20);
    unsigned last_rtp = 0;
    while (!stop_) {
      int length = static_cast<int>(buffer.size());
      int64_t media_time = 0;
      unsigned rtp = 0;
      int flag = 0;
      if (RTSPClient_GetSample(h, 1, buffer.data(), &length, &media_time, &rtp, &flag) != 1) {
        SleepMs(nap_ms_);
        continue;
      }
      if (frames_ == 0 || rtp != last_rtp) ++frames_;
      last_rtp = rtp;
      bytes_ += length;
    }
  }
  const int nap_ms_;
  std::atomic<bool> stop_{false};
  std::atomic<long> frames_{0};
  std::atomic<long long> bytes_{0};
  std::thread thread_;
};

struct Snapshot {
  double at_s;
  int64_t ours_ns, player_ns, consumer_ns, ffmpeg_ns;
  long frames;
  long long bytes;
};

Snapshot Take(pid_t ffmpeg, const Puller& puller) {
  return {NowS(),
          bench::ProcessCpuNs(getpid()),
          bench::ThreadsCpuNs(getpid(), "RTSPPlayer"),
          bench::ThreadsCpuNs(getpid(), "bench-pull"),
          bench::ProcessCpuNs(ffmpeg),
          puller.Frames(),
          puller.Bytes()};
}

// One stream size: returns the median ratio of our CPU per frame to
// ffmpeg's, or a negative value when the run failed.
double RunSteadyState(const StreamCase& c, int window_s, int nap_ms) {
  std::printf("\n%s (%dx%d, %d fps)\n", c.name, c.width, c.height, c.fps);
  bench::ChildProcess server;
  std::string url;
  if (!StartServer(server, c, &url)) {
    std::printf("  the RTSP server did not start\n");
    return -1;
  }
  const tRtspClientParam param = MakeParam(url, 1);
  RTSPCLIENT_HANDLE h = RTSPClient_Create(&param);
  bench::ChildProcess ffmpeg;
  const bool spawned = ffmpeg.Spawn({"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "fatal",
                                     "-nostats", "-rtsp_transport", "tcp", "-i", url, "-c", "copy", "-f", "null",
                                     "-"},
                                    false);
  double median = -1;
  if (h && spawned && WaitForState(h, 5, kStartBoundMs)) {
    Puller puller(h, nap_ms > 0 ? nap_ms : 1000 / c.fps);
    SleepMs(kWarmUpS * 1000);
    std::vector<double> ratios;
    std::printf("  %-7s %14s %9s %9s %15s %7s %9s %6s\n", "window", "ours us/frame", "player", "consumer",
                "ffmpeg us/frame", "ratio", "frames/s", "Mb/s");
    for (int w = 1; w <= kWindows; ++w) {
      const Snapshot a = Take(ffmpeg.pid(), puller);
      SleepMs(window_s * 1000);
      const Snapshot b = Take(ffmpeg.pid(), puller);
      const double seconds = b.at_s - a.at_s;
      const double stream_frames = seconds * c.fps;
      const double ours = static_cast<double>(b.ours_ns - a.ours_ns) / 1000.0 / stream_frames;
      const double player = static_cast<double>(b.player_ns - a.player_ns) / 1000.0 / stream_frames;
      const double consumer = static_cast<double>(b.consumer_ns - a.consumer_ns) / 1000.0 / stream_frames;
      const double theirs = static_cast<double>(b.ffmpeg_ns - a.ffmpeg_ns) / 1000.0 / stream_frames;
      ratios.push_back(theirs > 0 ? ours / theirs : 0);
      std::printf("  %-7d %14.1f %9.1f %9.1f %15.1f %7.2f %9.1f %6.2f\n", w, ours, player, consumer, theirs,
                  ratios.back(), static_cast<double>(b.frames - a.frames) / seconds,
                  static_cast<double>(b.bytes - a.bytes) * 8 / seconds / 1e6);
    }
    std::sort(ratios.begin(), ratios.end());
    median = ratios[ratios.size() / 2];
    std::printf("  median ratio ours/ffmpeg: %.2f\n", median);
  } else {
    std::printf("  the client or ffmpeg did not start playing (state %d)\n", RTSPClient_GetOption(h, 3));
  }
  ffmpeg.Stop();
  RTSPClient_Destroy(h);
  return median;
}

// Connected, set-up sessions that are not playing: nothing arrives and
// nothing is due but the per-second bookkeeping.
void RunIdle(int sessions, int window_s) {
  std::printf("\nidle connected sessions (%d, set up, not playing)\n", sessions);
  bench::ChildProcess server;
  std::string url;
  const StreamCase small = {"idle", 320, 240, 10, 200};
  if (!StartServer(server, small, &url)) {
    std::printf("  the RTSP server did not start\n");
    return;
  }
  const tRtspClientParam param = MakeParam(url, 0);
  std::vector<RTSPCLIENT_HANDLE> handles;
  for (int i = 0; i < sessions; ++i) handles.push_back(RTSPClient_Create(&param));
  int ready = 0;
  for (RTSPCLIENT_HANDLE h : handles) ready += WaitForState(h, 4, kStartBoundMs) ? 1 : 0;
  if (ready == sessions) {
    SleepMs(1000);
    for (int w = 1; w <= kWindows; ++w) {
      const double t0 = NowS();
      const int64_t p0 = bench::ThreadsCpuNs(getpid(), "RTSPPlayer");
      SleepMs(window_s * 1000);
      const int64_t p1 = bench::ThreadsCpuNs(getpid(), "RTSPPlayer");
      const double seconds = NowS() - t0;
      const double per_session_ms = static_cast<double>(p1 - p0) / 1e6 / seconds / sessions;
      std::printf("  window %d: %.3f ms CPU per second per session; %d sessions: %.2f %% of a core\n", w,
                  per_session_ms, sessions, per_session_ms * sessions / 10.0);
    }
  } else {
    std::printf("  only %d of %d sessions got ready\n", ready, sessions);
  }
  for (RTSPCLIENT_HANDLE h : handles) RTSPClient_Destroy(h);
}

}  // namespace

int main(int argc, char** argv) {
  const int window_s = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int sessions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 32;
  const int nap_ms = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;
  std::printf("CPU time per video frame, %d windows of %d s after %d s of warm-up\n", kWindows, window_s, kWarmUpS);
  std::printf("ours: this process (player thread + consumer, which naps %s when the queue is empty);\n",
              nap_ms > 0 ? (std::to_string(nap_ms) + " ms").c_str() : "one frame interval");
  std::printf("ffmpeg: its whole process\n");
  int failed = 0;
  for (const StreamCase& c : kCases) failed += RunSteadyState(c, window_s, nap_ms) < 0;
  RunIdle(sessions, window_s);
  return failed ? 1 : 0;
}
