// What the end-to-end tests of the real program share: both stand-ins
// started for the test (the relay's scripted talker talks only when told),
// a user's folders, the relay's view of members and the floor, and the
// road from the login dialog to the board with chosen channels connected.
// Skipped without a display, xdotool or ffmpeg.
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

class MainRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    for (const char* tool : {"xdotool", "ffmpeg"})
      if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "no " << tool;
    // The talker talks only when told to ("talk"), never by its schedule.
    relay_ = StartTalkerRelay(MAIN_ROAD_RELAY, 600);
    ASSERT_GT(relay_->port(), 0);
    discovery_ = StartDiscovery(MAIN_ROAD_DISCOVERY, 600, relay_->port(), {"--other-account", "field:field5678"});
    ASSERT_GT(discovery_->port(), 0);
    work_ = std::make_unique<TempFolder>(std::string(MAIN_ROAD_OUT) + "/work");
    ASSERT_FALSE(work_->path().empty());
  }

  UserFolders User(const std::string& name, const std::string& password) {
    UserFolders user{work_->path() + "/" + name};
    EXPECT_TRUE(user.Write(name, password, "127.0.0.1:" + std::to_string(discovery_->port()), discovery_->ca_file()));
    return user;
  }

  // Whether a member is in a channel at the relay.
  bool Member(const std::string& channel, const std::string& user) { return RelayHasMember(*relay_, channel, user); }
  std::string Holder(const std::string& channel) { return relay_->Control("holder " + channel); }
  // A count from the relay's report line ("report lock=1 unlock=1 ...").
  int Reported(const std::string& channel, const std::string& what) {
    const std::string line = relay_->Control("report " + channel);
    const std::size_t at = line.find(" " + what + "=");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + what.size() + 2);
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

  std::unique_ptr<peers::RelayStandInProcess> relay_;
  std::unique_ptr<peers::DiscoveryStandInProcess> discovery_;
  std::unique_ptr<TempFolder> work_;
};

}  // namespace corvala::main_road
