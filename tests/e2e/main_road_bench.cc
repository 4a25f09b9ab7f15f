// Latencies of the engine's main road on loopback, over many talk bursts:
// from RequestChannelLock to OnChannelLocked at the talker, and from the
// talker's first encoded audio leaving its sending chain to the first
// decoded samples the listener's receiver hands to its audio renderer, and
// to the output device's callback taking the first of them. Prints median
// and 95th percentile (milliseconds, on the layer's millisecond clock).
//   e2e_main_road_bench [BURSTS] [tellan|glasko]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/sdl_output.h"
#include "tests/e2e/e2e_harness.h"

namespace {

// When an output device last took the first bytes of a newly opened sink
// (the listener's receiver opens one per talk burst).
std::atomic<std::uint64_t> g_first_played_ms{0};

using e2e::member;

// Stamps each callback of a member with the layer's clock, by line index.
class stamps {
 public:
  explicit stamps(member& m) {
    m.events().on_call = [this] {
      std::lock_guard<std::mutex> g(lock_);
      at_.push_back(platform::now_ms());
    };
  }
  std::uint64_t at(int line) {
    std::lock_guard<std::mutex> g(lock_);
    return line >= 0 && static_cast<std::size_t>(line) < at_.size() ? at_[static_cast<std::size_t>(line)] : 0;
  }

 private:
  std::mutex lock_;
  std::vector<std::uint64_t> at_;
};

void report(const char* what, std::vector<double> v) {
  if (v.empty()) {
    std::printf("%-40s no samples\n", what);
    return;
  }
  std::sort(v.begin(), v.end());
  auto pct = [&](double p) { return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))]; };
  std::printf("%-40s n=%zu median=%.1f ms p95=%.1f ms min=%.1f max=%.1f\n", what, v.size(), pct(0.5), pct(0.95),
              v.front(), v.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int bursts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const e2e::source_kind kind =
      argc > 2 && std::string(argv[2]) == "glasko" ? e2e::source_kind::glasko : e2e::source_kind::tellan;
  const std::string disk = std::string(E2E_WORK_DIR) + "/bench_disk_audio.raw";
  e2e::prepare_process(disk);
  peers::RelayStandInProcess relay(E2E_RELAY_SCRIPT, 30 + bursts * 2);
  if (relay.port() <= 0) return std::fprintf(stderr, "relay stand-in did not start\n"), 1;
  member a(kind, relay.Url("ch1"), "ua", "Alice"), b(kind, relay.Url("ch1"), "ub", "Bob");
  stamps a_stamps(a), b_stamps(b);
  a.player().SetEnableAudioCaptureEncodedEvent(true);
  if (!a.ok() || !b.ok() || !a.start() || !b.start() || a.wait_line("OnStarted(", 0, 10000) < 0 ||
      b.wait_line("OnStarted(", 0, 10000) < 0)
    return std::fprintf(stderr, "engines did not start\n"), 1;
  a.join();
  b.join();
  if (b.wait_line("OnChannelJoined(ub,Bob,", 0, 5000) < 0) return std::fprintf(stderr, "join failed\n"), 1;

  platform::audio::set_first_played_hook([] { g_first_played_ms.store(platform::now_ms()); });
  std::vector<double> lock_ms, media_ms, device_ms;
  int failed = 0;
  for (int n = 0; n < bursts; ++n) {
    const std::size_t a_from = a.count(), b_from = b.count();
    const std::uint64_t asked = platform::now_ms();
    a.lock();
    const int granted = a.wait_line("OnChannelLocked(ua,Alice,", a_from, 3000);
    if (granted < 0) {
      ++failed;
      continue;
    }
    lock_ms.push_back(static_cast<double>(a_stamps.at(granted) - asked));
    const int sent = a.wait_line("OnCaptureEncoded(", a_from, 3000);
    const std::uint64_t limit = platform::now_ms() + 3000;
    while (b.first_talk_audio(b_from) < 0 && platform::now_ms() < limit) b.events().wait_for(b.count() + 1, 1);
    const int first = b.first_talk_audio(b_from);
    const long long heard = first >= 0 ? static_cast<long long>(b_stamps.at(first)) : 0;
    if (sent >= 0 && heard > 0) {
      const long long from = static_cast<long long>(a_stamps.at(sent));
      media_ms.push_back(static_cast<double>(heard - from));
      const std::uint64_t device_limit = platform::now_ms() + 3000;
      while (static_cast<long long>(g_first_played_ms.load()) < from && platform::now_ms() < device_limit)
        Sleep(1);
      const long long played = static_cast<long long>(g_first_played_ms.load());
      if (played >= from) device_ms.push_back(static_cast<double>(played - from));
    } else {
      ++failed;
    }
    a.unlock();
    a.wait_line("OnChannelUnLocked(ua,Alice,", a_from, 3000);
    b.wait_line("OnChannelUnLocked(ua,Alice,", b_from, 3000);
  }
  // The engines go first: their event threads call into the stamps.
  b.stop();
  a.stop();
  std::printf("main road on loopback through %s, %d bursts (%d incomplete)\n", e2e::source_name(kind), bursts, failed);
  report("RequestChannelLock -> OnChannelLocked", lock_ms);
  report("first encoded audio -> B's decoded talk", media_ms);
  report("first encoded audio -> B's output device", device_ms);
  std::remove(disk.c_str());
  return 0;
}
