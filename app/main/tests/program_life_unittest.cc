// The program's life through the real program, as a desktop and a service
// manager see it: SIGTERM and SIGINT close it in order whatever it is doing
// (at rest, mid-burst, with a modal dialog open; on the X display and
// off-screen), the talker's open clip filed with its row, and on the display
// the closing notice shown before the channels are left; windowed starts
// each show the login dialog; a start that cannot reach its display says
// why and fails instead of waiting on a dialog nobody sees; with Debug Mode
// on, the old-clip clean-up writes its lines to the trace log only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/tests/clip_checks.h"
#include "app/main/tests/program_run.h"
#include "app/main/tests/stand_ins.h"

namespace corvala::main_road {
namespace {

constexpr int kAnswerMs = 30000;
// The close (the board ending its 32 slots and their engine objects) takes
// seconds; the bound leaves room for a loaded machine, and the figure goes
// to the log.
constexpr int kCloseMs = 30000;
constexpr int kLoginW = 300, kLoginH = 460;
constexpr int kMainW = 953, kMainH = 404;
constexpr int kSettingsX = 604, kSettingsY = 67;  // the main window's settings button
constexpr int kSettingW = 700, kSettingH = 340;   // the Settings dialog (modal)
constexpr int kNoticeW = 310, kNoticeH = 200;     // the closing notice

bool HasDisplay() {
  const char* d = std::getenv("DISPLAY");
  return d && *d && std::system("command -v xdotool >/dev/null 2>&1") == 0;
}

// Whether an open clip (its description beside its temporary file) lies in
// the record folder.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool ClipOpen(const std::string& record_folder) {
  for (const std::string& name : LeftOvers(record_folder))
    if (name.size() > 10 && name.compare(name.size() - 10, 10, ".wtmp.info") == 0) return true;
  return false;
}

// What a program that did not get where it should shows: the sizes of its
// windows on the display, each also written as a picture (`tag` names them).
std::string ShownWindows(const ProgramProcess& program, const std::string& tag) {
  std::string text = "windows shown:";
  int n = 0;
  for (const XWindow& w : VisibleWindows(program.pid())) {
    text += " " + std::to_string(w.w) + "x" + std::to_string(w.h);
    ScreenShot(w, std::string(MAIN_ROAD_OUT) + "/life-" + tag + "-" + std::to_string(n++) + ".png");
  }
  return text;
}

class ProgramLife : public ::testing::Test {
 protected:
  void SetUp() override {
    relay_ = StartTalkerRelay(MAIN_ROAD_RELAY, 600);
    ASSERT_GT(relay_->port(), 0);
    discovery_ = StartDiscovery(MAIN_ROAD_DISCOVERY, 600, relay_->port());
    ASSERT_GT(discovery_->port(), 0);
    work_ = std::make_unique<TempFolder>(std::string(MAIN_ROAD_OUT) + "/life");
    ASSERT_FALSE(work_->path().empty());
  }

  UserFolders User(const std::string& name, bool auto_login) {
    UserFolders user{work_->path() + "/" + name};
    EXPECT_TRUE(user.Write("demo", "demo1234", "127.0.0.1:" + std::to_string(discovery_->port()),
                           discovery_->ca_file(), auto_login));
    return user;
  }

