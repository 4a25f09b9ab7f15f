// The board over the program's own slots (EngineSlotFactory, PlayerSession,
// PlayerInstance, the PTT windows) on the fake engine module, whose engine
// objects the tests script: connects, the floor granted to the tile's talk
// key or refused, a talk burst recorded as a clip, members coming and going,
// a refused login, the server closing the session, and a relay drop
// followed by the reconnect. On the X display when there is one.
// Screenshots of the tile's looks go into the test's folder.
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/board/player_session.h"
#include "app/board/tests/board_fixture.h"
#include "app/board/tests/fake_engine/fake_engine_control.h"
#include "app/session/session_account.h"
#include "app/session/tests/session_doubles.h"
#include "platform/ui/display.h"

namespace board_test {
namespace {

// Every loaded object whose file name is libzarn2.so.
std::vector<std::string> LoadedEngines() {
  std::vector<std::string> found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (std::filesystem::path(path).filename() == "libzarn2.so")
          static_cast<std::vector<std::string>*>(data)->push_back(std::filesystem::canonical(path).string());
        return 0;
      },
      &found);
  return found;
}

class FakeEngineBoardTest : public BoardTest {
 protected:
  static void SetUpTestSuite() {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const char* display = std::getenv("DISPLAY");
    platform::ui::select_display(display != nullptr && *display != '\0' ? platform::ui::DisplayKind::kSdl
                                                                         : platform::ui::DisplayKind::kOffscreen);
    corvala::skin::testing::load_skin();
  }

  void SetUp() override {
    BoardTest::SetUp();
    char folder[] = "/tmp/board_fake_engine_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
    clips_ = std::make_unique<session_test::FolderClipStore>(folder_ + "/Record");
    SessionAccount account;
    account.userId = "me01";
    account.userName = "Dana Field";
    account.serverVersion = "1.5";
    account.token = "tok";
    SetSessionAccount(account);
    engine_ = std::make_unique<EngineSlotFactory>(clips_.get(), &connected_, FAKE_ENGINE_MODULE);
    ASSERT_TRUE(engine_->loaded());
    ASSERT_TRUE(script_.load(FAKE_ENGINE_MODULE));
    fire_ = reinterpret_cast<FakeEngineFireProc>(script_.proc("FakeEngineFire"));
    live_ = reinterpret_cast<FakeEngineLiveProc>(script_.proc("FakeEngineLive"));
    calls_ = reinterpret_cast<FakeEngineCallsProc>(script_.proc("FakeEngineCalls"));
    mute_ = reinterpret_cast<FakeEngineMuteProc>(script_.proc("FakeEngineMute"));
    auto forget = reinterpret_cast<FakeEngineForgetCallsProc>(script_.proc("FakeEngineForgetCalls"));
    ASSERT_TRUE(fire_ && live_ && calls_ && mute_ && forget) << "the loaded libzarn2.so is not the fake";
    forget();
    env_.factory = engine_->Factory();
  }
  void TearDown() override {
    BoardTest::TearDown();  // the board and its slots go before the module
    engine_.reset();
    clips_.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  void Fire(const char* channel, int kind, const char* id = "u7", const char* name = "Kim Operator", int number = 0) {
    const FakeEngineEvent e{kind, id, name, number};
    ASSERT_EQ(fire_(channel, &e), 1) << channel;
  }
  // A press and release on the tile's face, through the tile's input filter.
  void Click(int i) {
    for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP}) {
      MSG m = corvala::skin::testing::message(Tile(i).m_hWnd, message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0,
                                              MAKELPARAM(100, 120));
      if (!Tile(i).PreTranslateMessage(&m)) DispatchMessageA(&m);
    }
    corvala::skin::testing::pump();
  }
  void TalkKey(int i, UINT message) {
    HWND key = ::GetDlgItem(Tile(i).m_hWnd, IDC_TILE_TALK_KEY);
    MSG m = corvala::skin::testing::message(key, message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0, 0);
    Tile(i).PreTranslateMessage(&m);
  }
  // The window's picture once every part still to be painted has been
  // (the SDL presenter's paints can still be pending after the pump).
  void Shot(HWND hwnd, const std::string& name) {
    corvala::skin::testing::pump();
    ::RedrawWindow(::GetAncestor(hwnd, GA_ROOT), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    corvala::skin::testing::screenshot(hwnd, name);
  }
  // The shown colour (0xAARRGGBB) near the left end of the tile's talk key,
  // beside its picture.
  std::uint32_t TalkKeyPixel(int i) {
    CRect key, root;
    ::GetWindowRect(::GetDlgItem(Tile(i).m_hWnd, IDC_TILE_TALK_KEY), &key);
    ::GetWindowRect(host_window_.m_hWnd, &root);
    return corvala::skin::testing::shown_pixel(host_window_.m_hWnd, key.left - root.left + 12, key.top - root.top + 20);
  }
  static int Red(std::uint32_t argb) { return static_cast<int>((argb >> 16) & 0xFF); }
  static int Green(std::uint32_t argb) { return static_cast<int>((argb >> 8) & 0xFF); }
  PlayerInstance& Player(int i) { return dynamic_cast<PlayerSession*>(Slot(i).session())->player(); }
  bool Connected(int i) { return Tile(i).model().connected() && Player(i).GetChannelStatus().connected; }

  std::string folder_;
  std::unique_ptr<session_test::FolderClipStore> clips_;
  session_test::FakeConnectedChannels connected_;
  std::unique_ptr<EngineSlotFactory> engine_;
  zelbase::DllInvoker script_;  // the same module, for its script entry points
  FakeEngineFireProc fire_ = nullptr;
  FakeEngineLiveProc live_ = nullptr;
  FakeEngineCallsProc calls_ = nullptr;
  FakeEngineMuteProc mute_ = nullptr;
};

