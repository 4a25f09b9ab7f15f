// The RTSP load client of the server benchmarks: thousands of viewers of one
// URL in this process, each on its own interleaved TCP connection, driven
// by a few epoll threads. Viewers connect a bounded number at a time; once
// all are playing (or the set-up time is over) the counts restart for a
// window of --seconds, and one summary line follows:
//
//   viewers=N playing=M ok=K lost_viewers=.. late_viewers=.. lost_packets=..
//   reordered_packets=.. bytes_min=.. bytes_median=.. kbps_median=.. spread_ms_max=.. ...
//
// A viewer is ok when it played through the window, received something,
// missed no RTP sequence number (one that came after a later one counts
// as reordered, not missed), and no packet came more than --late-ms
// later (against its RTP time) than the earliest did. load_cpu_pct is the
// client's own CPU over the window (all threads): near 100 per thread, the
// client and not the server is the limit. With --server-pid the line also
// has that process's CPU over the window and its resident memory before
// the first viewer and while all play. setup_ms_p50/p99/max: the viewers'
// times from their connect to their PLAY answer.
//
//   ostrix_rtsp_load URL [--viewers N] [--seconds S] [--threads T] [--connecting C]
//                    [--setup-seconds S] [--settle-seconds S] [--late-ms MS] [--server-pid PID] [--udp 1]
//                    [--udp-gro 1]
//
// With --udp 1 each viewer asks for its media over UDP (a port per track)
// instead of interleaved on its connection. --udp-gro 1 lets its sockets
// take a segmented send as one receive (UDP_GRO), as a receiver that
// coalesces would: on loopback the receive runs on the sender's CPU, and
// without it the split into datagrams is charged to the server.
#include <netdb.h>
#include <netinet/udp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "streaming/server/bench/load_viewer.h"

namespace {

using rtspload::LoadViewer;

constexpr int kNapMs = 20;

struct Options {
  std::string url;
  int viewers = 100;
  double seconds = 10;
  int threads = 2;
  int connecting = 64;  // set-ups in flight at once, over all threads
  double setup_seconds = 120;
  double settle_seconds = 2;
  int late_ms = 500;
  int server_pid = 0;
  bool udp = false;  // media over UDP instead of interleaved
  bool udp_gro = false;  // UDP sockets take a segmented send whole (UDP_GRO)
};

// UDP ports a viewer offers: one RTP socket per track it may set up.
constexpr int kUdpTracks = 3;
// The epoll key of a viewer's UDP socket: the slot, and the track + 1 above.
constexpr int kTrackShift = 40;

// With UDP_GRO a run of a segmented send arrives whole: its control
// message gives the length of every datagram but the last (0: one datagram).
int GroSize(const msghdr& h) {
  for (const cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&h), const_cast<cmsghdr*>(c))) {
    if (c->cmsg_level != SOL_UDP || c->cmsg_type != UDP_GRO) continue;
    int size = 0;
    std::memcpy(&size, CMSG_DATA(c), sizeof size);
    return size;
  }
  return 0;
}

std::int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The run's phases, set by the main thread and followed by the workers.
enum RunPhase : int { kSettingUp = 0, kSettling, kCounting, kDone };

struct Shared {
  const Options* options = nullptr;
  addrinfo* address = nullptr;
  std::atomic<int> phase{kSettingUp};
  std::atomic<int> settled{0};  // viewers playing or failed
};

// The figures of one viewer at the end of the window.
struct Result {
  bool playing = false;
  std::uint64_t bytes = 0;
  std::uint64_t lost = 0;
  std::uint64_t reordered = 0;
  std::int64_t spread_us = 0;
  std::int64_t silent_us = 0;  // since the last packet, at the window's end
  std::int64_t setup_us = -1;  // from its connect to its PLAY answer
  std::string error;
};

class Worker {
 public:
  Worker(Shared* shared, int count) : shared_(shared), slots_(static_cast<std::size_t>(count)) {}
  ~Worker() {
    for (auto& s : slots_) {
      if (s.fd >= 0) close(s.fd);
      CloseUdp(s);
    }
    if (epoll_ >= 0) close(epoll_);
  }

  void Run(int connecting);
  std::vector<Result> results;

