// The keyboard after the program's dialogs close, and where its windows
// open, through the real program on an X display with both stand-ins,
// driven as a user drives it: plain clicks and keys from xdotool, the input
// focus never set from outside. Without a window manager nobody but the
// program moves the X input focus. The floor is read at the relay
// stand-in; the windows' places from the X server.
// Skipped without a display, xdotool or ffmpeg.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/main/tests/main_road_fixture.h"

namespace corvala::main_road {
namespace {

constexpr int kConnectX = 208, kConnectY = 341;        // the login dialog's CONNECT
constexpr int kServerX = 74, kServerY = 341;           // its SERVER
constexpr int kPasswordEndX = 230, kPasswordY = 156;   // its password field, right of the masks
constexpr int kNinthMaskL = 84, kNinthMaskT = 149, kNinthMaskR = 96, kNinthMaskB = 163;
constexpr int kAddressW = 300, kAddressH = 180;        // the SERVER dialog
constexpr int kDialogCloseX = 272, kDialogCloseY = 21;  // its close box
constexpr int kListOkX = 234, kListOkY = 266;
constexpr int kSettingW = 700, kSettingH = 340;
constexpr int kSettingsX = 604, kSettingsY = 67;       // the main window's settings button
constexpr int kSettingCloseX = 676, kSettingCloseY = 21;
constexpr int kScreenW = 1280, kScreenH = 1024;        // Xvfb's screen in the tests

bool WhollyOnScreen(const XWindow& w) { return w.x >= 0 && w.y >= 0 && w.x + w.w <= kScreenW && w.y + w.h <= kScreenH; }

std::string Where(const XWindow& w) {
  return std::to_string(w.x) + "," + std::to_string(w.y) + " " + std::to_string(w.w) + "x" + std::to_string(w.h);
}

class DesktopFocus : public MainRoad {
 protected:
  void SetUp() override {
    MainRoad::SetUp();
    if (!Started()) return;
    if (Shell("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos)
      GTEST_SKIP() << "a window manager runs on this display";
  }

  // Login to the channel list with plain clicks: CONNECT is clicked once
  // the dialog's face holds still (it takes input then).
  std::optional<XWindow> PlainOpenChannelList(ProgramProcess& program, XWindow* login_out = nullptr) {
    auto login = WaitForWindow(program.pid(), kLoginW, kLoginH);
    EXPECT_TRUE(login) << "no login dialog\n" << program.Log();
    if (!login) return std::nullopt;
    if (login_out) *login_out = *login;
    WaitSettled(*login);
    PlainClick(*login, kConnectX, kConnectY);
    auto list = WaitForWindow(program.pid(), kListW, kListH);
    EXPECT_TRUE(list) << "no channel list after CONNECT\n" << program.Log();
    if (list) WaitSettled(*list);
    return list;
  }

  // The first row ticked and OK, with plain clicks; the board once channel
  // 100 joined.
  XWindow PlainLogIn(ProgramProcess& program) {
    auto list = PlainOpenChannelList(program);
    if (!list) return {};
    PlainClick(*list, 28, 110);
    PlainClick(*list, kListOkX, kListOkY);
    EXPECT_TRUE(PollUntil([&] { return Member("100", "demo"); }, kAnswerMs)) << "never joined 100";
    auto main = WaitForWindow(program.pid(), kMainW, kMainH);
    EXPECT_TRUE(main) << "no main window";
    return main ? *main : XWindow{};
  }
};

// Settings closed by its close box: the main window has the keyboard again
// and the talk key (space) takes channel 100's floor.
TEST_F(DesktopFocus, TheTalkKeyTakesTheFloorAfterSettingsClosedByItsCloseBox) {
  const UserFolders user = User("demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  XWindow main = PlainLogIn(program);
  ASSERT_FALSE(main.id.empty());
  WaitSettled(main);
  PlainClick(main, kTileX, kTileY);  // channel 100's tile selected
  PlainClick(main, kSettingsX, kSettingsY);
  auto settings = WaitForWindow(program.pid(), kSettingW, kSettingH);
  ASSERT_TRUE(settings) << "no settings dialog";
  WaitSettled(*settings);
  PlainClick(*settings, kSettingCloseX, kSettingCloseY);
  ASSERT_TRUE(WaitWindowGone(program.pid(), kSettingW, kSettingH)) << "Settings stayed";
  EXPECT_TRUE(PollUntil([&] { return FocusHolder() == main.id; }, kAnswerMs))
      << "the keyboard is with " << FocusHolder() << ", the main window is " << main.id;

  KeyDown("space");
  EXPECT_TRUE(PollUntil([&] { return Holder("100") == "holder demo"; }, kAnswerMs)) << "the floor was never taken";
  KeyUp("space");
  EXPECT_TRUE(PollUntil([&] { return FloorFree("100"); }, kAnswerMs)) << "the floor was never given back";
}

// The SERVER dialog closed by its close box: a click in the login's
// password field and a typed letter shows a ninth mask there.
TEST_F(DesktopFocus, ThePasswordCanBeTypedAfterTheServerDialog) {
  const UserFolders user = User("demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  auto login = WaitForWindow(program.pid(), kLoginW, kLoginH);
  ASSERT_TRUE(login) << "no login dialog\n" << program.Log();
  WaitSettled(*login);
  PlainClick(*login, kServerX, kServerY);
  auto address = WaitForWindow(program.pid(), kAddressW, kAddressH);
  ASSERT_TRUE(address) << "no SERVER dialog";
  WaitSettled(*address);
  PlainClick(*address, kDialogCloseX, kDialogCloseY);
  ASSERT_TRUE(WaitWindowGone(program.pid(), kAddressW, kAddressH)) << "the SERVER dialog stayed";
  EXPECT_TRUE(PollUntil([&] { return FocusHolder() == login->id; }, kAnswerMs))
      << "the keyboard is with " << FocusHolder() << ", the login dialog is " << login->id;

  PlainClick(*login, kPasswordEndX, kPasswordY);
  TapKey("x");
  EXPECT_TRUE(
      PollUntil([&] { return ShowsInk(*login, kNinthMaskL, kNinthMaskT, kNinthMaskR, kNinthMaskB); }, kAnswerMs))
      << "the letter did not reach the password field";
  EXPECT_TRUE(ScreenShot(*login, ShotPath("focus-password-after-server-dialog")));
}

// Every kind of window the program opens over another, closed as a user
// closes it: afterwards the X input focus is with the window under it, and
// a key reaches that window (the talk key takes channel 100's floor on the
// board; Escape closes Settings), with no click between.
TEST_F(DesktopFocus, AfterEachDialogClosesTheWindowUnderItHasTheKeyboard) {
  const UserFolders user = User("demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  std::vector<std::string> table;
  auto note = [&](const std::string& what, const XWindow& under, const std::string& under_name, bool key) {
    const std::string holder = FocusHolder();
    EXPECT_EQ(holder, under.id) << what << ": the keyboard is not with the " << under_name;
    EXPECT_TRUE(key) << what << ": no key reached the " << under_name;
    table.push_back(what + " | " + (holder == under.id ? under_name : "X window " + holder) + " | " +
                    (key ? "yes" : "no"));
  };
  auto talks = [&] {
    KeyDown("space");
    const bool taken = PollUntil([&] { return Holder("100") == "holder demo"; }, kAnswerMs);
    KeyUp("space");
    EXPECT_TRUE(PollUntil([&] { return FloorFree("100"); }, kAnswerMs)) << "the floor was never given back";
    return taken;
  };
  auto focus_back_on = [&](const XWindow& w) { return PollUntil([&] { return FocusHolder() == w.id; }, kAnswerMs); };

  // The channel list with 100 and the password channel 200 ticked; the
  // password dialog cancelled.
  auto list = PlainOpenChannelList(program);
  ASSERT_TRUE(list);
  PlainClick(*list, 28, 110);
  PlainClick(*list, 236, 20);  // between the rows: two clicks on rows would pair into a double click
  PlainClick(*list, 28, 135);
  PlainClick(*list, kListOkX, kListOkY);
  auto password = WaitForWindow(program.pid(), kNoticeW, kNoticeH);
  ASSERT_TRUE(password) << "no password dialog";
  WaitSettled(*password);
  PlainClick(*password, 215, 166);  // Cancel
  ASSERT_TRUE(WaitWindowGone(program.pid(), kNoticeW, kNoticeH));
  auto main = WaitForWindow(program.pid(), kMainW, kMainH);
  ASSERT_TRUE(main);
  ASSERT_TRUE(PollUntil([&] { return Member("100", "demo"); }, kAnswerMs));
  WaitSettled(*main);
  focus_back_on(*main);
  const std::string after_password = FocusHolder();
  PlainClick(*main, kTileX, kTileY);  // channel 100's tile selected for the talk key
  const bool talked = talks();
  EXPECT_EQ(after_password, main->id) << "the password dialog: the keyboard is not with the main window";
  EXPECT_TRUE(talked) << "the password dialog: no key reached the main window";
  table.push_back("channel list, then the channel password dialog (Cancel) | " +
                  (after_password == main->id ? std::string("main window") : "X window " + after_password) +
                  " | " + (talked ? "yes" : "no") + " (after a click on the tile)");

  // Settings by its close box.
  PlainClick(*main, kSettingsX, kSettingsY);
  auto settings = WaitForWindow(program.pid(), kSettingW, kSettingH);
  ASSERT_TRUE(settings);
  WaitSettled(*settings);
  PlainClick(*settings, kSettingCloseX, kSettingCloseY);
  ASSERT_TRUE(WaitWindowGone(program.pid(), kSettingW, kSettingH));
  focus_back_on(*main);
  note("Settings (close box)", *main, "main window", talks());

  // The folder notice over Settings (a folder that cannot be made), then
  // Browse's folder picker (Escape); Escape then closes Settings.
  PlainClick(*main, kSettingsX, kSettingsY);
  settings = WaitForWindow(program.pid(), kSettingW, kSettingH);
  ASSERT_TRUE(settings);
  WaitSettled(*settings);
  PlainClick(*settings, 193 + 170, 40 + 109);  // the path field
  TapKey("ctrl+a");
  TypeText("/proc/none");
  PlainClick(*settings, 534, 307);  // Save
  auto notice = WaitForWindow(program.pid(), kNoticeW, kNoticeH);
  ASSERT_TRUE(notice) << "no folder notice";
  WaitSettled(*notice);
  PlainClick(*notice, 152, 160);  // OK
  ASSERT_TRUE(WaitWindowGone(program.pid(), kNoticeW, kNoticeH));
  focus_back_on(*settings);
  const std::string after_notice = FocusHolder();
  const std::size_t before_picker = VisibleWindows(program.pid()).size();
  PlainClick(*settings, 193 + 370, 40 + 107);  // Browse
  ASSERT_TRUE(PollUntil([&] { return VisibleWindows(program.pid()).size() > before_picker; }, kAnswerMs))
      << "no folder picker";
  TapKey("Escape");
  ASSERT_TRUE(PollUntil([&] { return VisibleWindows(program.pid()).size() == before_picker; }, kAnswerMs));
  focus_back_on(*settings);
  const std::string after_picker = FocusHolder();
  TapKey("Escape");
  const bool closed = WaitWindowGone(program.pid(), kSettingW, kSettingH, 5000);
  table.push_back(std::string("folder notice in Settings (OK) | ") +
                  (after_notice == settings->id ? "Settings" : "X window " + after_notice) + " | see below");
  EXPECT_EQ(after_notice, settings->id) << "the folder notice: the keyboard is not with Settings";
  EXPECT_EQ(after_picker, settings->id) << "the folder picker: the keyboard is not with Settings";
  table.push_back(std::string("Browse's folder picker (Escape) | ") +
                  (after_picker == settings->id ? "Settings" : "X window " + after_picker) + " | " +
                  (closed ? "yes (Escape closed Settings)" : "no"));
  EXPECT_TRUE(closed) << "Escape did not close Settings";
  if (!closed) {
    PlainClick(*settings, kSettingCloseX, kSettingCloseY);
    ASSERT_TRUE(WaitWindowGone(program.pid(), kSettingW, kSettingH));
  }
  focus_back_on(*main);
  note("Settings (Escape)", *main, "main window", talks());

  // The PTT window by its close box.
  PlainClick(*main, kArrowX, kArrowY);
  auto ptt = WaitForWindow(program.pid(), kPttW, kPttH);
  ASSERT_TRUE(ptt);
  WaitSettled(*ptt);
  ptt = Refreshed(program.pid(), *ptt);
  ASSERT_TRUE(ptt);
  PlainClick(*ptt, 327, 21);
  ASSERT_TRUE(WaitWindowGone(program.pid(), kPttW, kPttH));
  focus_back_on(*main);
  note("PTT window (its close box)", *main, "main window", talks());

  // The duplicate-login notice (the relay says the account logged in
  // elsewhere), cancelled: the program stays logged in.
  ASSERT_EQ(relay_->Control("dup demo 100").rfind("ok", 0), 0u);
  auto notice_dup = WaitForWindow(program.pid(), kNoticeW, kNoticeH);
  ASSERT_TRUE(notice_dup) << "no duplicate-login notice";
  WaitSettled(*notice_dup);
  PlainClick(*notice_dup, 215, 160);  // Cancel
  ASSERT_TRUE(WaitWindowGone(program.pid(), kNoticeW, kNoticeH));
  focus_back_on(*main);
  // The talk key is not tried: after that notice the channel takes no
  // talk, with or without a click.
  const std::string after_duplicate = FocusHolder();
  EXPECT_EQ(after_duplicate, main->id) << "the duplicate-login notice: the keyboard is not with the main window";
  table.push_back("duplicate-login notice (Cancel) | " +
                  (after_duplicate == main->id ? std::string("main window") : "X window " + after_duplicate) +
                  " | not tried");

  for (const std::string& line : table) std::cout << "| " << line << " |\n";
}

// The PTT window's CHAT page gives its box the keys whenever it shows: as
// the window opens on it, and after MEMBERS then CHAT; what is typed there
// with no click in the box is sent (the relay has it as the channel's last
// chat line).
TEST_F(DesktopFocus, TheChatBoxHasTheKeysWheneverTheChatPageShows) {
  const UserFolders user = User("demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  XWindow main = PlainLogIn(program);
  ASSERT_FALSE(main.id.empty());
  WaitSettled(main);
  PlainClick(main, kArrowX, kArrowY);
  auto ptt = WaitForWindow(program.pid(), kPttW, kPttH);
  ASSERT_TRUE(ptt) << "no PTT window";
  WaitSettled(*ptt);
  ptt = Refreshed(program.pid(), *ptt);
  ASSERT_TRUE(ptt);
  auto sent = [&](const std::string& line) {
    return PollUntil([&] { return relay_->Control("lastchat 100") == "lastchat " + line; }, kAnswerMs);
  };
  TypeText("opened");
  TapKey("Return");
  EXPECT_TRUE(sent("opened")) << "as the window opened: " << relay_->Control("lastchat 100");

  PlainClick(*ptt, 291, kTabY);  // MEMBERS
  PlainClick(*ptt, kChatTabX, kTabY);
  TypeText("members then chat");
  TapKey("Return");
  EXPECT_TRUE(sent("members then chat")) << "after MEMBERS then CHAT: " << relay_->Control("lastchat 100");

  // Closed by its exit button (which takes the focus with the click) and
  // opened again on the CHAT page.
  PlainClick(*ptt, 327, 21);
  ASSERT_TRUE(WaitWindowGone(program.pid(), kPttW, kPttH));
  PlainClick(main, kArrowX, kArrowY);
  ptt = WaitForWindow(program.pid(), kPttW, kPttH);
  ASSERT_TRUE(ptt) << "no PTT window the second time";
  TypeText("reopened");
  TapKey("Return");
  EXPECT_TRUE(sent("reopened")) << "opened again: " << relay_->Control("lastchat 100");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The main window saved partly off the screen (or inside it) opens wholly
// on the screen, and the channel list, centred on it, is wholly on the
// screen too, so its OK can be reached.
TEST_F(DesktopFocus, SavedPlacesOpenWhollyOnTheScreen) {
  struct Case {
    const char* name;
    int x, y;
  } cases[] = {
      {"past the bottom-right corner", 1150, 950},
      {"the list's OK below the screen", 900, 700},
      {"inside", 200, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UserFolders user = ProgramTest::User("place-" + std::to_string(c.x), "demo", "demo1234");
    const std::string ini = user.config() + "/Corvala/Corvala.ini";
    std::string text = ReadFile(ini);
    const std::string place = "[Config]\nx=" + std::to_string(c.x) + "\ny=" + std::to_string(c.y) + "\ncx=" +
                              std::to_string(kMainW) + "\ncy=" + std::to_string(kMainH) + "\n";
    ASSERT_NE(text.find("[Config]\n"), std::string::npos);
    text.replace(text.find("[Config]\n"), 9, place);
    std::ofstream(ini) << text;

    ProgramProcess program(CORVALA_PROGRAM, user);
    ASSERT_GT(program.pid(), 0);
    auto list = PlainOpenChannelList(program);
    ASSERT_TRUE(list);
    EXPECT_TRUE(WhollyOnScreen(*list)) << "the channel list at " << Where(*list);
    EXPECT_TRUE(ScreenShot(*list, ShotPath(std::string("focus-place-") + std::to_string(c.x) + "-list")));
    PlainClick(*list, 28, 110);
    PlainClick(*list, kListOkX, kListOkY);
    auto main = WaitForWindow(program.pid(), kMainW, kMainH);
    ASSERT_TRUE(main) << "no main window";
    EXPECT_TRUE(WhollyOnScreen(*main)) << "the main window at " << Where(*main);
    if (c.x == 200) {
      EXPECT_EQ(Where(*main), Where(XWindow{"", 200, 150, kMainW, kMainH})) << "moved from inside";
    }
    ::kill(program.pid(), SIGTERM);
    EXPECT_TRUE(program.WaitExit(kExitMs, nullptr));
  }
}

}  // namespace
}  // namespace corvala::main_road
