// What the real program costs at rest, against both stand-ins: the program
// runs off-screen (as scripts/run does without a display), logs in by
// itself and connects every channel that needs no password; the relay
// stand-in sends PCMU silence every 20 ms on each playing channel. Cases:
// 3 channels (the demo account) and 32 (29 more channels), each idle and
// with the scripted talker (3 s of talk every 12 s on channel 100); and,
// with a display, 3 channels on the X display with channel 100's PTT window
// open while the talker talks throughout each window (its talk-time
// countdown running), where the main (UI) thread's share is the figure.
//
// Per case, once the relay plays to every channel and a settling time has
// passed, it reads /proc over `windows` windows of `seconds` each and
// prints the median of:
//   cpu %      the process's user + system time over the window, in
//              percent of one core (/proc/<pid>/stat);
//   threads    the process's threads (/proc/<pid>/task);
//   vcsw/s     voluntary context switches a second, summed over every
//              thread (/proc/<pid>/task/*/status);
//   wake/pkt   voluntary context switches of the receive path's threads
//              (the RTSP client's "RTSPPlayer", the outside library's
//              "wembry" worker, the source pins' "source stream") per frame
//              the relay sent in the window (its "sent" count);
//   and per window the main (UI) thread's share of a core
//              (/proc/<pid>/task/<pid>/stat);
// and, once per case, the threads by name with their switches a second.
//
// Not a test: run by hand on a quiet machine (the windowed case only with a
// display, Xvfb will do):
//   corvala_idle_bench [seconds-per-window] [windows] [settle-seconds] [cpu]
// Defaults: 24 s windows (two talker cycles), 3 windows, 5 s settling. With
// a cpu number every thread of the program is pinned to that CPU (the
// stand-ins are not), for figures on a shared machine. IDLE_BENCH_PROGRAM
// names another Corvala to run (a copy of an earlier build's bin folder);
// IDLE_BENCH_ONLY runs only the cases whose title contains it ("32", "idle").
#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main/tests/program_run.h"
#include "tests/peers/discovery_stand_in_process.h"
#include "tests/peers/relay_stand_in_process.h"

