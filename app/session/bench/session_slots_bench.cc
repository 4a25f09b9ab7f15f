// 32 channel slots connected to the relay stand-in in one process: the time
// to start all of them (starts run one at a time under the start lock), the
// threads and memory each slot adds, and the idle CPU of the process once
// they are connected. A program of its own; not a test.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/session/player_instance.h"
#include "app/session/session_codes.h"
#include "app/session/tests/session_doubles.h"
#include "tests/peers/relay_stand_in_process.h"

namespace {

constexpr int kSlots = 32;

// Returns the number after key in the process status: "VmRSS:   1234 kB" gives 1234, since atol
// skips the leading blanks and stops at the unit. Gives -1 when no line starts with key.
long StatusValue(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return -1;
}

// User and system time of the whole process, all threads together, in seconds. It grows from the
// start of the process, so callers take the difference of two readings.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string Bin(const std::string& name) { return std::string(SESSION_BIN_DIR) + "/" + name; }

// The player is given pointers to window and tile. They are declared before it and so are
// destroyed after it.
struct Slot {
  session_test::FakePttWindow window;
  session_test::FakeTile tile;
  std::unique_ptr<PlayerInstance> player;
};

}  // namespace

int main() {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  // SESSION_BENCH_QUIET=1: the stand-in's live track carries nothing.
  std::vector<std::string> args = {"--channel", "ch1"};
  if (std::getenv("SESSION_BENCH_QUIET") != nullptr) args.push_back("--no-live-audio");
  peers::RelayStandInProcess relay(SESSION_RELAY_SCRIPT, 300, args);
  if (relay.port() <= 0) {
    std::fprintf(stderr, "the relay stand-in did not start\n");
    return 1;
  }
  // Passed to each PlayerInstance, so it is declared before the slots and outlives them.
  zelbase::DllInvoker module;
  if (!module.load(Bin("libzarn2.so").c_str())) return 1;
  BrivonPlayer registry;
  registry.SetModule("Velloc", Bin("e2e_velloc.so").c_str(), "", "");
  registry.SetModule("Fennet", Bin("e2e_fennet.so").c_str(), "", "");
  SessionAccount base;
  base.serverVersion = "1.5";
  base.token = "tok";

  // Read after the relay and the modules are set up and before the first slot exists, so the later
  // differences leave that set-up out.
  const long threads0 = StatusValue("Threads:"), rss0 = StatusValue("VmRSS:");
  std::vector<std::unique_ptr<Slot>> slots;
  for (int i = 0; i < kSlots; ++i) {
    // Allocated on its own, so the addresses given to the player stay valid when the vector grows
    // or the pointer moves.
    auto s = std::make_unique<Slot>();
    s->player = std::make_unique<PlayerInstance>(module);
    s->player->SetPttWindow(&s->window);
    s->player->SetTile(&s->tile);
    SessionAccount a = base;
    a.userId = "u" + std::to_string(i);
    a.userName = "User " + std::to_string(i);
    s->player->UseAccount(a);
    if (!s->player->Initialize()) return 1;
    slots.push_back(std::move(s));
  }
  // Second reading, between Initialize and Start: it separates the cost of the engine objects from
  // that of being connected.
  const long threads1 = StatusValue("Threads:"), rss1 = StatusValue("VmRSS:");

  const auto t0 = std::chrono::steady_clock::now();
  // The slots are all started before the first join is awaited, so the time measured covers the
  // overlap of their connecting.
  for (int i = 0; i < kSlots; ++i) {
    PTTChannelInfo c;
    c.ID = "ch1";
    c.URL = relay.Url("ch1");
    slots[static_cast<std::size_t>(i)]->player->SetChannelInfo(c);
    slots[static_cast<std::size_t>(i)]->player->SetBoardSlot(i);
    slots[static_cast<std::size_t>(i)]->player->Start();
  }
  int joined = 0;
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = *slots[static_cast<std::size_t>(i)];
    // The slots share one channel, so the text looked for names the slot's own user. The comma
    // after the id keeps "u1" from matching "u10".
    const std::string own = "History(" + std::to_string(ON_JOINED_CHANNEL) + ",u" + std::to_string(i) + ",";
    // A negative result adds 0, so a slot that did not join in time lowers the count and the run
    // goes on to its report.
    joined += s.window.WaitFor(own, 0, 60000) >= 0;
  }
  const double start_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long threads2 = StatusValue("Threads:"), rss2 = StatusValue("VmRSS:");

  // Idle: connected, nobody talks (the stand-in's live track still carries
  // silence every 20 ms to every slot).
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // Read after the two-second pause, so that work left over from the start is less likely to count
  // as idle load.
  const double cpu0 = CpuSeconds();
  const auto i0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  // Divides by the time measured, not by the nominal 10 s, as a sleep may last longer. 0.5 s of
  // CPU time over 10 s gives 5 %; several busy threads can take the figure above 100.
  const double idle_cpu = (CpuSeconds() - cpu0) /
                          std::chrono::duration<double>(std::chrono::steady_clock::now() - i0).count() * 100.0;

  std::printf("slots joined: %d of %d\n", joined, kSlots);
  std::printf("start of all slots (first Start to last own join answer): %.2f s (%.0f ms per slot)\n", start_s,
              start_s * 1000.0 / kSlots);
  // The per-slot figure counts from the first reading, so it includes the threads of the engine
  // object as well as those of the connection.
  std::printf("threads: %ld at start, %ld with %d engine objects, %ld connected (%.1f per connected slot)\n",
              threads0, threads1, kSlots, threads2, static_cast<double>(threads2 - threads0) / kSlots);
  std::printf("memory (RSS): %ld kB at start, %ld kB with engine objects, %ld kB connected (%.0f kB per slot)\n",
              rss0, rss1, rss2, static_cast<double>(rss2 - rss0) / kSlots);
  std::printf("idle CPU of the process with %d slots connected: %.1f %% of one core\n", kSlots, idle_cpu);
  const auto s0 = std::chrono::steady_clock::now();
  for (auto& s : slots) s->player->Stop();
  std::printf("stop of all slots: %.2f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count());
  // Destroys the players while the module, the registry and the relay still exist.
  slots.clear();
  // Exits with 1 when a slot is missing, so a script can tell that the figures are not for the
  // full number.
  return joined == kSlots ? 0 : 1;
}