  std::unique_ptr<peers::RelayStandInProcess> relay_;
  std::unique_ptr<peers::DiscoveryStandInProcess> discovery_;
  std::unique_ptr<TempFolder> work_;
};

struct SignalCase {
  const char* name;
  int signo;
  bool windowed;
  bool settings_open;  // the Settings dialog's modal loop runs under the board's
};

// The program logs in by itself and joins channel 100; the talker talks
// for 4 s; once the program has opened the burst's clip the signal comes
// (the board's modal loop runs then, and in one case the Settings dialog's
// inside it). The program ends by itself, with status 0, and the clip is a
// whole WAV file with its row, nothing left over.
TEST_F(ProgramLife, SigtermAndSigintCloseInOrderMidBurst) {
  const SignalCase cases[] = {
      {"offscreen-sigterm", SIGTERM, false, false},
      {"offscreen-sigint", SIGINT, false, false},
      {"windowed-sigterm", SIGTERM, true, false},
      {"windowed-sigterm-settings-open", SIGTERM, true, true},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.windowed && !HasDisplay()) {
      std::printf("[ skipped  ] %s: no display or xdotool\n", c.name);
      continue;
    }
    const UserFolders user = User(c.name, true);
    std::vector<std::string> env{"CORVALA_CLOSE_AFTER=3600"};
    if (!c.windowed) env.push_back("ZARN_DISPLAY=offscreen");
    ProgramProcess program(CORVALA_PROGRAM, user, env);
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(PollUntil([&] { return RelayHasMember(*relay_, "100", "demo"); }, kAnswerMs))
        << "never joined; " << ShownWindows(program, c.name) << "\n" << program.Log();
    if (c.settings_open) {
      auto main = WaitForWindow(program.pid(), kMainW, kMainH);
      ASSERT_TRUE(main) << "no main window\n" << program.Log();
      WaitSettled(*main);
      ASSERT_TRUE(ClickUntil(*main, kSettingsX, kSettingsY,
                             [&] { return WaitForWindow(program.pid(), kSettingW, kSettingH, 2000).has_value(); }))
          << "the Settings dialog did not open\n" << program.Log();
    }
    relay_->Control("talk 4 100");
    ASSERT_TRUE(PollUntil([&] { return ClipOpen(user.record_folder()) && OpenClipBytes(user.record_folder()) > 44 + 1600; },
                          kAnswerMs))
        << "the burst never reached a clip\n" << program.Log();
    if (c.settings_open) {
      auto settings = WaitForWindow(program.pid(), kSettingW, kSettingH, 1000);
      ASSERT_TRUE(settings) << "the Settings dialog went before the signal";
      EXPECT_TRUE(ScreenShot(*settings, std::string(MAIN_ROAD_OUT) + "/life-settings-open-mid-burst.png"));
    }
    // The closing notice may be on the screen for only a few milliseconds
    // on a fast machine: its mapping is taken from the X server's events.
    std::optional<MapWatch> windows;
    if (c.windowed) {
      windows.emplace();
      ASSERT_TRUE(windows->ok());
    }
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(program.pid(), c.signo), 0);
    if (c.windowed) {
      // A close asked by a signal shows the closing notice, as the close
      // box does.
      EXPECT_TRUE(windows->WaitFor(
          [&](const std::vector<MapWatch::Change>& changes) {
            for (const MapWatch::Change& m : changes)
              if (m.shown && m.pid == program.pid() && m.w == kNoticeW && m.h == kNoticeH) return true;
            return false;
          },
          10000))
          << "no closing notice";
    }
    int status = 0;
    ASSERT_TRUE(program.WaitExit(kCloseMs, &status)) << "still running after the signal\n" << program.Log();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    std::printf("%s: closed %lld ms after the signal\n", c.name, static_cast<long long>(took.count()));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << program.Log();
    const std::vector<ClipRow> rows = ClipRows(user.database());
    ASSERT_EQ(rows.size(), 1u) << program.Log();
    const WavFacts wav = ReadWav(rows[0].path);
    EXPECT_TRUE(wav.consistent) << rows[0].path;
    EXPECT_GE(wav.data_ms, 100);
    EXPECT_EQ(wav.file_size, rows[0].file_size);
    EXPECT_TRUE(LeftOvers(user.record_folder()).empty());
    // The talker's burst ends before the next case joins.
    ASSERT_TRUE(PollUntil([&] { return relay_->Control("holder 100") == "holder -"; }, kAnswerMs));
  }
}

// What the program is doing when it is told to close.
enum class Moment {
  kBurstJustEnded,  // a received burst just ended: its clip filed, the floor sound playing
  kClipPlaying,     // the CLIPS tab's play-all plays the burst's clip
  kOwnTalk,         // the user holds the tile's TALK button: the program talks
  kReconnecting,    // the relay dropped the channel: the slot reconnects
  kLoggingIn,       // CONNECT pressed on the login dialog, the log-in under way
};