 private:
  struct Slot {
    std::unique_ptr<LoadViewer> viewer;
    int fd = -1;
    std::string pending;  // output the socket did not take yet
    bool counted = false;  // added to shared_->settled
    bool writable_armed = true;  // EPOLLOUT asked for (the connect's)
    int udp[kUdpTracks] = {-1, -1, -1};
    std::int64_t connect_us = 0;
    std::int64_t setup_us = -1;  // once playing
  };

  bool OpenUdp(std::size_t i);
  static void CloseUdp(Slot& s) {
    for (int& fd : s.udp) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }
  void OnDatagrams(std::size_t i, int track, std::int64_t now);

  bool Connect(std::size_t i);
  void OnEvent(std::size_t i, std::uint32_t events, std::int64_t now);
  void Flush(std::size_t i);
  void Settle(std::size_t i);
  void Drop(std::size_t i, const std::string& why);
  void Collect(std::int64_t now);

  Shared* shared_;
  std::vector<Slot> slots_;
  int epoll_ = -1;
  int in_flight_ = 0;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(1 << 16);
};

bool Worker::Connect(std::size_t i) {
  Slot& s = slots_[i];
  s.viewer = std::make_unique<LoadViewer>(shared_->options->url);
  s.connect_us = NowUs();
  ++in_flight_;  // until Settle: playing, or failed
  const addrinfo* a = shared_->address;
  if (shared_->options->udp && !OpenUdp(i)) {
    s.viewer->Closed(std::string("udp socket: ") + std::strerror(errno));
    Settle(i);
    return false;
  }
  s.fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s.fd < 0) {
    s.viewer->Closed(std::string("socket: ") + std::strerror(errno));
    Settle(i);
    return false;
  }
  if (connect(s.fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
    Drop(i, std::string("connect: ") + std::strerror(errno));
    return false;
  }
  epoll_event e{};
  e.events = EPOLLIN | EPOLLOUT;
  e.data.u64 = i;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, s.fd, &e);
  return true;
}

bool Worker::OpenUdp(std::size_t i) {
  Slot& s = slots_[i];
  std::vector<int> ports;
  for (int t = 0; t < kUdpTracks; ++t) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    s.udp[t] = fd;
    const int room = 1 << 20;  // a burst for this viewer waits here, not lost
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    if (shared_->options->udp_gro) {
      const int on = 1;
      setsockopt(fd, SOL_UDP, UDP_GRO, &on, sizeof on);
    }
    sockaddr_in at{};
    at.sin_family = AF_INET;
    socklen_t len = sizeof at;
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
      return false;
    }
    ports.push_back(ntohs(at.sin_port));
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = i | (static_cast<std::uint64_t>(t + 1) << kTrackShift);
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
  }
  s.viewer->UseUdp(std::move(ports));
  return true;
}

void Worker::OnDatagrams(std::size_t i, int track, std::int64_t now) {
  Slot& s = slots_[i];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  for (int n = 0; n < 64 && s.udp[track] >= 0; ++n) {
    iovec iov{buffer_.data(), buffer_.size()};
    msghdr h{};
    h.msg_iov = &iov;
    h.msg_iovlen = 1;
    h.msg_control = control;
    h.msg_controllen = sizeof control;
    const ssize_t r = recvmsg(s.udp[track], &h, 0);
    if (r < 0) return;
    s.viewer->ReceiveDatagrams(static_cast<std::size_t>(track), buffer_.data(), static_cast<int>(r), GroSize(h), now);
  }
}

void Worker::Settle(std::size_t i) {
  Slot& s = slots_[i];
  if (s.counted) return;
  s.counted = true;
  --in_flight_;
  shared_->settled.fetch_add(1);
}

void Worker::Drop(std::size_t i, const std::string& why) {
  Slot& s = slots_[i];
  s.viewer->Closed(why);
  if (s.fd >= 0) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, s.fd, nullptr);
    close(s.fd);
    s.fd = -1;
  }
  CloseUdp(s);
  Settle(i);
}

void Worker::Flush(std::size_t i) {
  Slot& s = slots_[i];
  s.pending += s.viewer->TakeOutput();
  if (s.pending.empty() && !s.writable_armed) return;
  while (!s.pending.empty()) {
    const ssize_t n = send(s.fd, s.pending.data(), s.pending.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno != EAGAIN) Drop(i, std::string("send: ") + std::strerror(errno));
      break;
    }
    s.pending.erase(0, static_cast<std::size_t>(n));
  }
  // Asking for EPOLLOUT only while output waits (the connect asked for it
  // too); a change of interest only when it changes.
  const bool want = !s.pending.empty();
  if (s.fd < 0 || want == s.writable_armed) return;
  s.writable_armed = want;
  epoll_event e{};
  e.events = EPOLLIN | (want ? static_cast<std::uint32_t>(EPOLLOUT) : 0u);
  e.data.u64 = i;
  epoll_ctl(epoll_, EPOLL_CTL_MOD, s.fd, &e);
}