namespace {

using namespace corvala::main_road;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// utime + stime of a process or thread, in clock ticks.
long long CpuTicks(const std::string& stat_path) {
  const std::string s = ReadFile(stat_path);
  const std::size_t close = s.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // Fields after the name: state is field 3; utime and stime are 14 and 15.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}

long long StatusValue(const std::string& status, const char* key) {
  const std::size_t at = status.find(key);
  if (at == std::string::npos) return 0;
  return std::atoll(status.c_str() + at + std::char_traits<char>::length(key));
}

bool ReceivePath(const std::string& name) {
  return name.rfind("RTSPPlayer", 0) == 0 || name.rfind("wembry", 0) == 0 || name == "source stream";
}

// Every thread's name and voluntary switches at one moment.
struct ThreadSample {
  std::string name;
  long long switches = 0;
  long long ticks = 0;
};
using Snapshot = std::map<int, ThreadSample>;

Snapshot TakeSnapshot(pid_t pid) {
  Snapshot out;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return out;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = folder + "/" + e->d_name;
    ThreadSample t;
    t.name = ReadFile(task + "/comm");
    while (!t.name.empty() && t.name.back() == '\n') t.name.pop_back();
    t.switches = StatusValue(ReadFile(task + "/status"), "voluntary_ctxt_switches:");
    t.ticks = CpuTicks(task + "/stat");
    out[std::atoi(e->d_name)] = t;
  }
  closedir(dir);
  return out;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// "sent FRAMES PLAYING" from the relay stand-in.
bool RelaySent(peers::RelayStandInProcess& relay, long long* frames, int* playing) {
  std::istringstream in(relay.Control("sent"));
  std::string word;
  return (in >> word >> *frames >> *playing) && word == "sent";
}

struct Options {
  int window_s = 24;
  int windows = 3;
  int settle_s = 5;
  int cpu = -1;
};

// Pins every thread of the process to one CPU (threads made later inherit
// it from their makers).
void Pin(pid_t pid, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(pid, sizeof set, &set);
  for (const auto& [tid, t] : TakeSnapshot(pid)) sched_setaffinity(tid, sizeof set, &set);
}

// Offsets in the windowed case: the main window (by its size), its first
// tile's PTT-window arrow, the PTT window (by its size).
constexpr int kMainW = 953, kMainH = 404;
constexpr int kArrowX = 223, kArrowY = 131;
constexpr int kPttW = 350, kPttH = 540;

// One case: the stand-ins, the program, the windows. windowed: on the X
// display, channel 100's PTT window open, and in every window the scripted
// talker talks from before its start to past its end, so the PTT window's
// talk-time countdown runs throughout (a picture of the PTT window from the
// middle of the first window goes to the build tree).
bool RunCase(const char* title, int extra_channels, bool talker, const Options& o, bool windowed = false) {
  const char* only = std::getenv("IDLE_BENCH_ONLY");
  if (only != nullptr && std::string(title).find(only) == std::string::npos) return true;
  std::vector<std::string> relay_args = {"--talker-channel", "100", "--talker-name", "Dispatch 2"};
  if (talker && !windowed) {
    std::string schedule;
    for (int s = 8; s < 3600; s += 12) schedule += (schedule.empty() ? "" : ",") + std::to_string(s) + ":3";
    relay_args.insert(relay_args.end(), {"--talker-schedule", schedule});
  } else {
    relay_args.insert(relay_args.end(), {"--talker-schedule", "36000:1"});
  }
  peers::RelayStandInProcess relay(IDLE_BENCH_RELAY, 3600, relay_args, 15000, true);
  peers::DiscoveryStandInProcess discovery(
      IDLE_BENCH_DISCOVERY, 3600,
      {"--relay-port", std::to_string(relay.port()), "--extra-channels", std::to_string(extra_channels)});
  if (relay.port() <= 0 || discovery.port() <= 0) {
    std::fprintf(stderr, "%s: the stand-ins did not start\n", title);
    return false;
  }
  TempFolder work(std::string(IDLE_BENCH_OUT) + "/idle-bench");
  UserFolders user{work.path() + "/user"};
  user.Write("demo", "demo1234", "127.0.0.1:" + std::to_string(discovery.port()), discovery.ca_file(), true);
  const char* other = std::getenv("IDLE_BENCH_PROGRAM");
  std::vector<std::string> env{"CORVALA_CLOSE_AFTER=3600"};
  if (!windowed) env.push_back("ZARN_DISPLAY=offscreen");
  ProgramProcess program(other != nullptr && *other ? other : CORVALA_PROGRAM, user, env);
  if (o.cpu >= 0) Pin(program.pid(), o.cpu);

  // Connected: the relay plays to as many sessions as it did a moment ago,
  // at least 3 (3 + extra channels expected), for two seconds.
  const int expected = 3 + extra_channels;
  long long frames = 0;
  int playing = 0;
  const bool up = PollUntil([&] { return RelaySent(relay, &frames, &playing) && playing >= expected; }, 60000);
  if (!up) {
    std::fprintf(stderr, "%s: %d of %d channels playing after 60 s\n%s", title, playing, expected,
                 program.Log().c_str());
    return false;
  }
  std::optional<XWindow> ptt;
  if (windowed) {
    auto main = WaitForWindow(program.pid(), kMainW, kMainH);
    if (main) {
      WaitSettled(*main);
      ClickUntil(*main, kArrowX, kArrowY, [&] { return WaitForWindow(program.pid(), kPttW, kPttH, 2000).has_value(); });
      ptt = WaitForWindow(program.pid(), kPttW, kPttH, 0);
    }
    if (!ptt) {
      std::fprintf(stderr, "%s: no PTT window\n%s", title, program.Log().c_str());
      return false;
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(o.settle_s));
  if (o.cpu >= 0) Pin(program.pid(), o.cpu);

  const std::string stat = "/proc/" + std::to_string(program.pid()) + "/stat";
  const long tick = sysconf(_SC_CLK_TCK);
  std::vector<double> cpu, threads, switches, per_packet, packets, ui;
  struct PerName {
    int threads = 0;
    double switches = 0;  // a second
    double cpu = 0;       // percent of a core
  };
  std::map<std::string, PerName> by_name;  // of the last window
  for (int w = 0; w < o.windows; ++w) {
    if (windowed) {
      // The talker talks from before the window to past its end.
      PollUntil([&] { return relay.Control("holder 100") == "holder -"; }, 120000);
      relay.Control("talk " + std::to_string(o.window_s + 5) + " 100");
      PollUntil([&] { return relay.Control("holder 100") != "holder -"; }, 10000);
      std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    long long sent0 = 0, sent1 = 0;
    int p0 = 0, p1 = 0;
    RelaySent(relay, &sent0, &p0);
    const Snapshot s0 = TakeSnapshot(program.pid());
    const long long t0 = CpuTicks(stat);
    const Clock::time_point c0 = Clock::now();
    if (windowed && w == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(o.window_s * 500));
      ScreenShot(*ptt, std::string(IDLE_BENCH_OUT) + "/idle-bench-ptt-countdown.png");
      std::this_thread::sleep_for(std::chrono::milliseconds(o.window_s * 500));
    } else {
      std::this_thread::sleep_for(std::chrono::seconds(o.window_s));
    }
    const long long t1 = CpuTicks(stat);
    const double secs = std::chrono::duration<double>(Clock::now() - c0).count();
    const Snapshot s1 = TakeSnapshot(program.pid());
    RelaySent(relay, &sent1, &p1);
    if (t0 < 0 || t1 < 0 || s1.empty()) {
      std::fprintf(stderr, "%s: the program ended\n%s", title, program.Log().c_str());
      return false;
    }
    long long all = 0, receive = 0;
    by_name.clear();
    for (const auto& [tid, t] : s1) {
      const auto before = s0.find(tid);
      const bool old = before != s0.end();
      const long long d = t.switches - (old ? before->second.switches : 0);
      all += d;
      if (ReceivePath(t.name)) receive += d;
      PerName& n = by_name[t.name];
      n.threads += 1;
      n.switches += d / secs;
      n.cpu += 100.0 * static_cast<double>(t.ticks - (old ? before->second.ticks : 0)) / static_cast<double>(tick) / secs;
    }
    const auto main0 = s0.find(program.pid()), main1 = s1.find(program.pid());
    if (main0 != s0.end() && main1 != s1.end())
      ui.push_back(100.0 * static_cast<double>(main1->second.ticks - main0->second.ticks) / static_cast<double>(tick) / secs);
    cpu.push_back(100.0 * static_cast<double>(t1 - t0) / static_cast<double>(tick) / secs);
    threads.push_back(static_cast<double>(s1.size()));
    switches.push_back(static_cast<double>(all) / secs);
    packets.push_back(static_cast<double>(sent1 - sent0) / secs);
    per_packet.push_back(sent1 > sent0 ? static_cast<double>(receive) / static_cast<double>(sent1 - sent0) : 0);
  }
  std::printf("%-22s cpu %6.2f %%   threads %4.0f   vcsw/s %7.0f   frames/s %6.0f   wake/pkt %5.2f\n", title,
              Median(cpu), Median(threads), Median(switches), Median(packets), Median(per_packet));
  std::printf("  windows, cpu %%:");
  for (double c : cpu) std::printf(" %.2f", c);
  std::printf("\n  windows, the main (UI) thread's cpu %%:");
  for (double c : ui) std::printf(" %.2f", c);
  std::printf("\n  threads by name in the last window (count, switches a second, cpu %%):\n");
  for (const auto& [name, n] : by_name)
    if (n.switches >= 1.0 || n.threads > 1 || n.cpu >= 0.05)
      std::printf("    %-18s %4d %9.1f %7.2f\n", name.c_str(), n.threads, n.switches, n.cpu);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (argc > 1) o.window_s = std::max(1, std::atoi(argv[1]));
  if (argc > 2) o.windows = std::max(1, std::atoi(argv[2]));
  if (argc > 3) o.settle_s = std::max(0, std::atoi(argv[3]));
  if (argc > 4) o.cpu = std::atoi(argv[4]);
  std::printf("corvala_idle_bench: %d windows of %d s per case, after %d s settling; %ld CPUs online; %s\n",
              o.windows, o.window_s, o.settle_s, sysconf(_SC_NPROCESSORS_ONLN),
              o.cpu >= 0 ? ("program pinned to CPU " + std::to_string(o.cpu)).c_str() : "program not pinned");
  bool ok = true;
  ok = RunCase("3 channels, idle", 0, false, o) && ok;
  ok = RunCase("3 channels, talker", 0, true, o) && ok;
  ok = RunCase("32 channels, idle", 29, false, o) && ok;
  ok = RunCase("32 channels, talker", 29, true, o) && ok;
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display)
    ok = RunCase("3 channels, talker, PTT window", 0, true, o, true) && ok;
  else
    std::printf("3 channels, talker, PTT window: skipped (no display)\n");
  return ok ? 0 : 1;
}
