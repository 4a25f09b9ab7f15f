// Times of the real program on the X display against both stand-ins, as
// distributions (n, min, median, p95, max):
//   start-up    from the program's start to its board shown with the chosen
//               channels connected (CONNECT, the channels and OK clicked as
//               soon as each window shows), split at the login shown, the
//               channel list shown and OK clicked; and the parts that are
//               the program's alone: CONNECT clicked to the channel list
//               shown (the log-in's requests and the board's set-up), OK
//               clicked to the board shown, beside the bench's own ticking
//               from the list shown to OK clicked;
//   talk key    from the space key pressed (xdotool started) to the floor
//               granted to the program at the relay stand-in, and to the
//               leader tile's talk button showing it (red). A press comes
//               1.5 s after the floor was seen free again, past the
//               program's one second between its own release and its next
//               request, so the figure is the floor's access, not that
//               rule's pause;
//   log-out     from LOG OUT clicked to the login dialog shown, and to the
//               relay seeing the program leave its channels;
//   shutdown    from the close box clicked to the process ended: with the
//               three demo channels open, with 32 connected slots, and with
//               no channel open.
// Not a test: run by hand on a quiet machine with a display (Xvfb will do):
//   corvala_main_road_bench [runs] [presses] [program]
// (program: another build's Corvala to compare, this build's by default).
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/tests/program_run.h"
#include "tests/peers/discovery_stand_in_process.h"
#include "tests/peers/relay_stand_in_process.h"

namespace {

using namespace corvala::main_road;
using Clock = std::chrono::steady_clock;

constexpr int kLoginW = 300, kLoginH = 460;
constexpr int kListW = 472, kListH = 305;
constexpr int kMainW = 953, kMainH = 404;
constexpr int kTileX = 215, kTileY = 195;     // the leader tile's face
constexpr int kTalkX = 50, kTalkY = 268;      // its talk button, left of the icon
constexpr int kLogoutX = 870, kLogoutY = 67;  // LOG OUT
constexpr int kCloseBoxFromRight = 24, kCloseBoxY = 17;
constexpr int kWaitMs = 15000;
constexpr int kPressGapMs = 1500;  // from the floor seen free to the next press

// The talk button's "on air" red (the idle face is green).
bool OnAir(std::uint32_t p) { return ((p >> 16) & 0xFF) > 170 && ((p >> 8) & 0xFF) < 110 && (p & 0xFF) < 110; }

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void Report(const char* what, std::vector<double> v) {
  if (v.empty()) {
    std::printf("%-40s n=0\n", what);
    return;
  }
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))]; };
  std::printf("%-40s n=%-3zu min %7.1f  median %7.1f  p95 %7.1f  max %7.1f ms\n", what, v.size(), v.front(), at(0.5),
              at(0.95), v.back());
}

// Polls every 10 ms, bounded.
template <typename F>
bool PollFast(F done, int timeout_ms = kWaitMs) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < until) {
    if (done()) return true;
    struct timespec nap {0, 10000000};
    nanosleep(&nap, nullptr);
  }
  return false;
}

// With CORVALA_BENCH_MARKS set, each step of a start-up is written to
// standard error with the wall-clock time, to be laid beside a trace of the
// program.
void Mark(const char* what) {
  static const bool on = std::getenv("CORVALA_BENCH_MARKS") != nullptr;
  if (!on) return;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm t {};
  localtime_r(&now.tv_sec, &t);
  std::fprintf(stderr, "bench %02d:%02d:%02d.%06ld %s\n", t.tm_hour, t.tm_min, t.tm_sec, now.tv_nsec / 1000, what);
}

void Nap(int ms) {
  struct timespec nap {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&nap, nullptr);
}

// A click as Click gives it (the window focused, then the pointer moved and
// pressed), returning when xdotool was started for the press itself: it
// delivers the press within a few milliseconds and then sleeps 100 ms
// before it ends, and the focusing before it takes as long again, so the
// time of the call would count both as the program's.
Clock::time_point ClickTimed(const XWindow& window, int dx, int dy) {
  Focus(window);
  const Clock::time_point at = Clock::now();
  const std::string command = "xdotool mousemove " + std::to_string(window.x + dx) + " " +
                              std::to_string(window.y + dy) + " click 1 >/dev/null 2>&1";
  [[maybe_unused]] const int ignored = std::system(command.c_str());
  return at;
}

// What one run does after start-up.
enum class Ending { close, logout };

// The relay stand-in, the discovery stand-in with `extra` more channels,
// and the measurements of one kind of run.
class Bench {
 public:
  // extra_channels: the discovery stand-in's channels past the demo ones;
  // open: tick the channels that need no password (none: OK with nothing
  // ticked).
  Bench(int extra_channels, bool open) : open_(open) {
    relay_ = std::make_unique<peers::RelayStandInProcess>(
        MAIN_ROAD_RELAY, 3600, std::vector<std::string>{"--talker-channel", "100", "--talker-schedule", "36000:1"},
        15000, true);
    discovery_ = std::make_unique<peers::DiscoveryStandInProcess>(
        MAIN_ROAD_DISCOVERY, 3600,
        std::vector<std::string>{"--relay-port", std::to_string(relay_->port()), "--extra-channels",
                                 std::to_string(extra_channels)});
    if (open) {
      channels_ = {"100", "500"};
      for (int i = 0; i < extra_channels; ++i) channels_.push_back(std::to_string(1001 + i));
    }
    extra_ = extra_channels;
    work_ = std::make_unique<TempFolder>(std::string(MAIN_ROAD_OUT) + "/bench");
  }
  bool ok() const { return relay_->port() > 0 && discovery_->port() > 0 && !work_->path().empty(); }
  static void SetProgram(const std::string& path) { program_path_ = path; }