void Worker::OnEvent(std::size_t i, std::uint32_t events, std::int64_t now) {
  Slot& s = slots_[i];
  if (s.fd < 0) return;
  if (s.viewer->phase() == LoadViewer::Phase::kConnecting && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
    int error = 0;
    socklen_t n = sizeof error;
    getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &n);
    if (error != 0) return Drop(i, std::string("connect: ") + std::strerror(error));
    s.viewer->Start(now);
    Flush(i);
    return;
  }
  if (events & EPOLLOUT) Flush(i);
  if (s.fd < 0 || !(events & (EPOLLIN | EPOLLERR | EPOLLHUP))) return;
  const ssize_t r = recv(s.fd, buffer_.data(), buffer_.size(), 0);
  if (r < 0 && errno == EAGAIN) return;
  if (r <= 0) return Drop(i, r == 0 ? "closed by the server" : std::string("recv: ") + std::strerror(errno));
  const bool was_playing = s.viewer->phase() == LoadViewer::Phase::kPlaying;
  if (!s.viewer->Receive(buffer_.data(), static_cast<int>(r), now)) return Drop(i, s.viewer->error());
  if (!was_playing && s.viewer->phase() == LoadViewer::Phase::kPlaying) {
    s.setup_us = now - s.connect_us;
    Settle(i);
  }
  Flush(i);
}

void Worker::Collect(std::int64_t now) {
  for (auto& s : slots_) {
    Result r;
    if (s.viewer) {
      r.playing = s.fd >= 0 && s.viewer->phase() == LoadViewer::Phase::kPlaying;
      r.bytes = s.viewer->window_bytes();
      r.lost = s.viewer->window_lost();
      r.reordered = s.viewer->window_reordered();
      r.spread_us = s.viewer->window_spread_us();
      r.silent_us = now - s.viewer->last_arrival_us();
      r.setup_us = s.setup_us;
      r.error = s.viewer->error();
    } else {
      r.error = "never connected";
    }
    results.push_back(r);
  }
}

void Worker::Run(int connecting) {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  std::size_t next = 0;
  int seen_phase = kSettingUp;
  std::int64_t last_tick = 0;
  std::vector<epoll_event> events(256);
  for (;;) {
    const int phase = shared_->phase.load();
    const std::int64_t now = NowUs();
    if (phase != seen_phase) {
      if (phase == kCounting) {
        for (auto& s : slots_) {
          if (s.viewer) s.viewer->StartWindow(now);
        }
      }
      if (phase == kDone) return Collect(now);
      seen_phase = phase;
    }
    while (phase == kSettingUp && next < slots_.size() && in_flight_ < connecting) Connect(next++);
    if (now - last_tick > 200000) {
      last_tick = now;
      for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].fd < 0 || slots_[i].viewer->phase() != LoadViewer::Phase::kPlaying) continue;
        slots_[i].viewer->Tick(now);
        Flush(i);
      }
    }
    const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 20);
    const std::int64_t at = NowUs();
    for (int k = 0; k < n; ++k) {
      const std::uint64_t key = events[k].data.u64;
      const int track = static_cast<int>(key >> kTrackShift) - 1;
      const std::size_t slot = static_cast<std::size_t>(key & ((std::uint64_t{1} << kTrackShift) - 1));
      if (track >= 0) OnDatagrams(slot, track, at);
      else OnEvent(slot, events[k].events, at);
    }
    // Once set up, a short nap lets each socket gather several packets for
    // one read: a read per packet would make the client, not the server,
    // the limit at a few hundred viewers a thread. The nap is small beside
    // what counts as late.
    if (phase != kSettingUp) std::this_thread::sleep_for(std::chrono::milliseconds(kNapMs));
  }
}

// CPU seconds a process has used, two ways. `exact`: the scheduler's own
// count of the time the process's threads were on a CPU (the process's CPU
// clock), which includes, as the ticks do, the interrupts and soft
// interrupts served while they were. `ticks`: utime + stime, which the
// kernel samples at its timer tick; printed beside the exact figure, since
// work in short periodic bursts (a 40 ms hold against a 4 ms tick) could
// keep one phase against the tick for a whole window.
struct tProcessCpu {
  double exact = 0;
  double ticks = 0;
};

