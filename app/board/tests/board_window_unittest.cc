// The board with fake sessions on the off-screen display: 32 slots and
// tiles, paging and tiny sizes, a configuration that connects the chosen
// channels, the tile's looks (screenshots), the selection rules, mute,
// badges, a failure shown on a tile, the version test and the disconnect
// switch. What the engine's events drive is shown on the fake engine module
// (board_fake_engine_unittest.cc).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "app/board/provision_info.h"
#include "app/board/ptt_dlg_window.h"
#include "app/board/view_channel_list_dlg.h"
#include "app/records/record_db.h"
#include "app/session/session_account.h"
#include "platform/ui/display.h"
#include "app/board/tests/board_fixture.h"

namespace board_test {
namespace {

std::string ThreeChannels() {
  return PlainConfig(ChannelXml("100", 1) + ChannelXml("200", 2, "leader=\"no\"") + ChannelXml("300", 3));
}

TEST_F(BoardTest, ThirtyTwoSlotsPagedByTheScrollBar) {
  ChannelBorderDlg& board = Open(915, 228 + 216);
  for (int i = 0; i < 32; ++i) {
    ASSERT_NE(board.GetPTTInstance(i), nullptr);
    EXPECT_EQ(Slot(i).BorderNumber(), i);
  }
  EXPECT_EQ(board.GetPTTInstance(32), nullptr);
  EXPECT_EQ(board.GetPTTInstance(-1), nullptr);
  EXPECT_EQ(board.layout().scrollMax, 3);
  EXPECT_TRUE(::IsWindowVisible(Tile(7).m_hWnd));
  EXPECT_FALSE(::IsWindowVisible(Tile(8).m_hWnd));
  for (int step = 0; step < 5; ++step) board.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), reinterpret_cast<LPARAM>(board.scrollBar().m_hWnd));
  EXPECT_EQ(board.layout().position, 3);
  EXPECT_FALSE(::IsWindowVisible(Tile(23).m_hWnd));
  EXPECT_TRUE(::IsWindowVisible(Tile(24).m_hWnd));
  EXPECT_TRUE(::IsWindowVisible(Tile(31).m_hWnd));
  CRect r;
  Tile(24).GetWindowRect(&r);
  board.ScreenToClient(&r);
  EXPECT_EQ(r.left, 12);
  EXPECT_EQ(r.top, 18);
  Shot(host_window_.m_hWnd, "board_last_page");
  // Tiny: the layout still works, one tile per page.
  board.MoveWindow(0, 0, 100, 100);
  EXPECT_EQ(board.layout().tilesPerPage, 1);
}

TEST_F(BoardTest, ConfigurationConnectsTheChosenChannels) {
  ChannelBorderDlg& board = Open();
  Shot(host_window_.m_hWnd, "board_logged_out");
  board.SetChannelInfo(CString("junk before ") + ThreeChannels().c_str());
  ASSERT_TRUE(PumpUntil([&] { return AllConnected(3); }));
  EXPECT_EQ(host_.leaders, 3);  // every leader attribute counts, "no" too
  EXPECT_TRUE(login_.Copy().loggedIn);
  EXPECT_EQ(board.configured().GetSize(), 3);
  EXPECT_EQ(board.chosen().GetSize(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Session(i).starts.load(), 1) << i;
    EXPECT_TRUE(Slot(i).connected());
  }
  EXPECT_STREQ(Session(0).Channel().ID, "100");
  EXPECT_STREQ(Tile(0).ControlText(IDC_TILE_TITLE), "Team 100");
  EXPECT_STREQ(Tile(0).ControlText(IDC_TILE_NUMBER), "1");
  EXPECT_STREQ(Tile(0).ControlText(IDC_TILE_TALK_TIME), "60");
  EXPECT_TRUE(Tile(0).IsControlShown(IDC_TILE_ON));
  EXPECT_FALSE(Tile(0).IsControlShown(IDC_TILE_OFF));
  EXPECT_TRUE(Tile(0).IsControlShown(IDC_TILE_LEADER));
  EXPECT_FALSE(Tile(1).IsControlShown(IDC_TILE_LEADER));
  EXPECT_FALSE(Tile(3).model().connected());
  EXPECT_EQ(Tile(3).model().Background(), TileBackground::offered);
  CString caption;
  Tile(0).GetWindowText(caption);
  EXPECT_STREQ(caption, "100(0)\nTeam 100\n");
  Shot(Tile(0).m_hWnd, "tile_active");
  Shot(Tile(3).m_hWnd, "tile_offered");
  Shot(host_window_.m_hWnd, "board_connected");
}