// Two channels that connect.
std::string Channels() {
  return PlainConfig(ChannelXml("100", 1, "leader=\"yes\" recordable=\"true\"") +
                     ChannelXml("200", 2, "leader=\"yes\""));
}

TEST_F(FakeEngineBoardTest, TheFakeIsTheOneEngineInTheProcessAndEverySlotHasAnObject) {
  ChannelBorderDlg& board = Open(915, 228 + 216);
  Shot(Tile(0).m_hWnd, "engine_tile_logged_out");
  const std::vector<std::string> engines = LoadedEngines();
  ASSERT_EQ(engines.size(), 1u);
  EXPECT_EQ(engines[0], std::filesystem::canonical(FAKE_ENGINE_MODULE).string());
  EXPECT_EQ(live_(), 64) << "a session's engine object and its clip player's for every slot";
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(Player(i).HasEngine()) << i;
  // Paging: two rows of four a page, four pages.
  EXPECT_EQ(board.layout().scrollMax, 3);
  EXPECT_TRUE(::IsWindowVisible(Tile(7).m_hWnd));
  EXPECT_FALSE(::IsWindowVisible(Tile(8).m_hWnd));
  board.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), reinterpret_cast<LPARAM>(board.scrollBar().m_hWnd));
  EXPECT_EQ(board.layout().position, 1);
  EXPECT_FALSE(::IsWindowVisible(Tile(0).m_hWnd));
  EXPECT_TRUE(::IsWindowVisible(Tile(8).m_hWnd));
  board_.reset();
  corvala::skin::testing::pump();
  EXPECT_EQ(live_(), 0) << "every slot destroys its engine object";
}