// How it is told.
enum class CloseBy { kSigterm, kSigint, kCloseBox, kLogOutThenCloseBox };

struct CloseCase {
  const char* name;
  Moment moment;
  CloseBy by;
  bool windowed;
};

constexpr int kArrowX = 223, kArrowY = 131;                  // the first tile's PTT-window arrow
constexpr int kPttW = 350, kPttH = 540;                      // the PTT window
constexpr int kClipsTabX = 59, kTabY = 256;                  // its CLIPS tab
constexpr int kPlayAllX = 320, kPlayAllY = 292;              // the CLIPS tab's play-all
constexpr int kTalkX = 100, kTalkY = 292;                    // the first tile's TALK button
constexpr int kLogoutX = 870, kLogoutY = 67;                 // the main window's LOG OUT
constexpr int kCloseBoxFromRight = 24, kCloseBoxY = 17;      // the main window's close box
constexpr int kLoginCloseX = 272, kLoginCloseY = 21;         // the login dialog's close box
constexpr int kConnectX = 208, kConnectY = 341;              // the login dialog's CONNECT

// Whichever way the program is closed and whatever it is doing then, it
// ends by itself with status 0 and no thread of its own left running when
// main returns (ProgramProcess::WaitExit fails the test on the program's
// "at exit" line). Each case closes at the moment named, as soon as the
// program is seen to be there.
TEST_F(ProgramLife, EveryCloseEndsEveryThreadWhateverTheProgramIsDoing) {
  const CloseCase cases[] = {
      {"burst-just-ended-sigterm-offscreen", Moment::kBurstJustEnded, CloseBy::kSigterm, false},
      {"burst-just-ended-sigint", Moment::kBurstJustEnded, CloseBy::kSigint, true},
      {"burst-just-ended-close-box", Moment::kBurstJustEnded, CloseBy::kCloseBox, true},
      {"burst-just-ended-log-out-then-close", Moment::kBurstJustEnded, CloseBy::kLogOutThenCloseBox, true},
      {"clip-playing-sigterm", Moment::kClipPlaying, CloseBy::kSigterm, true},
      {"own-talk-sigint", Moment::kOwnTalk, CloseBy::kSigint, true},
      {"reconnecting-sigterm-offscreen", Moment::kReconnecting, CloseBy::kSigterm, false},
      {"logging-in-sigterm", Moment::kLoggingIn, CloseBy::kSigterm, true},
  };
  const std::string played = "SELECT _id FROM ptt WHERE isPlay <> 0";
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.windowed && !HasDisplay()) {
      std::printf("[ skipped  ] %s: no display or xdotool\n", c.name);
      continue;
    }
    const bool logs_in = c.moment != Moment::kLoggingIn;
    const UserFolders user = User(c.name, logs_in);
    std::vector<std::string> env{"CORVALA_CLOSE_AFTER=3600"};
    if (!c.windowed) env.push_back("ZARN_DISPLAY=offscreen");
    ProgramProcess program(CORVALA_PROGRAM, user, env);
    ASSERT_GT(program.pid(), 0);
    std::optional<XWindow> main;
    if (logs_in) {
      ASSERT_TRUE(PollUntil([&] { return RelayHasMember(*relay_, "100", "demo"); }, kAnswerMs))
          << "never joined; " << ShownWindows(program, c.name) << "\n" << program.Log();
      if (c.windowed) {
        main = WaitForWindow(program.pid(), kMainW, kMainH);
        ASSERT_TRUE(main) << "no main window\n" << program.Log();
        WaitSettled(*main);
      }
    }
    switch (c.moment) {
      case Moment::kBurstJustEnded:
      case Moment::kClipPlaying:
        relay_->Control(std::string("talk ") + (c.moment == Moment::kClipPlaying ? "3" : "1") + " 100");
        ASSERT_TRUE(PollUntil([&] { return ClipRows(user.database()).size() == 1; }, kAnswerMs))
            << "the burst was never filed\n" << program.Log();
        if (c.moment == Moment::kClipPlaying) {
          ASSERT_TRUE(ClickUntil(*main, kArrowX, kArrowY,
                                 [&] { return WaitForWindow(program.pid(), kPttW, kPttH, 2000).has_value(); }))
              << "no PTT window\n" << program.Log();
          auto ptt = WaitForWindow(program.pid(), kPttW, kPttH);
          ASSERT_TRUE(ptt);
          WaitSettled(*ptt);
          Click(*ptt, kClipsTabX, kTabY);
          WaitSettled(*ptt);
          Click(*ptt, kPlayAllX, kPlayAllY);
          ASSERT_TRUE(PollUntil([&] { return CountRows(user.database(), played) == 1; }, kAnswerMs))
              << "the clip never started\n" << program.Log();
        }
        break;
      case Moment::kOwnTalk:
        // Held from a shell of its own, so that the close comes while the
        // button is down; let go after the program has ended.
        Shell("(xdotool mousemove " + std::to_string(main->x + kTalkX) + " " + std::to_string(main->y + kTalkY) +
              " mousedown 1 sleep 6 mouseup 1) >/dev/null 2>&1 &");
        ASSERT_TRUE(PollUntil([&] { return relay_->Control("holder 100") == "holder demo"; }, kAnswerMs))
            << "the TALK button never took the floor\n" << program.Log();
        break;
      case Moment::kReconnecting:
        ASSERT_EQ(relay_->Control("drop 100").rfind("ok drop", 0), 0u);
        ASSERT_TRUE(PollUntil([&] { return !RelayHasMember(*relay_, "100", "demo"); }, kAnswerMs));
        break;
      case Moment::kLoggingIn: {
        auto login = WaitForWindow(program.pid(), kLoginW, kLoginH);
        ASSERT_TRUE(login) << "no login dialog\n" << program.Log();
        WaitSettled(*login);
        Click(*login, kConnectX, kConnectY);
        break;
      }
    }
    switch (c.by) {
      case CloseBy::kSigterm: ASSERT_EQ(::kill(program.pid(), SIGTERM), 0); break;
      case CloseBy::kSigint: ASSERT_EQ(::kill(program.pid(), SIGINT), 0); break;
      case CloseBy::kCloseBox: Click(*main, main->w - kCloseBoxFromRight, kCloseBoxY); break;
      case CloseBy::kLogOutThenCloseBox: {
        Click(*main, kLogoutX, kLogoutY);
        auto login = WaitForWindow(program.pid(), kLoginW, kLoginH);
        ASSERT_TRUE(login) << "no login dialog after LOG OUT\n" << program.Log();
        WaitSettled(*login);
        Click(*login, kLoginCloseX, kLoginCloseY);
        break;
      }
    }
    int status = 0;
    ASSERT_TRUE(program.WaitExit(kCloseMs, &status)) << "still running after the close\n" << program.Log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << program.Log();
    if (c.moment == Moment::kOwnTalk) Shell("xdotool mouseup 1");
    // The next case starts with the floor free.
    ASSERT_TRUE(PollUntil([&] { return relay_->Control("holder 100") == "holder -"; }, kAnswerMs));
  }
}