TEST_F(BoardTest, SelectionMuteAndTalkTime) {
  ChannelBorderDlg& board = Open();
  board.SetChannelInfo(ThreeChannels().c_str());
  ASSERT_TRUE(PumpUntil([&] { return AllConnected(3); }));
  // A press and release on the tile's face, through the tile's input filter.
  auto click = [&](int i, bool shift) {
    const WPARAM keys = shift ? MK_SHIFT : 0;
    for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP}) {
      MSG m = corvala::skin::testing::message(Tile(i).m_hWnd, message, keys | (message == WM_LBUTTONDOWN ? MK_LBUTTON : 0),
                                              MAKELPARAM(100, 120));
      if (!Tile(i).PreTranslateMessage(&m)) DispatchMessageA(&m);
    }
    corvala::skin::testing::pump();
  };
  auto selected = [&] {
    std::vector<int> s;
    for (int i = 0; i < 3; ++i) {
      if (Tile(i).getSelect()) s.push_back(i);
    }
    return s;
  };
  click(0, false);
  EXPECT_EQ(selected(), std::vector<int>{0});
  click(2, false);
  EXPECT_EQ(selected(), std::vector<int>{2});
  click(1, false);  // not a leader channel
  EXPECT_EQ(selected(), std::vector<int>{2});
  click(2, false);
  EXPECT_TRUE(selected().empty());
  click(0, false);
  click(2, true);  // a Shift-click adds only the clicked tile
  EXPECT_EQ(selected(), (std::vector<int>{0, 2}));
  click(0, false);  // a plain click on one of several leaves it alone selected
  EXPECT_EQ(selected(), std::vector<int>{0});
  Shot(Tile(0).m_hWnd, "tile_selected");
  // The crown and the volume thumb sit on the selected tile's header and
  // channel without a box or a fringe of their own: no white pixel around
  // the crown (the header is tinted while selected), no key colour, and no
  // half-key (purple) pixel anywhere near them.
  auto purple = [](std::uint32_t p) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return r > 120 && b > 120 && g + 60 < std::min(r, b);
  };
  struct Area {
    const char* what;
    CRect place;
    bool no_white;
  } const areas[] = {{"crown", CRect(43, 8, 73, 27), true}, {"volume", CRect(127, 45, 205, 70), false}};
  for (const Area& a : areas) {
    int white = 0, keyed = 0;
    for (int y = a.place.top; y < a.place.bottom; ++y)
      for (int x = a.place.left; x < a.place.right; ++x) {
        const std::uint32_t p = TilePixel(0, x, y) & 0xFFFFFF;
        white += p == 0xFFFFFF ? 1 : 0;
        keyed += purple(p) ? 1 : 0;
      }
    EXPECT_EQ(keyed, 0) << a.what;
    if (a.no_white) {
      EXPECT_EQ(white, 0) << a.what;
    }
  }

  Tile(0).SendMessage(WM_COMMAND, IDC_TILE_SOUND_ON, 0);
  EXPECT_EQ(Session(0).mute.load(), 1);
  EXPECT_TRUE(Tile(0).IsControlShown(IDC_TILE_MUTED));
  EXPECT_FALSE(Tile(0).IsControlShown(IDC_TILE_SOUND_ON));
  Tile(0).SendMessage(ON_UPDATE_TOT_COUNT, 42, 0);
  Tile(0).SendMessage(ON_UPDATE_USER_COUNT, 5, 0);
  Tile(0).SendMessage(ON_UPDATE_VOLUME, 150, 0);
  EXPECT_STREQ(Tile(0).ControlText(IDC_TILE_TALK_TIME), "42");
  EXPECT_STREQ(Tile(0).ControlText(IDC_TILE_MEMBERS), "5");
  Shot(Tile(0).m_hWnd, "tile_muted");
  Tile(0).SendMessage(WM_COMMAND, IDC_TILE_MUTED, 0);
  EXPECT_EQ(Session(0).mute.load(), 0);
  Tile(0).SendMessage(ON_UPDATE_TILE, 0, kTileFloorHeld);
  Shot(Tile(0).m_hWnd, "tile_holding");
  click(0, false);  // no selection change while holding the floor
  EXPECT_EQ(selected(), std::vector<int>{0});
}