TEST_F(FakeEngineBoardTest, ScriptedEventsDriveTheTilesLooks) {
  ChannelBorderDlg& board = Open();
  board.SetChannelInfo(Channels().c_str());
  ASSERT_TRUE(PumpUntil([&] { return Connected(0) && Connected(1); }));
  EXPECT_EQ(calls_("100", "Start"), 1);
  EXPECT_EQ(calls_("100", "JoinChannel2"), 1);
  EXPECT_STREQ(Tile(0).ControlText(IDC_TILE_TITLE), "Team 100");
  EXPECT_EQ(Tile(0).model().Background(), TileBackground::active);
  Shot(Tile(0).m_hWnd, "engine_tile_active");
  EXPECT_GT(Green(TalkKeyPixel(0)), Red(TalkKeyPixel(0)) + 40) << std::hex << TalkKeyPixel(0);
  Shot(Tile(2).m_hWnd, "engine_tile_offered");

  // The tile's talk key: granted, the tile holds the floor; released.
  TalkKey(0, WM_LBUTTONDOWN);
  ASSERT_TRUE(PumpUntil([&] { return Tile(0).model().talking(); }));
  EXPECT_EQ(Tile(0).model().view().talkKey, TalkKeyFace::holding);
  EXPECT_EQ(calls_("100", "RequestChannelLock"), 1);
  Shot(Tile(0).m_hWnd, "engine_tile_holding");
  EXPECT_GT(Red(TalkKeyPixel(0)), Green(TalkKeyPixel(0)) + 40) << std::hex << TalkKeyPixel(0);
  TalkKey(0, WM_LBUTTONUP);
  ASSERT_TRUE(PumpUntil([&] { return !Tile(0).model().talking() && !Player(0).GetChannelStatus().channelLocked; }));
  EXPECT_EQ(calls_("100", "RequestChannelUnlock"), 1);

  // Members come and go: the tile counts them (the user is the first).
  Fire("100", kFakeMemberJoined, "u7", "Kim Operator");
  Fire("100", kFakeMemberJoined, "u8", "Ravi Patel");
  ASSERT_TRUE(PumpUntil([&] { return Tile(0).ControlText(IDC_TILE_MEMBERS) == CString("3"); }));
  Fire("100", kFakeMemberLeft, "u8", "Ravi Patel");
  ASSERT_TRUE(PumpUntil([&] { return Tile(0).ControlText(IDC_TILE_MEMBERS) == CString("2"); }));

  // Another member holds the floor: the talk key is off until it is free.
  Fire("100", kFakeFloorTaken);
  ASSERT_TRUE(PumpUntil([&] { return !Tile(0).model().view().talkKeyEnabled; }));
  Shot(Tile(0).m_hWnd, "engine_tile_receiving");
  Fire("100", kFakeFloorFree);
  ASSERT_TRUE(PumpUntil([&] { return Tile(0).model().view().talkKeyEnabled; }));

  // A burst on the recordable channel is filed as a clip.
  Fire("100", kFakeTalkBurst, "u7", "Kim Operator", 25);
  ASSERT_TRUE(clips_->WaitRows(1));
  EXPECT_STREQ(clips_->Rows()[0].lockedName, "Kim Operator");
  EXPECT_STREQ(clips_->Rows()[0].channelId, "100");

  // Refused: the floor never becomes the user's.
  Fire("200", kFakeRefuseFloor, "", "", 1);
  TalkKey(1, WM_LBUTTONDOWN);
  ASSERT_TRUE(PumpUntil([&] { return calls_("200", "RequestChannelLock") == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return !Player(1).GetChannelStatus().requestPending; }));
  corvala::skin::testing::pump();
  EXPECT_FALSE(Tile(1).model().talking());
  EXPECT_FALSE(Player(1).GetChannelStatus().channelLocked);
  TalkKey(1, WM_LBUTTONUP);
}

// Each on a board of its own: a start never answered holds the start lock,
// which the slots take in turn, until the session stops waiting.
TEST_F(FakeEngineBoardTest, AStartNeverAnsweredKeepsTheConnectingLook) {
  ChannelBorderDlg& board = Open();
  board.SetChannelInfo(PlainConfig(ChannelXml("quiet1", 1)).c_str());
  ASSERT_TRUE(PumpUntil([&] { return calls_("quiet1", "Start") == 1; }));
  corvala::skin::testing::pump();
  EXPECT_FALSE(Connected(0));
  EXPECT_STREQ(Tile(0).ControlText(IDC_TILE_TITLE), "Connecting...");
  Shot(Tile(0).m_hWnd, "engine_tile_connecting");
}

