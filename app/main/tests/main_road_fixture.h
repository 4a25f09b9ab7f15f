// What the end-to-end tests of the real program share: both stand-ins
// started for the test (the relay's scripted talker talks only when told),
// a work folder for the users' folders, the relay's view of members and
// the floor (ProgramTest, the base of every such test), and the road from
// the login dialog to the board with chosen channels connected (MainRoad).
// Tests on the X display are skipped without a display, xdotool or ffmpeg.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/tests/program_run.h"
#include "app/main/tests/stand_ins.h"

namespace corvala::main_road {

// Window sizes, by which the program's windows are told apart.
constexpr int kLoginW = 300, kLoginH = 460;
constexpr int kListW = 472, kListH = 305;
constexpr int kMainW = 953, kMainH = 404;
constexpr int kPttW = 350, kPttH = 540;
constexpr int kNoticeW = 310, kNoticeH = 200;

// Offsets in the main window and the PTT window.
constexpr int kTileX = 215, kTileY = 195;     // the first tile's face
constexpr int kArrowX = 223, kArrowY = 131;   // its PTT-window arrow
constexpr int kLogoutX = 870, kLogoutY = 67;
constexpr int kCloseBoxFromRight = 24, kCloseBoxY = 17;
constexpr int kClipsTabX = 59, kChatTabX = 176, kTabY = 256;
constexpr int kChatEditX = 136, kChatSendX = 304, kChatY = 493;

// Bounds of waits on another process; met at once on an idle machine.
constexpr int kAnswerMs = 20000;
constexpr int kExitMs = 20000;

inline std::vector<XWindow> VisibleOfSize(const ProgramProcess& program, int w, int h) {
  std::vector<XWindow> found;
  for (const XWindow& x : VisibleWindows(program.pid()))
    if (x.w == w && x.h == h) found.push_back(x);
  return found;
}

// The login dialog's CONNECT button, blue, is on the screen.
inline bool ConnectShown(const XWindow& login) {
  const std::uint32_t p = ScreenPixel(login, 240, 341);
  return (p & 0xFF) > 150 && ((p >> 16) & 0xFF) < 120;
}

inline std::string ShotPath(const std::string& name) { return std::string(MAIN_ROAD_OUT) + "/" + name + ".png"; }

// What a test of the real program starts before the program: both
// stand-ins, for `seconds`, with more arguments each, and a fresh work
// folder under `work` for the users' folders.
struct StandIns {
  const char* relay;      // the relay stand-in's script
  const char* discovery;  // the discovery stand-in's script
  std::string work;
  int seconds = 600;
  std::vector<std::string> relay_args = {};
  std::vector<std::string> discovery_args = {};
  // The program on the X display, driven with xdotool and seen with
  // ffmpeg: the test is skipped without them.
  bool on_display = true;
};

class ProgramTest : public ::testing::Test {
 protected:
  // Starts what `setup` names; SetUp returns at once when this skipped the
  // test or failed (Started() is false).
  void StartStandIns(const StandIns& setup) {
    if (setup.on_display) {
      const char* display = std::getenv("DISPLAY");
      if (!display || !*display) GTEST_SKIP() << "no display";
      for (const char* tool : {"xdotool", "ffmpeg"})
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0)
          GTEST_SKIP() << "no " << tool;
    }
    // The talker talks only when told to ("talk"), never by its schedule.
    relay_ = StartTalkerRelay(setup.relay, setup.seconds, setup.relay_args);
    ASSERT_GT(relay_->port(), 0);
    discovery_ = StartDiscovery(setup.discovery, setup.seconds, relay_->port(), setup.discovery_args);
    ASSERT_GT(discovery_->port(), 0);
    work_ = std::make_unique<TempFolder>(setup.work);
    ASSERT_FALSE(work_->path().empty());
  }
  static bool Started() { return !IsSkipped() && !HasFatalFailure(); }

  // The discovery stand-in's address, as the settings name it.
  std::string Address() const { return "127.0.0.1:" + std::to_string(discovery_->port()); }

  // A user's folders (`folder` under the work folder) whose settings log in
  // as login / password to the discovery stand-in, trusting its test CA,
  // or only the system's trust store when trust_test_ca is false.
  UserFolders User(const std::string& folder, const std::string& login, const std::string& password,
                   bool auto_login = false, bool trust_test_ca = true) {
    UserFolders user{work_->path() + "/" + folder};
    EXPECT_TRUE(user.Write(login, password, Address(), trust_test_ca ? discovery_->ca_file() : "", auto_login));
    return user;
  }