// The tiles draw their faces from one set of pictures that all of them
// share: each tile still shows the face of its own state, and a tile that
// changes state changes only its own face.
TEST_F(BoardTest, EachTileShowsTheFaceOfItsOwnState) {
  ChannelBorderDlg& board = Open();
  // A spot on the bottom edge that no control covers, where the four faces
  // differ.
  auto face = [&](int i) {
    corvala::skin::testing::pump();
    return TilePixel(i, 3, 195) & 0xFFFFFF;
  };
  const std::uint32_t idle = face(0);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(face(i), idle) << i;
  board.SetChannelInfo(ThreeChannels().c_str());
  ASSERT_TRUE(PumpUntil([&] { return AllConnected(3); }));
  const std::uint32_t active = face(0), offered = face(3);
  EXPECT_EQ(face(1), active);
  EXPECT_EQ(face(7), offered);
  EXPECT_NE(active, idle);
  EXPECT_NE(offered, idle);
  EXPECT_NE(offered, active);
  auto click = [&](int i) {
    for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP}) {
      MSG m = corvala::skin::testing::message(Tile(i).m_hWnd, message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0,
                                              MAKELPARAM(100, 120));
      if (!Tile(i).PreTranslateMessage(&m)) DispatchMessageA(&m);
    }
  };
  click(0);
  const std::uint32_t selected = face(0);
  EXPECT_NE(selected, active);
  EXPECT_NE(selected, offered);
  EXPECT_EQ(face(1), active);
  EXPECT_EQ(face(2), active);
  EXPECT_EQ(face(3), offered);
  click(2);  // the selection moves: each of the two tiles follows it
  EXPECT_EQ(face(0), active);
  EXPECT_EQ(face(2), selected);
  EXPECT_EQ(face(1), active);
}

// A count tick (twice a second while anyone talks) repaints the labels
// whose text changed and nothing else of the tile, and the tile then looks
// as it does after a whole repaint.
TEST_F(BoardTest, ACountTickRepaintsOnlyTheLabelsWhoseTextChanged) {
  ChannelBorderDlg& board = Open();
  board.SetChannelInfo(ThreeChannels().c_str());
  ASSERT_TRUE(PumpUntil([&] { return AllConnected(3); }));
  ChannelViewDlg& tile = Tile(0);
  auto invalid = [&](int id) { return ::GetUpdateRect(::GetDlgItem(tile.m_hWnd, id), nullptr, FALSE) != FALSE; };
  auto picture = [&] {
    corvala::skin::testing::pump();
    platform::ui::WindowImage image;
    EXPECT_TRUE(platform::ui::compose_window(host_window_.m_hWnd, &image));
    return image.pixels;
  };
  struct Tick {
    UINT message;
    WPARAM value;
    int changed;  // the label that shows it; 0: none changes
  } const ticks[] = {{ON_UPDATE_TOT_COUNT, 41, IDC_TILE_TALK_TIME},
                     {ON_UPDATE_TOT_COUNT, 41, 0},
                     {ON_UPDATE_USER_COUNT, 7, IDC_TILE_MEMBERS}};
  for (const Tick& t : ticks) {
    SCOPED_TRACE(std::to_string(t.message) + " " + std::to_string(t.value));
    corvala::skin::testing::pump();
    tile.SendMessage(t.message, t.value, 0);
    for (int id : {IDC_TILE_TITLE, IDC_TILE_NUMBER, IDC_TILE_MEMBERS, IDC_TILE_TALK_TIME, IDC_TILE_TALK_KEY})
      EXPECT_EQ(invalid(id), id == t.changed) << id;
    EXPECT_FALSE(::GetUpdateRect(tile.m_hWnd, nullptr, FALSE)) << "the tile's face was invalidated";
    const std::vector<std::uint32_t> ticked = picture();
    tile.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    EXPECT_TRUE(ticked == picture()) << "the tick's picture differs from a whole repaint";
  }
  EXPECT_STREQ(tile.ControlText(IDC_TILE_TALK_TIME), "41");
  EXPECT_STREQ(tile.ControlText(IDC_TILE_MEMBERS), "7");
}

// The engine's own failures (a refused login, a relay drop and its
// reconnect) are shown on the fake engine module; a failure the tile is
// told of directly is shown here.
TEST_F(BoardTest, AConnectionFailureShowsItsNoticeAndLook) {
  Open();
  Tile(2).Error("[1001] no answer");
  EXPECT_STREQ(Tile(2).ControlText(IDC_TILE_TITLE), "Stopped");
  EXPECT_TRUE(Tile(2).IsControlShown(IDC_TILE_OFF));
  EXPECT_NE(Tile(2).notice(), nullptr);
  Shot(Tile(2).m_hWnd, "tile_failed");
}