  // One program run: start-up, `presses` talk-key presses, then the close
  // box or LOG OUT.
  bool Run(int index, int presses, Ending ending = Ending::close) {
    UserFolders user{work_->path() + "/user" + std::to_string(index) + (ending == Ending::logout ? "l" : "")};
    user.Write("demo", "demo1234", "127.0.0.1:" + std::to_string(discovery_->port()), discovery_->ca_file());
    const Clock::time_point started = Clock::now();
    Mark("start");
    ProgramProcess program(program_path_, user);
    // The user's part at machine speed: CONNECT as soon as the login shows,
    // the channels that need no password ticked (every row with 32
    // channels: "Select all") and OK as soon as the list shows.
    auto login = WaitForWindow(program.pid(), kLoginW, kLoginH, kWaitMs);
    if (!login) return Fail(index, "no login dialog", program);
    login_.push_back(MsSince(started));
    Mark("login shown");
    // CONNECT once the dialog has settled, again if the click came before
    // the dialog took input; the program's own share is timed from the
    // click that opened the list.
    std::optional<XWindow> list;
    Clock::time_point connect_clicked;
    for (int i = 0; i < 5 && !list; ++i) {
      WaitSettled(*login);
      Mark("CONNECT clicked");
      connect_clicked = ClickTimed(*login, 208, 341);
      PollFast([&] { return (list = WaitForWindow(program.pid(), kListW, kListH, 0)).has_value(); }, 3000);
    }
    if (!list) list = WaitForWindow(program.pid(), kListW, kListH, kWaitMs);
    if (!list) return Fail(index, "no channel list", program);
    list_.push_back(MsSince(started));
    connect_to_list_.push_back(MsSince(connect_clicked));
    Mark("list shown");
    const Clock::time_point list_shown = Clock::now();
    WaitSettled(*list);
    // Two clicks closer than SDL's double-click radius count as a double
    // click: rows next to each other are ticked with a click on the
    // list's title in between.
    auto tick = [&](int row) {
      Click(*list, 28, 110 + 25 * row);
      Click(*list, 236, 20);
    };
    if (!open_) {
    } else if (extra_ > 0) {
      Click(*list, 30, 59);  // "Select all"
      Click(*list, 236, 20);
      for (int row : {1, 2}) tick(row);  // not the password and one-time-password channels
    } else {
      for (int row : {0, 4}) tick(row);
    }
    const Clock::time_point ok = Clock::now();
    list_to_ok_.push_back(std::chrono::duration<double, std::milli>(ok - list_shown).count());
    Mark("OK clicked");
    const Clock::time_point ok_clicked = ClickTimed(*list, 234, 266);
    std::optional<XWindow> main;
    bool board_seen = false;
    const bool up = PollFast(
        [&] {
          if (!main) main = WaitForWindow(program.pid(), kMainW, kMainH, 0);
          if (!main || WaitForWindow(program.pid(), kListW, kListH, 0)) return false;
          if (!board_seen) {
            board_seen = true;
            ok_to_board_.push_back(MsSince(ok_clicked));
            Mark("board shown");
          }
          for (const std::string& c : channels_)
            if (!Member(c)) return false;
          return true;
        },
        2 * kWaitMs);
    if (!up) return Fail(index, "the board never showed its channels connected", program);
    startup_.push_back(MsSince(started));
    connect_.push_back(MsSince(ok));
    Mark("channels connected");

    if (presses > 0 && open_) {
      // Once the board has settled (its picture taken as the test does),
      // the leader tile is selected.
      ScreenShot(*main, std::string(MAIN_ROAD_OUT) + "/board.png");
      Click(*main, kTileX, kTileY);
      Focus(*main);
      for (int i = 0; i < presses; ++i) {
        const Clock::time_point pressed = Clock::now();
        KeyDown("space");
        const bool granted = PollFast([&] { return relay_->Control("holder 100") == "holder demo"; });
        if (granted) granted_.push_back(MsSince(pressed));
        const bool shown = granted && PollFast([&] { return OnAir(ScreenPixel(*main, kTalkX, kTalkY)); });
        if (shown) shown_.push_back(MsSince(pressed));
        KeyUp("space");
        if (!shown) {
          std::fprintf(stderr, "run %d press %d: the floor was %s (relay: %s)\n", index, i,
                       granted ? "granted but never shown" : "never granted", relay_->Control("report 100").c_str());
          ++missed_;
          break;
        }
        // The next press waits until the tile shows the floor free again,
        // and then past the one second the program keeps after its own
        // release.
        PollFast([&] { return relay_->Control("holder 100") == "holder -"; });
        PollFast([&] { return !OnAir(ScreenPixel(*main, kTalkX, kTalkY)); });
        Nap(kPressGapMs);
      }
    }

    if (ending == Ending::logout) {
      const Clock::time_point out = Clock::now();
      Click(*main, kLogoutX, kLogoutY);
      if (!PollFast([&] { return WaitForWindow(program.pid(), kLoginW, kLoginH, 0).has_value(); }))
        return Fail(index, "no login dialog after LOG OUT", program);
      logout_shown_.push_back(MsSince(out));
      if (!PollFast([&] {
            for (const std::string& c : channels_)
              if (Member(c)) return false;
            return true;
          }))
        return Fail(index, "the channels were not left after LOG OUT", program);
      logout_left_.push_back(MsSince(out));
      return true;  // the program is killed with the object
    }

    const Clock::time_point closing = Clock::now();
    Click(*main, main->w - kCloseBoxFromRight, kCloseBoxY);
    int status = 0;
    if (!program.WaitExit(kWaitMs, &status)) {
      std::fprintf(stderr, "run %d: the program did not end\n", index);
      return false;
    }
    shutdown_.push_back(MsSince(closing));
    return true;
  }

