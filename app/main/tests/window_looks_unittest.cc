// What the user sees of a few windows, through the real program on an X
// display with both stand-ins, driven with xdotool: the map dialog opens
// against the PTT window that owns it (not in the screen's corner) and its
// caption's close box closes it; after LOG OUT and a new log-in nothing
// selected leaves ALL unlit; the rounded buttons of the main window's bars
// let the bar show through their corners; the login says "Connecting..." in
// a padded notice; the chat page's log shows arrows on its bar's buttons and
// whole lines only. Screenshots go to the build tree (looks/*.png).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/main/tests/main_road_fixture.h"

namespace corvala::main_road {
namespace {

constexpr int kMapButtonX = 31, kMapButtonY = 149;  // the PTT window's map pin
constexpr int kMapW = 440, kMapH = 353;
// The first clip's position link on the CLIPS page, in the PTT window.
constexpr int kLinkL = 50, kLinkT = 358, kLinkR = 200, kLinkB = 375;
// The map dialog's close box, from its top right corner.
constexpr int kMapCloseFromRight = 18, kMapCloseY = 14;
constexpr int kSelectAllL = 233, kSelectAllT = 330, kSelectAllR = 268, kSelectAllB = 366;
constexpr int kConnectX = 208, kConnectY = 341;
// The chat log's bar in the PTT window (its up button's top, its down
// button's bottom) and the stripe under the log's last whole line.
constexpr int kChatBarL = 332, kChatBarR = 349, kChatBarUpT = 308, kChatBarDownB = 463;
constexpr int kChatLogStripeT = 453;

bool IsAccent(std::uint32_t p) {
  const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return b > 160 && b > r + 60 && g > r;
}

// The blue of a link's text.
bool IsLink(std::uint32_t p) {
  const int r = (p >> 16) & 0xFF, b = p & 0xFF;
  return b > 150 && b > r + 80;
}

// The pixel is light (a white or near-white mark).
bool IsLight(std::uint32_t p) { return ((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) > 150 && (p & 0xFF) > 150; }

class WindowLooks : public MainRoad {
 protected:
  void SetUp() override {
    StartStandIns({MAIN_ROAD_RELAY, MAIN_ROAD_DISCOVERY, std::string(MAIN_ROAD_OUT) + "/work", 600,
                   {"--talker-location", "37.5665|126.9780"}, {"--map-key", "test-map-key"}});
  }
  // The demo user, with the stand-in as the static-map service.
  UserFolders MapUser() {
    const UserFolders user = ProgramTest::User("demo", "demo", "demo1234");
    // [Config] is the file's last section: its keys go on.
    std::ofstream(user.config() + "/Corvala/Corvala.ini", std::ios::app)
        << "[Map]\nHost=" << Address() << "\nKey=test-map-key\n";
    return user;
  }
  static std::string Shot(const std::string& name) {
    std::filesystem::create_directories(MAIN_ROAD_OUT);
    return ShotPath(name);
  }
};

TEST_F(WindowLooks, TheMapDialogOpensAgainstThePttWindowAndItsCloseBoxClosesIt) {
  const UserFolders user = MapUser();
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  XWindow main = LogIn(program, "demo", {0}, {"100"});
  ASSERT_FALSE(main.id.empty());
  auto ptt = OpenPttWindow(program, main);
  ASSERT_TRUE(ptt);
  ptt = Refreshed(program.pid(), *ptt);  // placed once shown
  ASSERT_TRUE(ptt);
  ASSERT_TRUE(ptt->x > 0 || ptt->y > 0) << "the PTT window itself is in the corner";

  // The talker, with a position, talks; the map pin opens the map.
  ASSERT_EQ(relay_->Control("talk 10"), "ok talk");
  ASSERT_TRUE(PollUntil([&] { return relay_->Control("holder 100") == "holder talker2"; }, kAnswerMs));
  WaitSettled(*ptt);
  std::optional<XWindow> map;
  EXPECT_TRUE(ClickUntil(*ptt, kMapButtonX, kMapButtonY, [&] {
    for (const XWindow& w : VisibleOfSize(program, kMapW, kMapH)) map = w;
    return map.has_value();
  })) << "no map dialog";
  ASSERT_TRUE(map);
  WaitSettled(*map);
  int screen_w = 0, screen_h = 0;
  std::istringstream(Shell("xdotool getdisplaygeometry")) >> screen_w >> screen_h;
  // At the owner's client area (the PTT window has no frame), kept whole on
  // the screen.
  EXPECT_EQ(map->x, std::min(ptt->x, screen_w - kMapW)) << "the map is not placed against the PTT window";
  EXPECT_EQ(map->y, std::min(ptt->y, screen_h - kMapH)) << "the map is not placed against the PTT window";
  EXPECT_TRUE(ScreenShot(*map, Shot("map-dialog")));
  // The whole neighbourhood, PTT window and map together.
  const int left = std::min(ptt->x, map->x), top = std::min(ptt->y, map->y);
  XWindow both{"", left, top, std::max(ptt->x + ptt->w, map->x + map->w) - left,
               std::max(ptt->y + ptt->h, map->y + map->h) - top};
  EXPECT_TRUE(ScreenShot(both, Shot("map-over-ptt-window")));
  // Its caption is the dark bar of the program's windows.
  EXPECT_TRUE(AllDark(*map, 60, 4, map->w - 40, 20)) << "the map's caption is not the dark bar";

  // The close box lights red under the pointer.
  Shell("xdotool mousemove " + std::to_string(map->x + map->w - kMapCloseFromRight) + " " +
        std::to_string(map->y + kMapCloseY));
  EXPECT_TRUE(PollUntil(
      [&] {
        return AnyPixel(*map, map->w - kMapCloseFromRight - 6, kMapCloseY - 6, map->w - kMapCloseFromRight + 6,
                        kMapCloseY + 6, [](std::uint32_t p) { return ((p >> 16) & 0xFF) > 150 && (p & 0xFF) < 80; });
      },
      5000))
      << "the close box does not light under the pointer";
  XWindow caption{"", map->x, map->y, map->w, 40};
  EXPECT_TRUE(ScreenShot(caption, Shot("map-caption-close-box-lit")));
  // A click on the caption's close box closes it; the PTT window stays.
  Click(*map, map->w - kMapCloseFromRight, kMapCloseY);
  EXPECT_TRUE(WaitWindowGone(program.pid(), kMapW, kMapH, 10000)) << "the close box did not close the map";
  EXPECT_TRUE(Refreshed(program.pid(), *ptt)) << "the PTT window went with the map";

  // The burst, kept as a clip, lists its position as a link on the CLIPS
  // page; the link opens the same map, against the same PTT window.
  EXPECT_TRUE(PollUntil([&] { return FloorFree("100"); }, kAnswerMs)) << "the talk did not end";
  Click(*ptt, kClipsTabX, kTabY);
  EXPECT_TRUE(PollUntil([&] { return AnyPixel(*ptt, kLinkL, kLinkT, kLinkR, kLinkB, IsLink); }, kAnswerMs))
      << "no position link on the CLIPS page";
  WaitSettled(*ptt);
  EXPECT_TRUE(ScreenShot(*ptt, Shot("ptt-clips-page")));
  map.reset();
  EXPECT_TRUE(ClickUntil(*ptt, kLinkL + 20, (kLinkT + kLinkB) / 2, [&] {
    for (const XWindow& w : VisibleOfSize(program, kMapW, kMapH)) map = w;
    return map.has_value();
  })) << "the position link opened no map";
  ASSERT_TRUE(map);
  EXPECT_EQ(map->x, std::min(ptt->x, screen_w - kMapW)) << "the clip's map is not placed against the PTT window";
  EXPECT_EQ(map->y, std::min(ptt->y, screen_h - kMapH)) << "the clip's map is not placed against the PTT window";
  WaitSettled(*map);
  EXPECT_TRUE(ScreenShot(*map, Shot("map-dialog-from-clip")));
  Click(*map, map->w - kMapCloseFromRight, kMapCloseY);
  EXPECT_TRUE(WaitWindowGone(program.pid(), kMapW, kMapH, 10000)) << "the close box did not close the clip's map";
}

TEST_F(WindowLooks, AllIsNotLitAfterLogOutAndANewLogInWithNothingSelected) {
  const UserFolders user = User("demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  XWindow main = LogIn(program, "demo", {0}, {"100"});
  ASSERT_FALSE(main.id.empty());
  // Selecting the only leader channel lights ALL.
  EXPECT_TRUE(ClickUntil(main, kTileX, kTileY, [&] {
    return AnyPixel(main, kSelectAllL, kSelectAllT, kSelectAllR, kSelectAllB, IsAccent);
  })) << "selecting the only leader did not light ALL";
  EXPECT_TRUE(ScreenShot(main, Shot("all-lit-before-log-out")));

  Click(main, kLogoutX, kLogoutY);
  EXPECT_TRUE(WaitWindowGone(program.pid(), kMainW, kMainH)) << "the main window stayed";
  EXPECT_TRUE(PollUntil([&] { return !Member("100", "demo"); }, kAnswerMs)) << "the channel was not left";
  auto relogin = WaitForWindow(program.pid(), kLoginW, kLoginH);
  ASSERT_TRUE(relogin) << "no login dialog after LOG OUT";
  EXPECT_TRUE(PollUntil([&] { return ConnectShown(*relogin); }, kAnswerMs));
  main = LogIn(program, "demo", {0}, {"100"});
  ASSERT_FALSE(main.id.empty());
  WaitSettled(main);
  EXPECT_TRUE(ScreenShot(main, Shot("all-after-new-log-in")));
  EXPECT_FALSE(AnyPixel(main, kSelectAllL, kSelectAllT, kSelectAllR, kSelectAllB, IsAccent))
      << "ALL is lit though no tile is selected";
  // ALL still works: a click lights it and selects the leader.
  EXPECT_TRUE(ClickUntil(main, (kSelectAllL + kSelectAllR) / 2, (kSelectAllT + kSelectAllB) / 2, [&] {
    return AnyPixel(main, kSelectAllL, kSelectAllT, kSelectAllR, kSelectAllB, IsAccent);
  })) << "ALL did not light on a click";
}

TEST_F(WindowLooks, BarButtonsShowTheBarInTheirCornersAndTheLoginSaysConnectingInANotice) {
  const UserFolders user = User("demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);

  // The log-in's answer waits: the login shows "Connecting..." meanwhile.
  auto login = WaitForWindow(program.pid(), kLoginW, kLoginH);
  ASSERT_TRUE(login) << program.Log();
  ASSERT_EQ(discovery_->Control("fail requestServiceDiscovery slow"), "ok fail requestServiceDiscovery slow");
  WaitSettled(*login);
  // The notice: its light plate, with text in its middle.
  auto notice_shown = [&] { return IsLight(ScreenPixel(*login, 150, 177)) && ShowsInk(*login, 110, 180, 190, 196); };
  EXPECT_TRUE(ClickUntil(*login, kConnectX, kConnectY, notice_shown)) << "no \"Connecting...\"";
  WaitSettled(*login, 2000);
  EXPECT_TRUE(ScreenShot(*login, Shot("login-connecting")));
  // The notice's text keeps clear of its edges: the plate's inside along
  // its top and its left end is ink-free, its middle holds the text.
  EXPECT_FALSE(ShowsInk(*login, 27, 176, 272, 179)) << "text against the notice's top edge";
  EXPECT_FALSE(ShowsInk(*login, 24, 179, 31, 197)) << "text against the notice's left edge";
  EXPECT_TRUE(ShowsInk(*login, 110, 180, 190, 196)) << "the notice's text is not in its middle";
  // The slow answer fails; the next CONNECT logs in.
  ASSERT_EQ(discovery_->Control("clear"), "ok clear");
  EXPECT_TRUE(PollUntil([&] { return ConnectShown(*login); }, kAnswerMs)) << "CONNECT never came back";
  ClickUntil(*login, kConnectX, kConnectY, [&] { return !VisibleOfSize(program, kListW, kListH).empty(); });
  auto list = WaitForWindow(program.pid(), kListW, kListH, kAnswerMs);
  ASSERT_TRUE(list) << "not logged in";
  WaitSettled(*list);
  TickAndAccept(*list, {0});
  EXPECT_TRUE(PollUntil([&] { return Member("100", "demo"); }, kAnswerMs));
  auto main = WaitForWindow(program.pid(), kMainW, kMainH);
  ASSERT_TRUE(main);
  WaitSettled(*main);
  EXPECT_TRUE(ScreenShot(*main, Shot("main-bars")));

  // The rounded buttons: gear, LOG OUT (top bar, 12 px down; the top
  // offset is the client width - 917) and EMERGENCY (bottom bar, the
  // bottom offset is (client width - 967) / 2, at least 0), in client
  // coordinates, which start inside the skinned frame. Their corners show
  // the dark bar, never a light mark.
  constexpr int kFrameSide = 19, kFrameTop = 40, kFrameBottom = 19;
  const int client_w = main->w - 2 * kFrameSide, client_h = main->h - kFrameTop - kFrameBottom;
  const int top_offset = std::max(0, client_w - 917), bottom_offset = std::max(0, (client_w - 967) / 2);
  struct Button {
    const char* name;
    int x, y, w, h;
  } const buttons[] = {
      {"gear", kFrameSide + top_offset + 563, kFrameTop + 12, 46, 31},
      {"logout", kFrameSide + top_offset + 811, kFrameTop + 12, 82, 31},
      {"emergency", kFrameSide + bottom_offset + 323, kFrameTop + client_h - 42, 270, 42},
  };
  for (const Button& b : buttons) {
    XWindow piece{"", main->x + b.x - 4, main->y + b.y - 4, b.w + 8, b.h + 8};
    EXPECT_TRUE(ScreenShot(piece, Shot(std::string("bar-button-") + b.name)));
    const int corners[4][2] = {{b.x, b.y}, {b.x + b.w - 3, b.y}, {b.x, b.y + b.h - 3}, {b.x + b.w - 3, b.y + b.h - 3}};
    for (const auto& c : corners)
      EXPECT_FALSE(AnyPixel(*main, c[0], c[1], c[0] + 3, c[1] + 3, IsLight))
          << b.name << ": a light mark in the corner at " << c[0] << "," << c[1];
  }
}

// The chat page with twenty lines received: the log's scroll bar shows its
// arrows on its buttons, and the log shows its last lines whole.
TEST_F(WindowLooks, TheChatPagesScrollBarHasArrowsAndNoLineIsCutInHalf) {
  const UserFolders user = User("demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  XWindow main = LogIn(program, "demo", {0}, {"100"});
  ASSERT_FALSE(main.id.empty());
  auto ptt = OpenPttWindow(program, main);
  ASSERT_TRUE(ptt);
  Click(*ptt, kChatTabX, kTabY);
  for (int i = 1; i <= 20; ++i)
    ASSERT_EQ(relay_->Control("say 100 message number " + std::to_string(i)), "ok say 1");
  EXPECT_TRUE(PollUntil(
      [&] { return CountRows(user.database(), "SELECT _id FROM chat WHERE channelId = '100' AND isSender = 0") == 20; },
      kAnswerMs));
  WaitSettled(*ptt, 2000);
  EXPECT_TRUE(ScreenShot(*ptt, Shot("chat-twenty-lines")));
  // The bar's buttons: a dark arrow in each.
  auto dark = [](std::uint32_t p) { return ((p >> 16) & 0xFF) < 80 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80; };
  EXPECT_TRUE(AnyPixel(*ptt, kChatBarL, kChatBarUpT, kChatBarR, kChatBarUpT + 17, dark)) << "no arrow on the up button";
  EXPECT_TRUE(AnyPixel(*ptt, kChatBarL, kChatBarDownB - 17, kChatBarR, kChatBarDownB, dark))
      << "no arrow on the down button";
  // Scrolled up a notch, the log still ends on a whole line: under it, the
  // stripe that cannot hold one stays empty.
  Wheel(*ptt, 150, 380, false);
  WaitSettled(*ptt, 2000);
  EXPECT_TRUE(ScreenShot(*ptt, Shot("chat-twenty-lines-scrolled")));
  EXPECT_FALSE(AnyPixel(*ptt, 30, kChatLogStripeT, 300, kChatBarDownB, [](std::uint32_t p) { return p != 0xEBEBEBu; }))
      << "a line cut in half at the log's bottom";
}

}  // namespace
}  // namespace corvala::main_road