TEST_F(BoardTest, SwitchOffDisconnectsOnTheSlotsThread) {
  ChannelBorderDlg& board = Open();
  board.SetChannelInfo(ThreeChannels().c_str());
  ASSERT_TRUE(PumpUntil([&] { return Tile(0).model().connected(); }));
  Tile(0).SendMessage(WM_COMMAND, IDC_TILE_ON, 0);
  ASSERT_TRUE(PumpUntil([&] { return Session(0).stops.load() == 1 && !Slot(0).DisconnectRunning(); }));
  Session(0).HoldStops(true);
  Slot(0).Disconnect();  // a second one after the first ended runs again
  ASSERT_TRUE(Slot(0).DisconnectRunning());
  Slot(0).Disconnect();  // and one while it runs does nothing
  Session(0).HoldStops(false);
  Slot(0).JoinDisconnect();
  EXPECT_EQ(Session(0).stops.load(), 2);
  ASSERT_TRUE(PumpUntil([&] { return !Tile(0).model().connected() && Tile(0).IsControlShown(IDC_TILE_OFF); }));
  EXPECT_FALSE(board.chosen().HasItem("100"));
  EXPECT_FALSE(Slot(0).GetChannelInfo().configured);
  Shot(Tile(0).m_hWnd, "tile_stopped");
  // The OFF switch offers what no slot shows.
  Tile(0).SendMessage(WM_COMMAND, IDC_TILE_OFF, 0);
  ASSERT_NE(Tile(0).picker(), nullptr);
  EXPECT_EQ(Tile(0).picker()->list().GetItemCount(), 1);
  EXPECT_STREQ(Tile(0).picker()->list().GetItemText(0, 1), "1");
}

// Log-out and shutdown stop the connected slots in board order, 50 ms
// apart, each on its own thread: the UI thread does not wait for them (the
// log-out returns while the stops are held), and a slot with nothing open
// is not stopped at all, so no pause is spent on it.
TEST_F(BoardTest, AllSlotsStopInBoardOrderSpacedOnlyWhereAChannelIsOpen) {
  for (const bool logout : {true, false}) {
    SCOPED_TRACE(logout ? "log-out" : "shutdown");
    ChannelBorderDlg& board = Open();
    // Channel 200 is not chosen: slots 0 and 1 connect 100 and 300.
    choose_ = [](const PTTChannelInfo& c) { return c.ID != "200"; };
    board.SetChannelInfo(ThreeChannels().c_str());
    ASSERT_TRUE(PumpUntil([&] { return AllConnected(2); }));
    g_stop_log.Take();
    const std::uint64_t called = platform::now_ms();
    if (logout) {
      for (FakeSession* s : sessions_) s->HoldStops(true);
      board.Disconnect();
      EXPECT_EQ(board.configured().GetSize(), 0);
      for (int i = 0; i < 32; ++i) EXPECT_FALSE(Slot(i).GetChannelInfo().configured) << i;
      for (FakeSession* s : sessions_) s->HoldStops(false);
      for (int i : {0, 1}) Slot(i).JoinDisconnect();
      ASSERT_TRUE(PumpUntil([&] { return !Tile(0).model().connected() && !Tile(1).model().connected(); }));
      for (int i = 2; i < 32; ++i) EXPECT_EQ(Session(i).stops.load(), 0) << i;
    }
    board_.reset();  // shutdown: the board stops its slots as it goes
    host_window_.DestroyWindow();
    corvala::skin::testing::pump();
    const std::vector<StopBegun> stops = g_stop_log.Take();
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].slot, 0);
    EXPECT_EQ(stops[1].slot, 1);
    EXPECT_GE(stops[1].ms - called, 50u);
  }
}

// With no channel open, the board ends without stopping any slot.
TEST_F(BoardTest, NothingIsStoppedWhenNoChannelIsOpen) {
  Open();
  g_stop_log.Take();
  board_.reset();
  EXPECT_TRUE(g_stop_log.Take().empty());
}