tProcessCpu ProcessCpu(int pid) {
  tProcessCpu cpu;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const std::size_t close = stat.rfind(')');
  if (close != std::string::npos) {
    char state;
    unsigned long long f[13] = {};
    std::sscanf(stat.c_str() + close + 2, "%c %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu",
                &state, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9], &f[10], &f[11], &f[12]);
    cpu.ticks = static_cast<double>(f[10] + f[11]) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  clockid_t clock;
  timespec ts{};
  if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &ts) == 0) {
    cpu.exact = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  } else {
    cpu.exact = cpu.ticks;
  }
  return cpu;
}

long RssKb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: ostrix_rtsp_load URL [--viewers N] [--seconds S] [--threads T] [--connecting C]\n"
               "                        [--setup-seconds S] [--settle-seconds S] [--late-ms MS] [--server-pid PID] [--udp 1]\n"
               "                        [--udp-gro 1]\n");
  return 2;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  if (argc < 2 || argv[1][0] == '-') return false;
  o->url = argv[1];
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    char* end = nullptr;
    const double v = std::strtod(argv[i + 1], &end);
    if (!end || *end != 0 || v < 0) return false;
    if (key == "--viewers") o->viewers = static_cast<int>(v);
    else if (key == "--seconds") o->seconds = v;
    else if (key == "--threads") o->threads = std::max(1, static_cast<int>(v));
    else if (key == "--connecting") o->connecting = std::max(1, static_cast<int>(v));
    else if (key == "--setup-seconds") o->setup_seconds = v;
    else if (key == "--settle-seconds") o->settle_seconds = v;
    else if (key == "--late-ms") o->late_ms = static_cast<int>(v);
    else if (key == "--udp") o->udp = v != 0;
    else if (key == "--udp-gro") o->udp_gro = v != 0;
    else if (key == "--server-pid") o->server_pid = static_cast<int>(v);
    else return false;
  }
  return argc % 2 == 0 && o->viewers > 0;
}

// host and port of an rtsp:// URL.
bool UrlAddress(const std::string& url, std::string* host, std::string* port) {
  if (url.rfind("rtsp://", 0) != 0) return false;
  const std::string rest = url.substr(7);
  const std::string authority = rest.substr(0, rest.find('/'));
  const std::size_t colon = authority.rfind(':');
  *host = authority.substr(0, colon);
  *port = colon == std::string::npos ? "554" : authority.substr(colon + 1);
  return !host->empty();
}

double Seconds(std::int64_t us) { return static_cast<double>(us) / 1e6; }