// With Debug Mode on, the old-clip clean-up's lines (the old day folder it
// deleted, the pass's sum) go to the trace log; standard error has none.
TEST_F(ProgramLife, WithDebugOnTheCleanUpWritesToTheTraceLogOnly) {
  namespace fs = std::filesystem;
  const UserFolders user = User("debug-cleanup", true);
  // [Config] is the file's last section: its keys go on.
  std::ofstream(user.config() + "/Corvala/Corvala.ini", std::ios::app) << "debug=1\n";
  const std::string old_day = user.record_folder() + "/20250101";
  fs::create_directories(old_day);
  std::ofstream(old_day + "/old.wav") << "RIFF";
  const std::string trace_file = user.state() + "/Corvala/Corvala.log";
  ProgramProcess program(CORVALA_PROGRAM, user, {"CORVALA_CLOSE_AFTER=3600", "ZARN_DISPLAY=offscreen"});
  ASSERT_GT(program.pid(), 0);
  ASSERT_TRUE(PollUntil([&] { return ReadFile(trace_file).find("old day folders deleted") != std::string::npos; },
                        kAnswerMs))
      << "no clean-up line in the trace log\n" << program.Log();
  ::kill(program.pid(), SIGTERM);
  int status = 0;
  ASSERT_TRUE(program.WaitExit(kCloseMs, &status)) << program.Log();
  const std::string trace = ReadFile(trace_file);
  EXPECT_FALSE(fs::exists(old_day));
  EXPECT_NE(trace.find("clean-up: deleted " + old_day), std::string::npos) << trace;
  EXPECT_NE(trace.find("clean-up: 1 old day folders deleted (1 clips), 0 kept"), std::string::npos) << trace;
  EXPECT_EQ(program.Log().find("clean-up"), std::string::npos) << program.Log();
}