// A channel picked onto a slot whose stop is still running: the new
// channel starts only once the stop is done, and the stop neither resets
// the new record nor ends the new session.
TEST_F(BoardTest, AChannelPickedOntoASlotBeingStoppedStartsAfterTheStop) {
  ChannelBorderDlg& board = Open();
  board.SetChannelInfo(ThreeChannels().c_str());
  ASSERT_TRUE(PumpUntil([&] { return Tile(0).model().connected() && Tile(2).model().connected(); }));
  // Channel 300 is freed for the picker.
  Tile(2).SendMessage(WM_COMMAND, IDC_TILE_ON, 0);
  ASSERT_TRUE(PumpUntil([&] { return Session(2).stops.load() == 1 && !Slot(2).DisconnectRunning(); }));

  Session(0).HoldStops(true);
  Tile(0).SendMessage(WM_COMMAND, IDC_TILE_OFF, 0);
  ASSERT_NE(Tile(0).picker(), nullptr);
  ASSERT_EQ(Tile(0).picker()->list().GetItemCount(), 1);
  Tile(0).picker()->PickRow(0);
  ASSERT_TRUE(PumpUntil([&] { return Slot(0).DisconnectRunning() && Slot(0).GetChannelInfo().ID == "300"; }));
  EXPECT_EQ(Session(0).starts.load(), 1);  // not while the old channel stops

  Session(0).HoldStops(false);
  ASSERT_TRUE(PumpUntil([&] { return Session(0).starts.load() == 2 && !Slot(0).DisconnectRunning(); }));
  Slot(0).JoinDisconnect();
  EXPECT_EQ(Session(0).stops.load(), 1);
  EXPECT_EQ(Session(0).Channel().ID, "300");
  EXPECT_TRUE(Slot(0).GetChannelInfo().configured);
  EXPECT_EQ(Slot(0).GetChannelInfo().ID, "300");
  ASSERT_TRUE(PumpUntil([&] { return Session(0).GetChannelStatus().connected && Tile(0).model().connected(); }));
}

TEST_F(BoardTest, PasswordChannelUsesTheDialogsPassword) {
  ChannelBorderDlg& board = Open();
  board.SetChannelInfo(PlainConfig(ChannelXml("100", 1, "leader=\"yes\" private=\"true\"") +
                                   ChannelXml("200", 2, "leader=\"yes\" private=\"true\""))
                           .c_str());
  passwordOk_ = true;
  ASSERT_TRUE(PumpUntil([&] { return Tile(0).model().connected(); }));
  EXPECT_STREQ(Session(0).Channel().authKey2, "secret");
  EXPECT_EQ(passwordTitles_.front(), "Team 100");
}

TEST_F(BoardTest, CancelledPasswordPlacesNothing) {
  passwordOk_ = false;
  ChannelBorderDlg& board = Open();
  board.SetChannelInfo(PlainConfig(ChannelXml("100", 1, "leader=\"yes\" private=\"true\"")).c_str());
  ASSERT_TRUE(PumpUntil([&] { return !passwordTitles_.empty(); }));
  corvala::skin::testing::pump();
  EXPECT_EQ(Session(0).starts.load(), 0);
  EXPECT_STREQ(Tile(0).ControlText(IDC_TILE_TITLE), " ");
}

TEST_F(BoardTest, ConfigurationFailures) {
  ChannelBorderDlg& board = Open();
  board.SetChannelInfo("no xml at all");
  ASSERT_TRUE(PumpUntil([&] { return !host_.failures.empty(); }));
  EXPECT_FALSE(login_.Copy().loggedIn);

  board.SetChannelInfo(PlainConfig(ChannelXml("100", 1, "")).c_str());
  ASSERT_TRUE(PumpUntil([&] { return host_.noLeader == 1; }));
  EXPECT_EQ(Session(0).starts.load(), 0);
}

TEST_F(BoardTest, VersionTestClosesOrGoesOn) {
  const struct {
    const char* name;
    const char* minimum;
    const char* upgrade;
    bool confirm;
    int closed;
    size_t opened;
    bool connects;
  } cases[] = {
      {"newer program", "1.5.0", "must", false, 0, 0, true},
      {"optional update declined", "9.0.0", "", false, 0, 0, true},
      {"mandatory update declined", "9.0.0", "must", false, 1, 0, false},
      {"update confirmed", "9.0.0", "", true, 1, 1, false},
  };
  ChannelBorderDlg& board = Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    closed_ = 0;
    opened_.clear();
    confirmUpdate_ = c.confirm;
    host_.leaders = -1;
    board.SetChannelInfo(PlainConfig(ChannelXml("quiet1", 1), c.minimum, c.upgrade).c_str());
    corvala::skin::testing::pump();
    EXPECT_EQ(closed_, c.closed);
    EXPECT_EQ(opened_.size(), c.opened);
    EXPECT_EQ(host_.leaders == 1, c.connects);
    board.Disconnect();
    for (int i = 0; i < 32; ++i) Slot(i).JoinDisconnect();
    corvala::skin::testing::pump();
  }
  EXPECT_STREQ(GetProvisionInfo().UpgradeURL, "https://update.example/corvala");
}