  std::vector<double> login_, list_, connect_, startup_, granted_, shown_, logout_shown_, logout_left_, shutdown_;
  // The start-up's parts: the program's (each from xdotool started for
  // the press, see ClickTimed) and the bench's ticking in between.
  std::vector<double> connect_to_list_, list_to_ok_, ok_to_board_;
  int missed_ = 0;  // runs in which a press of the talk key took no floor

 private:
  static bool Fail(int index, const char* what, const ProgramProcess& program) {
    ScreenShot({"", 0, 0, 1280, 1024}, std::string(MAIN_ROAD_OUT) + "/failed-run.png");
    std::fprintf(stderr, "run %d: %s (screen in failed-run.png)\n%s", index, what, program.Log().c_str());
    return false;
  }
  bool Member(const std::string& channel) {
    return (relay_->Control("members " + channel) + " ").find(" demo ") != std::string::npos;
  }

  static inline std::string program_path_ = CORVALA_PROGRAM;
  bool open_;
  int extra_ = 0;
  std::unique_ptr<peers::RelayStandInProcess> relay_;
  std::unique_ptr<peers::DiscoveryStandInProcess> discovery_;
  std::unique_ptr<TempFolder> work_;
  std::vector<std::string> channels_;
};

void ReportStartUp(const char* label, const Bench& b) {
  std::printf("%s\n", label);
  Report("  start to the login shown", b.login_);
  Report("  start to the channel list shown", b.list_);
  Report("  OK to the channels connected", b.connect_);
  Report("  start to the channels connected", b.startup_);
  // The program's own share and the bench's clicking in between (see the
  // head of this file).
  Report("  CONNECT clicked to the list shown", b.connect_to_list_);
  Report("  list shown to OK clicked (bench)", b.list_to_ok_);
  Report("  OK to the board shown", b.ok_to_board_);
}

}  // namespace

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::fprintf(stderr, "no display (start Xvfb and set DISPLAY)\n");
    return 2;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int presses = argc > 2 ? std::max(0, std::atoi(argv[2])) : 20;
  if (argc > 3) Bench::SetProgram(argv[3]);

  Bench demo(0, true);  // the three demo channels that need no password
  if (!demo.ok()) return 1;
  for (int i = 0; i < runs; ++i)
    if (!demo.Run(i, presses)) return 1;
  for (int i = 0; i < std::max(1, runs / 2); ++i)
    if (!demo.Run(i, 0, Ending::logout)) return 1;
  Bench full(29, true);  // 3 open demo channels and 29 more: every slot taken
  if (!full.ok()) return 1;
  for (int i = 0; i < std::max(1, runs / 2); ++i)
    if (!full.Run(i, i == 0 ? presses : 0)) return 1;
  Bench none(0, false);  // OK with no channel ticked
  if (!none.ok()) return 1;
  for (int i = 0; i < std::max(1, runs / 2); ++i)
    if (!none.Run(i, 0)) return 1;

  ReportStartUp("3 channels", demo);
  Report("  talk key to the floor granted", demo.granted_);
  Report("  talk key to the tile on air", demo.shown_);
  if (demo.missed_)
    std::printf("  (in %d runs a later press of the talk key took no floor; the run went on)\n", demo.missed_);
  Report("  LOG OUT to the login shown", demo.logout_shown_);
  Report("  LOG OUT to the channels left", demo.logout_left_);
  Report("  shutdown", demo.shutdown_);
  ReportStartUp("32 channels", full);
  Report("  talk key to the floor granted", full.granted_);
  Report("  talk key to the tile on air", full.shown_);
  if (full.missed_)
    std::printf("  (in %d runs a later press of the talk key took no floor; the run went on)\n", full.missed_);
  Report("  shutdown", full.shutdown_);
  std::printf("no channel open\n");
  Report("  shutdown", none.shutdown_);
  return 0;
}
