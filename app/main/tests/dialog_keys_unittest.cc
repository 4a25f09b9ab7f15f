// The keys and focus marks of the program's dialogs, through the real
// program on an X display with both stand-ins, driven by xdotool: Tab on
// the login dialog moves the close box's red focus face on and a check box
// shows the focus; Enter in the channel list is OK (the relay sees the
// ticked channels join, the board shows them connected); in Settings Tab
// goes round every control through the path field, Enter saves what was
// typed there and Escape cancels after a click on a talk-key option.
#include <fstream>
#include <filesystem>
#include <sstream>

#include "app/main/tests/main_road_fixture.h"

namespace corvala::main_road {
namespace {

// The login dialog: where a ninth mask would show in the password field,
// the close box's plate (red only with the close box's focus face) and the
// first check box.
constexpr int kNinthMaskL = 84, kNinthMaskT = 149, kNinthMaskR = 96, kNinthMaskB = 163;
constexpr int kClosePlateX = 264, kClosePlateY = 21;
constexpr int kSaveIdBoxX = 27, kSaveIdBoxY = 222;

// Settings: its size, the main window's button that opens it, a talk-key
// option and the path field (page at 193, 40 in the dialog).
constexpr int kSettingW = 700, kSettingH = 340;
constexpr int kSettingsX = 604, kSettingsY = 67;
constexpr int kKeyLockOffX = 193 + 131, kKeyLockOffY = 40 + 204;
constexpr int kPathX = 193 + 170, kPathY = 40 + 109;
constexpr int kSettingTabStops = 7;  // close, save, cancel, path, browse, two talk-key options

// The board's first row of tiles: a tile's TALK key is green once its
// channel is connected.
constexpr int kTileLeft = 36, kTileTop = 118, kTilePitch = 226, kTalkKeyDx = 22, kTalkKeyDy = 164;

bool Red(std::uint32_t p) { return ((p >> 16) & 0xFF) > 170 && ((p >> 8) & 0xFF) < 110; }

bool TalkKeyGreen(const XWindow& main, int tile) {
  const std::uint32_t p = ScreenPixel(main, kTileLeft + tile * kTilePitch + kTalkKeyDx, kTileTop + kTalkKeyDy);
  const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return g > r + 40 && g > b + 40;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DialogKeys : public MainRoad {};

TEST_F(DialogKeys, TabEnterAndEscapeInTheProgramsDialogs) {
  const UserFolders user = User("demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);

  // Login: the focus face follows the focus; the close box is red only
  // while Tab has it, and a check box that has the focus shows a frame.
  auto login = WaitForWindow(program.pid(), kLoginW, kLoginH);
  ASSERT_TRUE(login) << "no login dialog\n" << program.Log();
  // The remembered ID puts the focus in the password field; the Tabs count
  // from there. A key that reaches the program before the dialog has taken
  // the keyboard focus reaches no field: a letter is typed until its mask
  // shows after the eight of the password (as ClickUntil repeats a click
  // that came too early), and taken out again.
  Focus(*login);
  WaitSettled(*login);
  auto ninth_mask = [&] { return ShowsInk(*login, kNinthMaskL, kNinthMaskT, kNinthMaskR, kNinthMaskB); };
  bool typed = false;
  for (int i = 0; i < 3 && !typed; ++i) {
    TapKey("x");
    typed = PollUntil(ninth_mask, kAnswerMs);
  }
  ASSERT_TRUE(typed) << "no key reached the password field";
  TapKey("BackSpace");
  ASSERT_TRUE(PollUntil([&] { return !ninth_mask(); }, kAnswerMs));
  const auto box_before = ScreenPixels(*login, kSaveIdBoxX, kSaveIdBoxY, 20, 20);
  TapKey("Tab");  // CONNECT
  TapKey("Tab");  // the close box
  if (!PollUntil([&] { return Red(ScreenPixel(*login, kClosePlateX, kClosePlateY)); }, kAnswerMs)) {
    ADD_FAILURE() << "the close box never showed its focus face";
    ScreenShot(*login, ShotPath("keys-01-login-close-box-not-focused"));
  }
  EXPECT_TRUE(ScreenShot(*login, ShotPath("keys-01-login-close-box-focused")));
  TapKey("Tab");  // SERVER
  TapKey("Tab");  // the first check box
  EXPECT_TRUE(PollUntil([&] { return !Red(ScreenPixel(*login, kClosePlateX, kClosePlateY)); }, kAnswerMs))
      << "the close box kept its focus face after the focus left it";
  EXPECT_TRUE(
      PollUntil([&] { return ScreenPixels(*login, kSaveIdBoxX, kSaveIdBoxY, 20, 20) != box_before; }, kAnswerMs))
      << "the check box shows no focus";
  EXPECT_TRUE(ScreenShot(*login, ShotPath("keys-02-login-check-box-focused")));

  // The channel list: ticked rows, then Enter instead of OK.
  ClickUntil(*login, 208, 341, [&] { return !VisibleOfSize(program, kListW, kListH).empty(); });
  auto list = WaitForWindow(program.pid(), kListW, kListH);
  ASSERT_TRUE(list) << "no channel list\n" << program.Log();
  WaitSettled(*list);
  for (int row : {0, 4}) {
    Click(*list, 28, 110 + 25 * row);
    Click(*list, 236, 20);  // between the rows: two clicks on rows would pair into a double click
  }
  TapKey("Return");
  for (const char* channel : {"100", "500"})
    EXPECT_TRUE(PollUntil([&] { return Member(channel, "demo"); }, kAnswerMs)) << "Enter did not connect " << channel;
  auto main = WaitForWindow(program.pid(), kMainW, kMainH);
  ASSERT_TRUE(main) << "no main window";
  EXPECT_TRUE(PollUntil([&] { return TalkKeyGreen(*main, 0) && TalkKeyGreen(*main, 1); }, kAnswerMs))
      << "the board does not show both channels connected";
  EXPECT_TRUE(ScreenShot(*main, ShotPath("keys-03-board-after-enter")));

  // Settings: Escape cancels also after a click on a talk-key option.
  auto open_settings = [&] {
    Click(*main, kSettingsX, kSettingsY);
    auto settings = WaitForWindow(program.pid(), kSettingW, kSettingH);
    if (settings) WaitSettled(*settings);
    return settings;
  };
  auto settings = open_settings();
  ASSERT_TRUE(settings) << "no settings dialog";
  Click(*settings, kKeyLockOffX, kKeyLockOffY);
  TapKey("Escape");
  EXPECT_TRUE(WaitWindowGone(program.pid(), kSettingW, kSettingH)) << "Escape did not close Settings";

  // Tab goes round every control and back into the path field, whose text
  // it selects; what is typed there is saved by Enter.
  const std::string folder = user.data() + "/typed";
  std::filesystem::create_directories(folder);
  settings = open_settings();
  ASSERT_TRUE(settings) << "no settings dialog the second time";
  Click(*settings, kPathX, kPathY);
  for (int i = 0; i < kSettingTabStops; ++i) TapKey("Tab");
  TypeText(folder);
  EXPECT_TRUE(ScreenShot(*settings, ShotPath("keys-04-settings-path-typed")));
  TapKey("Return");
  if (!WaitWindowGone(program.pid(), kSettingW, kSettingH)) {
    std::string shown;
    for (const XWindow& w : VisibleWindows(program.pid())) {
      shown += " " + std::to_string(w.w) + "x" + std::to_string(w.h);
      ScreenShot(w, ShotPath("keys-05-after-enter-" + std::to_string(w.w) + "x" + std::to_string(w.h)));
    }
    ADD_FAILURE() << "Enter did not close Settings; windows shown:" << shown << "\n" << program.Log();
  }
  const std::string ini = user.config() + "/Corvala/Corvala.ini";
  EXPECT_TRUE(PollUntil([&] { return ReadFile(ini).find("path=" + folder) != std::string::npos; }, kAnswerMs))
      << "Enter did not save the typed folder:\n" << ReadFile(ini);
}

}  // namespace
}  // namespace corvala::main_road