TEST_F(BoardTest, BadgesTalkKeyAndOpenButton) {
  ChannelBorderDlg& board = Open();
  board.SetChannelInfo(ThreeChannels().c_str());
  ASSERT_TRUE(PumpUntil([&] { return AllConnected(3); }));
  CountingPttWindow& window = *windows_[0];
  const struct {
    int count;
    const char* text;
    bool shown;
  } badges[] = {{0, "", false}, {99, "99", true}, {100, "99+", true}};
  for (const auto& b : badges) {
    window.unread = b.count;
    window.clips = b.count;
    Tile(0).SendMessage(ON_UPDATE_TILE, 1, kTileClipsOrChat);  // chat line
    Tile(0).SendMessage(ON_UPDATE_TILE, 0, kTileClipsOrChat);  // clip list
    EXPECT_EQ(Tile(0).IsControlShown(IDC_TILE_CHAT_BADGE), b.shown) << b.count;
    EXPECT_EQ(Tile(0).IsControlShown(IDC_TILE_CLIP_BADGE), b.shown) << b.count;
    if (b.shown) {
      EXPECT_STREQ(Tile(0).ControlText(IDC_TILE_CHAT_BADGE), b.text);
      EXPECT_STREQ(Tile(0).ControlText(IDC_TILE_CLIP_BADGE), b.text);
    }
  }
  window.unread = 3;
  window.clips = 12;
  Tile(0).SendMessage(ON_UPDATE_TILE, 1, kTileClipsOrChat);
  Tile(0).SendMessage(ON_UPDATE_TILE, 0, kTileClipsOrChat);
  Shot(Tile(0).m_hWnd, "tile_badges");
  // A press on the clip badge opens the clip list, on the chat badge the chat.
  HWND clip = ::GetDlgItem(Tile(0).m_hWnd, IDC_TILE_CLIP_BADGE);
  MSG press = corvala::skin::testing::message(clip, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  EXPECT_TRUE(Tile(0).PreTranslateMessage(&press));
  HWND chat = ::GetDlgItem(Tile(0).m_hWnd, IDC_TILE_CHAT_BADGE);
  press = corvala::skin::testing::message(chat, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  EXPECT_TRUE(Tile(0).PreTranslateMessage(&press));
  EXPECT_EQ(window.opened, (std::vector<int>{1, 2}));
  EXPECT_FALSE(Tile(0).IsControlShown(IDC_TILE_CHAT_BADGE));
  // The talk key asks for the floor on the press and releases it on the
  // release; a Shift press does neither.
  HWND key = ::GetDlgItem(Tile(0).m_hWnd, IDC_TILE_TALK_KEY);
  for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP}) {
    MSG m = corvala::skin::testing::message(key, message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0, 0);
    Tile(0).PreTranslateMessage(&m);
  }
  MSG shifted = corvala::skin::testing::message(key, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 0);
  Tile(0).PreTranslateMessage(&shifted);
  EXPECT_EQ(window.locks, 1);
  EXPECT_EQ(window.unlocks, 1);
}