// CPU seconds this process has used.
double OwnCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Report(const Options& o, const std::vector<Result>& all, double setup_s, double window_s, double own_cpu_s,
            const tProcessCpu& cpu, long rss_before, long rss_playing) {
  std::vector<std::uint64_t> bytes;
  std::vector<std::int64_t> setups;
  int playing = 0, ok = 0, lost_viewers = 0, late_viewers = 0;
  std::uint64_t lost = 0, reordered = 0;
  std::int64_t spread_max = 0;
  std::string first_error;
  const std::int64_t late = static_cast<std::int64_t>(o.late_ms) * 1000;
  for (const Result& r : all) {
    if (!r.playing) {
      if (first_error.empty()) first_error = r.error;
      continue;
    }
    ++playing;
    bytes.push_back(r.bytes);
    if (r.setup_us >= 0) setups.push_back(r.setup_us);
    lost += r.lost;
    reordered += r.reordered;
    spread_max = std::max(spread_max, r.spread_us);
    const bool is_late = r.spread_us > late || r.silent_us > late || r.bytes == 0;
    lost_viewers += r.lost > 0;
    late_viewers += is_late;
    ok += r.lost == 0 && !is_late;
  }
  std::sort(bytes.begin(), bytes.end());
  const std::uint64_t min = bytes.empty() ? 0 : bytes.front();
  const std::uint64_t median = bytes.empty() ? 0 : bytes[bytes.size() / 2];
  std::printf("viewers=%d playing=%d ok=%d lost_viewers=%d late_viewers=%d lost_packets=%llu reordered_packets=%llu "
              "bytes_min=%llu "
              "bytes_median=%llu kbps_median=%.0f spread_ms_max=%.0f setup_s=%.1f window_s=%.1f load_cpu_pct=%.0f",
              o.viewers, playing, ok, lost_viewers, late_viewers, static_cast<unsigned long long>(lost),
              static_cast<unsigned long long>(reordered),
              static_cast<unsigned long long>(min), static_cast<unsigned long long>(median),
              window_s > 0 ? static_cast<double>(median) * 8 / 1000 / window_s : 0.0,
              static_cast<double>(spread_max) / 1000, setup_s, window_s,
              window_s > 0 ? 100 * own_cpu_s / window_s : 0.0);
  if (o.server_pid > 0) {
    const double load = window_s > 0 ? cpu.exact / window_s : 0;
    const double ticked = window_s > 0 ? cpu.ticks / window_s : 0;
    std::printf(" server_cpu_pct=%.1f cpu_us_per_viewer_s=%.1f cpu_ticks_us_per_viewer_s=%.1f rss_before_kb=%ld "
                "rss_playing_kb=%ld rss_kb_per_viewer=%.1f",
                100 * load, playing > 0 ? 1e6 * load / playing : 0.0, playing > 0 ? 1e6 * ticked / playing : 0.0,
                rss_before, rss_playing,
                playing > 0 ? static_cast<double>(rss_playing - rss_before) / playing : 0.0);
  }
  // Each viewer's time from its connect to its PLAY answer.
  std::sort(setups.begin(), setups.end());
  const auto setup_ms = [&setups](double q) {
    return setups.empty() ? 0.0 : static_cast<double>(setups[static_cast<std::size_t>(q * (setups.size() - 1))]) / 1000;
  };
  std::printf(" setup_ms_p50=%.0f setup_ms_p99=%.0f setup_ms_max=%.0f", setup_ms(0.5), setup_ms(0.99), setup_ms(1));
  if (!first_error.empty()) std::printf(" first_error=\"%s\"", first_error.c_str());
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) return Usage();
  std::string host, port;
  if (!UrlAddress(o.url, &host, &port)) return Usage();
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  Shared shared;
  shared.options = &o;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &shared.address) != 0) {
    std::fprintf(stderr, "ostrix_rtsp_load: cannot resolve %s\n", host.c_str());
    return 1;
  }
  const long rss_before = o.server_pid > 0 ? RssKb(o.server_pid) : 0;
  o.threads = std::min(o.threads, o.viewers);
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<std::thread> threads;
  for (int t = 0; t < o.threads; ++t) {
    workers.push_back(std::make_unique<Worker>(&shared, o.viewers / o.threads + (t < o.viewers % o.threads)));
  }
  const int connecting = std::max(1, o.connecting / o.threads);
  for (auto& w : workers) threads.emplace_back([&w, connecting] { w->Run(connecting); });

  const std::int64_t start = NowUs();
  const std::int64_t setup_deadline = start + static_cast<std::int64_t>(o.setup_seconds * 1e6);
  while (shared.settled.load() < o.viewers && NowUs() < setup_deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double setup_s = Seconds(NowUs() - start);
  shared.phase = kSettling;
  std::this_thread::sleep_for(std::chrono::duration<double>(o.settle_seconds));
  const long rss_playing = o.server_pid > 0 ? RssKb(o.server_pid) : 0;
  const tProcessCpu cpu0 = o.server_pid > 0 ? ProcessCpu(o.server_pid) : tProcessCpu{};
  const double own_cpu0 = OwnCpuSeconds();
  const std::int64_t window_start = NowUs();
  shared.phase = kCounting;
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  const tProcessCpu cpu1 = o.server_pid > 0 ? ProcessCpu(o.server_pid) : tProcessCpu{};
  const double own_cpu = OwnCpuSeconds() - own_cpu0;
  const double window_s = Seconds(NowUs() - window_start);
  shared.phase = kDone;
  std::vector<Result> all;
  for (std::size_t t = 0; t < threads.size(); ++t) {
    threads[t].join();
    all.insert(all.end(), workers[t]->results.begin(), workers[t]->results.end());
  }
  freeaddrinfo(shared.address);
  Report(o, all, setup_s, window_s, own_cpu, tProcessCpu{cpu1.exact - cpu0.exact, cpu1.ticks - cpu0.ticks}, rss_before,
         rss_playing);
  return 0;
}