// Start after start on the X display, each shows the login dialog (and
// ends on SIGTERM while its modal loop runs).
TEST_F(ProgramLife, WindowedStartsEachShowTheLogin) {
  if (!HasDisplay()) GTEST_SKIP() << "no display or xdotool";
  constexpr int kStarts = 5;
  for (int i = 0; i < kStarts; ++i) {
    SCOPED_TRACE("start " + std::to_string(i));
    const UserFolders user = User("start" + std::to_string(i), false);
    ProgramProcess program(CORVALA_PROGRAM, user);
    ASSERT_GT(program.pid(), 0);
    auto login = WaitForWindow(program.pid(), kLoginW, kLoginH);
    ASSERT_TRUE(login) << "no login dialog\n" << program.Log();
    if (i == kStarts - 1) {
      WaitSettled(*login);
      EXPECT_TRUE(ScreenShot(*login, std::string(MAIN_ROAD_OUT) + "/life-login.png"));
    }
    ::kill(program.pid(), SIGTERM);
    int status = 0;
    ASSERT_TRUE(program.WaitExit(kCloseMs, &status)) << program.Log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// A display that cannot be reached: the program says so on standard error
// and ends with a failure, windowed as it was asked to be (not off-screen).
TEST_F(ProgramLife, AStartWithoutItsDisplaySaysWhyAndFails) {
  const UserFolders user = User("nodisplay", false);
  ProgramProcess program(CORVALA_PROGRAM, user,
                         {"DISPLAY=" + work_->path() + "/no-such-display:0", "WAYLAND_DISPLAY="});
  ASSERT_GT(program.pid(), 0);
  int status = 0;
  ASSERT_TRUE(program.WaitExit(kCloseMs, &status)) << "waits on a dialog nobody sees\n" << program.Log();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  EXPECT_NE(program.Log().find("cannot show its windows"), std::string::npos) << program.Log();
}

// A library's worker thread (detached, unnamed, never ended by its library)
// still runs when the program exits: it is not the program's to join, and
// the exit names no thread left behind. Pango's font matching threads do
// this now and then on a start that ends at once.
TEST_F(ProgramLife, ALibrarysWorkerStillRunningAtTheExitIsNotReportedAsLeftBehind) {
  const UserFolders user = User("libraryworker", false);
  const std::string mark = work_->path() + "/lingering-worker";
  ProgramProcess program(CORVALA_PROGRAM, user,
                         {"DISPLAY=" + work_->path() + "/no-such-display:0", "WAYLAND_DISPLAY=",
                          std::string("LD_PRELOAD=") + LINGERING_WORKER, "LINGERING_WORKER_MARK=" + mark});
  ASSERT_GT(program.pid(), 0);
  int status = 0;
  // WaitExit fails the test when the program's log names threads left.
  ASSERT_TRUE(program.WaitExit(kCloseMs, &status)) << program.Log();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  EXPECT_NE(program.Log().find("cannot show its windows"), std::string::npos) << program.Log();
  EXPECT_FALSE(ReadFile(mark).empty()) << "the library's worker never ran";
}

}  // namespace
}  // namespace corvala::main_road