TEST_F(BoardTest, TheOpenButtonShowsThePttWindowWhoseCountsFeedTheTilesBadges) {
  // The real PTT window with its pages over a real record database; each
  // window's session is a PlayerInstance without an engine, whose events
  // the test delivers as the engine's event thread would.
  char folder[] = "/tmp/board_ptt_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  RecordDB db(std::string(folder) + "/");
  ASSERT_TRUE(db.Open());
  LoginInfo login;
  login.userId = "me";
  login.Name = "Me";
  login.Address = "disco.example";
  login.server.IP = "127.0.0.1";
  login.server.ID = "S1";
  login_.Assign(login);
  SessionAccount account;
  FillFromLogin(account, login);
  account.textChatOption = "true";
  SetSessionAccount(account);
  zelbase::DllInvoker noEngine;
  std::vector<std::unique_ptr<PlayerInstance>> players;
  std::vector<PttDlgWindow*> windows;
  env_.factory.window = [&](ChannelSession&, HWND board) {
    players.push_back(std::make_unique<PlayerInstance>(noEngine));
    auto window = std::make_unique<PttDlgWindow>(players.back().get(), &noEngine, board, &db, &login_);
    players.back()->SetPttWindow(&window->dialog());
    windows.push_back(window.get());
    return window;
  };
  ChannelBorderDlg& board = Open();
  ASSERT_EQ(windows.size(), 32u);
  board.SetChannelInfo(ThreeChannels().c_str());
  ASSERT_TRUE(PumpUntil([&] { return AllConnected(3); }));
  PTTChannelInfo channel = Session(0).Channel();
  channel.textChatEnable = "true";
  players[0]->SetChannelInfo(channel);
  players[0]->OnStarted(0, 0, 0, nullptr, nullptr);
  windows[0]->dialog().DrainEvents();
  ASSERT_TRUE(windows[0]->IsWindow());
  ASSERT_NE(windows[0]->tabs(), nullptr);
  EXPECT_FALSE(windows[0]->dialog().IsWindowVisible());

  // Two clips of today for this channel, one of another channel.
  for (const char* id : {"100", "100", "200"}) {
    PTTRecordInfo r;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    r.lockedTime.Format("%.4d-%.2d-%.2d 00:00:01", now.wYear, now.wMonth, now.wDay);
    r.savedTime = r.lockedTime;
    r.lockedName = "Talker";
    r.filePath = (std::string(folder) + "/clip.wav").c_str();
    r.channelId = id;
    r.serverAddress = login.server.IP;
    r.serverId = login.server.ID;
    ASSERT_TRUE(db.InsertPTT(r));
  }
  // A chat line while the window is hidden is unread.
  players[0]->OnMessageReceived("u1", "Talker", "units at gate 4");
  ASSERT_TRUE(PumpUntil([&] { return windows[0]->UnreadChatCount() == 1; }));
  EXPECT_EQ(windows[0]->TodayClipCount(), 2);
  Tile(0).SendMessage(ON_UPDATE_TILE, 1, kTileClipsOrChat);
  Tile(0).SendMessage(ON_UPDATE_TILE, 0, kTileClipsOrChat);
  EXPECT_STREQ(Tile(0).ControlText(IDC_TILE_CLIP_BADGE), "2");
  EXPECT_STREQ(Tile(0).ControlText(IDC_TILE_CHAT_BADGE), "1");

  // Opened on its chat tab: the line is read there, listed from the table.
  Tile(0).SendMessage(WM_COMMAND, IDC_TILE_OPEN, 0);
  EXPECT_TRUE(windows[0]->dialog().IsWindowVisible());
  EXPECT_EQ(windows[0]->UnreadChatCount(), 0);
  EXPECT_FALSE(Tile(0).IsControlShown(IDC_TILE_CHAT_BADGE));
  EXPECT_NE(windows[0]->tabs()->Chat().LogText().str().find("units at gate 4"), std::string::npos);

  // It opens beside its tile, not over it, wholly on the display.
  PTTDlg& dialog = windows[0]->dialog();
  CRect tile, ptt;
  Tile(0).GetWindowRect(&tile);
  dialog.GetWindowRect(&ptt);
  EXPECT_TRUE(ptt.left >= tile.right || ptt.right <= tile.left) << "the PTT window covers its tile";
  const RECT display = platform::ui::display_bounds_of(ptt);
  EXPECT_TRUE(ptt.left >= display.left && ptt.top >= display.top && ptt.right <= display.right &&
              ptt.bottom <= display.bottom);
  Shot(dialog.m_hWnd, "ptt_window_chat");
  // The chat page's colour goes down to the window's bottom, and SEND's
  // face starts on the row where the input's well starts.
  EXPECT_EQ(corvala::skin::testing::shown_pixel(dialog.m_hWnd, 175, 536) & 0xFFFFFF, 0xEBEBEBu);
  auto first_row = [&](int x) {
    for (int y = 462; y < 530; ++y)
      if ((corvala::skin::testing::shown_pixel(dialog.m_hWnd, x, y) & 0xFFFFFF) != 0xEBEBEB) return y;
    return -1;
  };
  EXPECT_EQ(first_row(304), first_row(136)) << "SEND is not level with its input";

  // The close box, pressed and released where it is drawn, hides the window.
  CPoint box(327, 21);
  dialog.ClientToScreen(&box);
  HWND exit = ::WindowFromPoint(box);
  ASSERT_TRUE(exit != nullptr && ::GetParent(exit) == dialog.m_hWnd) << "no close box at its place";
  for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP}) {
    MSG m = corvala::skin::testing::message(exit, message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0,
                                            MAKELPARAM(12, 13), box);
    if (!dialog.PreTranslateMessage(&m)) DispatchMessageA(&m);
  }
  corvala::skin::testing::pump();
  EXPECT_FALSE(dialog.IsWindowVisible()) << "the close box did not close the PTT window";
  Tile(0).SendMessage(WM_COMMAND, IDC_TILE_OPEN, 0);
  EXPECT_TRUE(dialog.IsWindowVisible());

  Tile(0).SendMessage(ON_UPDATE_TILE, 0, kTileError);  // the reconnect look hides it
  EXPECT_FALSE(windows[0]->dialog().IsWindowVisible());
  for (auto& p : players) p->SetPttWindow(nullptr);
  board_.reset();
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

