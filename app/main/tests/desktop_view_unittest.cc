// The program as the desktop sees it, through the real program on an X
// display with both stand-ins, driven by xdotool: every top-level window
// carries its text as its title (WM_NAME and _NET_WM_NAME, what a task bar
// or a window list shows), and the main window's place is saved where the
// window stood whatever closed the program (SIGTERM, SIGINT, the close
// box), so that the next start puts it back there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/main/tests/main_road_fixture.h"

namespace corvala::main_road {
namespace {

// Offsets (window coordinates) of what the tests press.
constexpr int kServerX = 74, kServerY = 341;         // the login dialog's SERVER
constexpr int kDialogCloseX = 272, kDialogCloseY = 21;  // the login and address dialogs' close box
constexpr int kAddressW = 300, kAddressH = 180;
constexpr int kAuthCancelX = 215, kAuthCancelY = 166;  // the channel password dialog's cancel
constexpr int kSettingsX = 604, kSettingsY = 67;
constexpr int kSettingW = 700, kSettingH = 340;
constexpr int kSettingCloseX = 676, kSettingCloseY = 21;
constexpr int kCaptionX = 420, kCaptionY = 20;  // a bare place on the main window's caption
// The close runs the board's slots down: seconds on a busy machine.
constexpr int kCloseMs = 30000;

class DesktopView : public MainRoad {};

// Waits until the window's title reads `wanted` in both properties; false
// with what it read last (in `last`) otherwise.
bool TitleBecomes(const XWindow& window, const std::string& wanted, WindowTitles* last) {
  return PollUntil(
      [&] {
        *last = TitlesOf(window);
        return last->readable && last->wm_name == wanted && last->net_wm_name == wanted;
      },
      5000);
}

// The [Config] keys of the user's ini file.
std::map<std::string, std::string> ConfigKeys(const UserFolders& user) {
  std::ifstream in(user.config() + "/Corvala/Corvala.ini");
  std::map<std::string, std::string> keys;
  std::string line;
  bool in_config = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      in_config = line == "[Config]";
      continue;
    }
    const std::size_t eq = line.find('=');
    if (in_config && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

std::string Place(int x, int y, int w, int h) {
  return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h);
}

std::string SavedPlace(const UserFolders& user) {
  auto keys = ConfigKeys(user);
  return keys["x"] + "," + keys["y"] + "," + keys["cx"] + "," + keys["cy"];
}

// Every top-level window of a run, from the login through the board, its
// dialogs and the PTT window to the login again after LOG OUT and the
// closing notice, has its title on the desktop as soon as it shows.
TEST_F(DesktopView, EveryWindowShowsItsTitle) {
  const UserFolders user = User("demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  std::vector<std::string> table;
  auto expect_title = [&](const char* what, const std::optional<XWindow>& window, const std::string& wanted) {
    ASSERT_TRUE(window) << "no " << what << "\n" << program.Log();
    WindowTitles got;
    EXPECT_TRUE(TitleBecomes(*window, wanted, &got))
        << what << ": WM_NAME \"" << got.wm_name << "\", _NET_WM_NAME \"" << got.net_wm_name << "\"";
    table.push_back(std::string(what) + " (" + std::to_string(window->w) + "x" + std::to_string(window->h) +
                    "): \"" + got.net_wm_name + "\"");
  };

  auto login = WaitForWindow(program.pid(), kLoginW, kLoginH);
  expect_title("login dialog", login, "Corvala");
  WaitSettled(*login);
  Click(*login, kServerX, kServerY);
  auto address = WaitForWindow(program.pid(), kAddressW, kAddressH);
  expect_title("address dialog", address, "Corvala");
  WaitSettled(*address);
  Click(*address, kDialogCloseX, kDialogCloseY);
  ASSERT_TRUE(WaitWindowGone(program.pid(), kAddressW, kAddressH)) << "the address dialog stayed";

  // The channel list; 100 and the password channel 200 ticked.
  auto list = OpenChannelList(program);
  expect_title("channel list", list, "Corvala");
  TickAndAccept(*list, {0, 1});
  auto password = WaitForWindow(program.pid(), kNoticeW, kNoticeH);
  expect_title("channel password dialog", password, "Corvala");
  WaitSettled(*password);
  Click(*password, kAuthCancelX, kAuthCancelY);
  EXPECT_TRUE(PollUntil([&] { return Member("100", "demo"); }, kAnswerMs)) << "100 never joined";

  auto main = WaitForWindow(program.pid(), kMainW, kMainH);
  expect_title("main window", main, "Corvala");
  WaitSettled(*main);
  Click(*main, kSettingsX, kSettingsY);
  auto settings = WaitForWindow(program.pid(), kSettingW, kSettingH);
  expect_title("settings dialog", settings, "Settings");
  WaitSettled(*settings);
  Click(*settings, kSettingCloseX, kSettingCloseY);
  ASSERT_TRUE(WaitWindowGone(program.pid(), kSettingW, kSettingH)) << "Settings did not close";

  // The PTT window's text names its channel once it shows.
  auto ptt = OpenPttWindow(program, *main);
  expect_title("PTT window", ptt, "Halvex(Dispatch)");

  // LOG OUT: the login again; its close box ends the program, showing the
  // closing notice on the way. The notice may be on the screen for only a
  // few milliseconds: its title is read by the watch as the X server tells
  // that it was mapped.
  Click(*main, kLogoutX, kLogoutY);
  auto relogin = WaitForWindow(program.pid(), kLoginW, kLoginH);
  expect_title("login dialog after LOG OUT", relogin, "Corvala");
  WaitSettled(*relogin);
  MapWatch watch;
  ASSERT_TRUE(watch.ok());
  Click(*relogin, kDialogCloseX, kDialogCloseY);
  MapWatch::Change notice;
  EXPECT_TRUE(watch.WaitFor(
      [&](const std::vector<MapWatch::Change>& changes) {
        for (const MapWatch::Change& c : changes)
          if (c.shown && c.pid == program.pid() && c.w == kNoticeW && c.h == kNoticeH) {
            notice = c;
            return true;
          }
        return false;
      },
      kExitMs))
      << "the closing notice never showed";
  EXPECT_EQ(notice.wm_name, "Corvala");
  EXPECT_EQ(notice.net_wm_name, "Corvala");
  table.push_back("closing notice (310x200): \"" + notice.net_wm_name + "\"");
  int status = -1;
  EXPECT_TRUE(program.WaitExit(kCloseMs, &status)) << "the program did not end\n" << program.Log();
  for (const std::string& row : table) std::printf("title: %s\n", row.c_str());
}

// Start after start, the main window is moved by a drag on its caption and
// the program closed, each time another way: what the ini file keeps is the
// place the window stood, and the next start opens it there.
TEST_F(DesktopView, EveryCloseSavesWhereTheMainWindowStood) {
  const UserFolders user = User("demo", "demo1234");
  struct Close {
    const char* name;
    int signo;  // 0: the close box
    int to_x, to_y;  // where the drag puts the window
  } closes[] = {
      {"SIGTERM", SIGTERM, 60, 80},
      {"SIGINT", SIGINT, 200, 150},
      {"close box", 0, 120, 300},
  };
  std::string expected_place;  // saved by the run before
  for (std::size_t run = 0; run <= std::size(closes); ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ProgramProcess program(CORVALA_PROGRAM, user);
    ASSERT_GT(program.pid(), 0);
    // CONNECT is pressed again when a log-in did not answer in time, as a
    // user would on a busy machine; an automatic log-in would wait.
    const XWindow main = LogIn(program, "demo", {0}, {"100"});
    ASSERT_FALSE(main.id.empty()) << program.Log();
    if (!expected_place.empty()) {
      EXPECT_EQ(Place(main.x, main.y, main.w, main.h), expected_place) << "not opened where it was saved";
    }
    WaitSettled(main);
    if (run == std::size(closes)) {
      ::kill(program.pid(), SIGTERM);
      EXPECT_TRUE(program.WaitExit(kCloseMs, nullptr)) << program.Log();
      break;
    }
    const Close& c = closes[run];
    SCOPED_TRACE(c.name);
    Drag(main, kCaptionX, kCaptionY, c.to_x - main.x, c.to_y - main.y);
    std::optional<XWindow> moved;
    ASSERT_TRUE(PollUntil(
        [&] {
          moved = Refreshed(program.pid(), main);
          return moved && moved->x == c.to_x && moved->y == c.to_y;
        },
        5000))
        << "the drag did not move the window to " << c.to_x << "," << c.to_y;
    const std::string before = SavedPlace(user);
    if (c.signo != 0) {
      ASSERT_EQ(::kill(program.pid(), c.signo), 0);
    } else {
      WaitSettled(*moved);
      Click(*moved, moved->w - kCloseBoxFromRight, kCloseBoxY);
    }
    int status = -1;
    ASSERT_TRUE(program.WaitExit(kCloseMs, &status)) << "still running after the close\n" << program.Log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << program.Log();
    expected_place = Place(moved->x, moved->y, moved->w, moved->h);
    const std::string saved = SavedPlace(user);
    std::printf("place: %s: stood at %s; [Config] x,y,cx,cy %s before the close, %s after\n", c.name,
                expected_place.c_str(), before.c_str(), saved.c_str());
    EXPECT_EQ(saved, expected_place);
  }
}

}  // namespace
}  // namespace corvala::main_road