TEST_F(FakeEngineBoardTest, ALoginTheRelayRefusesIsGivenUpWithItsNotice) {
  ChannelBorderDlg& board = Open();
  board.SetChannelInfo(PlainConfig(ChannelXml("refuse1", 1)).c_str());
  ASSERT_TRUE(PumpUntil([&] { return Tile(0).notice() != nullptr && !board.chosen().HasItem("refuse1"); }));
  Slot(0).JoinDisconnect();
  corvala::skin::testing::pump();
  EXPECT_STREQ(Tile(0).NoticeTitle(), "Team refuse1");
  EXPECT_FALSE(Tile(0).model().connected());
  EXPECT_EQ(calls_("refuse1", "Start"), 1) << "no reconnect after a refusal";
  Shot(Tile(0).notice(), "engine_tile_failed_notice");
  // Closed by the user, the notice leaves the tile's failure look.
  ::SendMessageA(Tile(0).notice(), WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(PumpUntil([&] { return Tile(0).notice() == nullptr; }));
  Shot(Tile(0).m_hWnd, "engine_tile_failed");
}

TEST_F(FakeEngineBoardTest, SelectionAndMuteReachTheEngine) {
  ChannelBorderDlg& board = Open();
  board.SetChannelInfo(Channels().c_str());
  ASSERT_TRUE(PumpUntil([&] { return Connected(0) && Connected(1); }));
  Click(0);
  EXPECT_TRUE(Tile(0).getSelect());
  EXPECT_EQ(Tile(0).model().Background(), TileBackground::selected);
  Shot(Tile(0).m_hWnd, "engine_tile_selected");
  Click(1);
  EXPECT_FALSE(Tile(0).getSelect());
  EXPECT_TRUE(Tile(1).getSelect());

  Tile(0).SendMessage(WM_COMMAND, IDC_TILE_SOUND_ON, 0);
  EXPECT_EQ(mute_("100"), 1);
  EXPECT_EQ(Player(0).GetMute(), 1);
  EXPECT_TRUE(Tile(0).IsControlShown(IDC_TILE_MUTED));
  Shot(Tile(0).m_hWnd, "engine_tile_muted");
  Tile(0).SendMessage(WM_COMMAND, IDC_TILE_MUTED, 0);
  EXPECT_EQ(mute_("100"), 0);
  EXPECT_EQ(mute_("200"), 0) << "only the tile's own channel";
}

TEST_F(FakeEngineBoardTest, ARelayDropShowsReconnectingThenTheSessionRunsAgain) {
  ChannelBorderDlg& board = Open();
  board.SetChannelInfo(Channels().c_str());
  ASSERT_TRUE(PumpUntil([&] { return Connected(0) && Connected(1); }));
  Fire("100", kFakeRelayDrop);
  ASSERT_TRUE(PumpUntil([&] { return Tile(0).model().reconnecting(); }));
  EXPECT_FALSE(Tile(0).model().connected());
  EXPECT_FALSE(Tile(0).IsControlShown(IDC_TILE_OPEN));
  EXPECT_STREQ(Tile(0).ControlText(IDC_TILE_TITLE), "Team 100") << "the reconnect look keeps the channel's name";
  EXPECT_TRUE(Tile(0).IsControlShown(IDC_TILE_ON));
  Shot(Tile(0).m_hWnd, "engine_tile_reconnecting");
  // The PTT window's countdown (1 s after a first drop) starts it again.
  ASSERT_TRUE(PumpUntil([&] { return calls_("100", "Start") == 2 && Connected(0); }))
      << calls_("100", "Start") << " " << calls_("100", "Stop") << " " << Tile(0).model().connected() << " "
      << Player(0).GetChannelStatus().connected << " " << Slot(0).GetChannelInfo().ID.str();
  EXPECT_EQ(calls_("100", "JoinChannel2"), 2);
  EXPECT_TRUE(Tile(0).IsControlShown(IDC_TILE_OPEN));
  EXPECT_TRUE(board.chosen().HasItem("100"));
  EXPECT_TRUE(Connected(1)) << "the other channel ran on";
  EXPECT_EQ(calls_("200", "Start"), 1);
}

TEST_F(FakeEngineBoardTest, TheServerClosingTheSessionShowsTheExpiryNotice) {
  ChannelBorderDlg& board = Open();
  board.SetChannelInfo(Channels().c_str());
  ASSERT_TRUE(PumpUntil([&] { return Connected(0); }));
  // The server's close, then the connection's end: no reconnect.
  Fire("100", kFakeError, "E0040", "closed by the server");
  Fire("100", kFakeError, "E0002", "connection ended");
  ASSERT_TRUE(PumpUntil([&] { return Tile(0).notice() != nullptr && !board.chosen().HasItem("100"); }));
  Slot(0).JoinDisconnect();
  corvala::skin::testing::pump();
  EXPECT_FALSE(Tile(0).model().connected());
  EXPECT_STREQ(Tile(0).NoticeTitle(), "Notice") << "the expiry notice, not the channel's failure";
  Shot(Tile(0).notice(), "engine_tile_expired_notice");
  Shot(Tile(0).m_hWnd, "engine_tile_expired");
  EXPECT_EQ(calls_("100", "Start"), 1) << "no reconnect after the server closed the session";
}

// A session error makes the PTT window stop the session without waiting
// for the engine. A slot that goes while that stop is still inside the
// engine must wait for it: freeing the session (and its engine object)
// under the stop is a use after free. Both ways a slot goes: freed on its
// own, without a disconnect first, and with the board being closed.
TEST_F(FakeEngineBoardTest, ASlotGoingWhileItsWindowStopsTheSessionAfterAnErrorWaitsForThatStop) {
  auto inside_stop = reinterpret_cast<FakeEngineInsideStopProc>(script_.proc("FakeEngineInsideStop"));
  auto destroyed_inside_stop =
      reinterpret_cast<FakeEngineDestroyedInsideStopProc>(script_.proc("FakeEngineDestroyedInsideStop"));
  ASSERT_TRUE(inside_stop && destroyed_inside_stop);
  const int faults_before = destroyed_inside_stop();
  auto stop_after_error = [&](const char* channel) {
    // The engine's stop takes a while (a slow relay); the error's stop is
    // then caught inside it.
    Fire(channel, kFakeSlowStop, "", "", 1500);
    Fire(channel, kFakeError, "E0011", "has ended this connection");
    return PumpUntil([&] { return inside_stop(channel) == 1; });
  };

  // A slot of its own, as the board makes them, freed at once.
  ChannelBorderDlg& board = Open();
  {
    auto slot = std::make_unique<PTTInstance>(env_.factory, 31, board.m_hWnd);
    PTTChannelInfo record;
    record.ID = "300";
    record.Name = "Team 300";
    record.URL = "rtsp://127.0.0.1:1/300";
    record.TOT = "60";
    record.configured = true;
    slot->SetChannelInfo(record);
    ASSERT_TRUE(slot->Connect());
    PlayerInstance& player = dynamic_cast<PlayerSession*>(slot->session())->player();
    ASSERT_TRUE(PumpUntil([&] { return player.GetChannelStatus().connected; }));
    ASSERT_TRUE(stop_after_error("300"));
    slot.reset();
    EXPECT_EQ(inside_stop("300"), 0) << "the slot went before the stop was done";
    EXPECT_EQ(destroyed_inside_stop(), faults_before) << "the session was freed under the stop";
  }

  // The board's slots, with the board closed.
  board.SetChannelInfo(Channels().c_str());
  ASSERT_TRUE(PumpUntil([&] { return Connected(0); }));
  ASSERT_TRUE(stop_after_error("100"));
  board_.reset();
  EXPECT_EQ(inside_stop("100"), 0);
  EXPECT_EQ(destroyed_inside_stop(), faults_before) << "a slot's session was freed under the stop";
}

}  // namespace
}  // namespace board_test