TEST_F(BoardTest, IndicationsReachTheMainWindow) {
  ChannelBorderDlg& board = Open();
  host_.window = host_window_.m_hWnd;
  const struct {
    UINT in;
    WPARAM w;
    UINT out;
  } relays[] = {
      {ON_CHANNEL_EMERGENCY, 1, 2129},       {ON_CHANNEL_EMERGENCY_COUNT, 0, 2130},
      {ON_CHANNEL_EMERGENCY_TOT, 30, 2131},  {ON_CHANNEL_EMERGENCY_UNLOCKED, 0, 2132},
      {EVENT_KEY_LOCK, 7, 2134},
      {EVENT_KEY_UNLOCK, 7, 2135},
  };
  for (const auto& r : relays) {
    board.SendMessage(r.in, r.w, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, host_window_.m_hWnd, r.out, r.out, PM_REMOVE)) << r.in;
    EXPECT_EQ(m.wParam, r.w) << r.in;
  }
  board.SendMessage(ON_CHANNEL_DUPLICATED, reinterpret_cast<WPARAM>(new PTTChannelInfo), 0);
  MSG duplicated;
  EXPECT_TRUE(PeekMessageA(&duplicated, host_window_.m_hWnd, 2133, 2133, PM_REMOVE));
  // The tile's keys: space talks through the board, Enter is swallowed.
  MSG space = corvala::skin::testing::message(Tile(0).m_hWnd, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_TRUE(Tile(0).PreTranslateMessage(&space));
  MSG enter = corvala::skin::testing::message(Tile(0).m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(Tile(0).PreTranslateMessage(&enter));
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, board.m_hWnd, EVENT_KEY_LOCK, EVENT_KEY_LOCK, PM_REMOVE));
  // Commands of the board's own range do nothing.
  board.SendMessage(WM_COMMAND, 30500, 0);
}

TEST_F(BoardTest, ChannelMessagesFromThePttWindows) {
  ChannelBorderDlg& board = Open();
  board.SetChannelInfo(ThreeChannels().c_str());
  ASSERT_TRUE(PumpUntil([&] { return AllConnected(3); }));
  // A failure the session stored: the slot stops, the tile shows it.
  // The PTT windows post copies of the record, which the board frees.
  auto* failed = new PTTChannelInfo(Slot(1).GetChannelInfo());
  failed->lastErrorText = "[1009] wrong password";
  board.SendMessage(ON_CHANNEL_CONNECT_FAIL, reinterpret_cast<WPARAM>(failed), 0);
  Slot(1).JoinDisconnect();
  EXPECT_EQ(Session(1).stops.load(), 1);
  EXPECT_FALSE(board.chosen().HasItem("200"));
  EXPECT_STREQ(Tile(1).ControlText(IDC_TILE_TITLE), "Stopped");
  // A disconnect of a channel no slot chose changes nothing.
  auto* stranger = new PTTChannelInfo;
  stranger->ID = "999";
  board.SendMessage(ON_CHANNEL_DISCONNECT, reinterpret_cast<WPARAM>(stranger), 0);
  board.SendMessage(ON_CHANNEL_DISCONNECT, reinterpret_cast<WPARAM>(new PTTChannelInfo(Slot(2).GetChannelInfo())), 0);
  // One still queued when the board goes is freed with it.
  board.PostMessage(ON_CHANNEL_CONNECT_FAIL, reinterpret_cast<WPARAM>(new PTTChannelInfo), 0);
  Slot(2).JoinDisconnect();
  EXPECT_EQ(Session(2).stops.load(), 1);
  EXPECT_EQ(Session(0).stops.load(), 0);
  EXPECT_EQ(board.chosen().GetSize(), 1);
  // Log-out: every slot stops on its own thread.
  login_.Update([](LoginInfo& l) { l.loggedIn = false; });
  board.Disconnect();
  for (int i = 0; i < 32; ++i) Slot(i).JoinDisconnect();
  ASSERT_TRUE(PumpUntil([&] { return !Tile(0).model().connected(); }));
  EXPECT_EQ(board.configured().GetSize(), 0);
  EXPECT_EQ(Tile(0).model().Background(), TileBackground::offered);
  Shot(host_window_.m_hWnd, "board_logged_out_again");
}

}  // namespace
}  // namespace board_test