  // Whether a member is in a channel at the relay.
  bool Member(const std::string& channel, const std::string& user) { return RelayHasMember(*relay_, channel, user); }
  // Kills the program (SIGKILL) and waits for it to end and for the relay
  // to see its connection closed: until then the relay still lists the
  // dead run as a member, and a join check would pass for the next run
  // before it has joined.
  void KillProgram(std::unique_ptr<ProgramProcess>& program, int timeout_ms, const std::string& channel = "100",
                   const std::string& user = "demo") {
    ::kill(program->pid(), SIGKILL);
    EXPECT_TRUE(program->WaitExit(timeout_ms, nullptr));
    program.reset();
    EXPECT_TRUE(PollUntil([&] { return !Member(channel, user); }, timeout_ms)) << "the relay kept the killed run";
  }
  std::string Holder(const std::string& channel) { return relay_->Control("holder " + channel); }
  bool FloorFree(const std::string& channel) { return Holder(channel) == "holder -"; }
  // A count from the relay's report line ("report lock=1 unlock=1 ...").
  int Reported(const std::string& channel, const std::string& what) {
    const std::string line = relay_->Control("report " + channel);
    const std::size_t at = line.find(" " + what + "=");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + what.size() + 2);
  }

  std::unique_ptr<peers::RelayStandInProcess> relay_;
  std::unique_ptr<peers::DiscoveryStandInProcess> discovery_;
  std::unique_ptr<TempFolder> work_;
};

// Two accounts (demo / demo1234 and field / field5678), each user's folder
// named after its login.
class MainRoad : public ProgramTest {
 protected:
  void SetUp() override {
    StartStandIns({MAIN_ROAD_RELAY, MAIN_ROAD_DISCOVERY, std::string(MAIN_ROAD_OUT) + "/work", 600, {},
                   {"--other-account", "field:field5678"}});
  }

  UserFolders User(const std::string& name, const std::string& password) {
    return ProgramTest::User(name, name, password);
  }

  // From the login dialog to the channel list pop-up (CONNECT pressed).
  std::optional<XWindow> OpenChannelList(ProgramProcess& program, const std::string& shots = "") {
    auto login = WaitForWindow(program.pid(), kLoginW, kLoginH);
    EXPECT_TRUE(login) << "no login dialog\n" << program.Log();
    if (!login) return std::nullopt;
    if (!shots.empty()) {
      EXPECT_TRUE(ScreenShot(*login, ShotPath(shots + "-login")));
    }
    // CONNECT; a click that came before the dialog took input is repeated
    // (the button is off while a log-in runs). The wait for the list below
    // decides: on a busy machine the log-in may outlast the clicks' tries.
    ClickUntil(*login, 208, 341, [&] { return !VisibleOfSize(program, kListW, kListH).empty(); });
    auto list = WaitForWindow(program.pid(), kListW, kListH);
    EXPECT_TRUE(list) << "no channel list after CONNECT\n" << program.Log();
    if (list) WaitSettled(*list);
    return list;
  }

  // Ticks rows of the channel list pop-up (0: the first) and presses OK.
  void TickAndAccept(const XWindow& list, const std::vector<int>& rows, const std::string& shots = "") {
    // Two clicks closer than SDL's double-click radius would count as one
    // double click: a click on the list's title goes between the rows.
    for (int row : rows) {
      Click(list, 28, 110 + 25 * row);
      Click(list, 236, 20);
    }
    if (!shots.empty()) {
      EXPECT_TRUE(ScreenShot(list, ShotPath(shots + "-channel-list")));
    }
    Click(list, 234, 266);  // OK
  }

  // From the login dialog to the board with the ticked rows' channels
  // connected. rows: the rows of the channel list to tick (0: the first).
  XWindow LogIn(ProgramProcess& program, const std::string& user, const std::vector<int>& rows,
                const std::vector<std::string>& channels, const std::string& shots = "") {
    auto list = OpenChannelList(program, shots);
    if (!list) return {};
    TickAndAccept(*list, rows, shots);
    for (const std::string& channel : channels)
      EXPECT_TRUE(PollUntil([&] { return Member(channel, user); }, kAnswerMs)) << user << " never joined " << channel;
    auto main = WaitForWindow(program.pid(), kMainW, kMainH);
    EXPECT_TRUE(main) << "no main window";
    return main ? *main : XWindow{};
  }

  // Opens the first tile's PTT window with its arrow and, when `settle`,
  // waits until its picture holds still; none when it did not come. The
  // arrow is clicked once the board holds still, as a user clicks what the
  // screen shows: right after the log-in the channel list may still be
  // going and the tiles being laid out.
  std::optional<XWindow> OpenPttWindow(const ProgramProcess& program, const XWindow& main, bool settle = true) {
    WaitSettled(main);
    Click(main, kArrowX, kArrowY);
    auto ptt = WaitForWindow(program.pid(), kPttW, kPttH);
    EXPECT_TRUE(ptt) << "no PTT window";
    if (ptt && settle) WaitSettled(*ptt);
    return ptt;
  }
};

}  // namespace corvala::main_road
