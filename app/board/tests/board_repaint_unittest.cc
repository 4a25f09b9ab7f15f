// The board in the main window shows what it holds at each moment a
// dispatcher meets: channels connected, the count ticks, the selection
// moving, the talk key held and released, a member talking, LOG OUT and a
// new log-in. At each moment the main window's picture is compared with the
// picture of its whole repaint; the failure names the moment and the area.
#include <gtest/gtest.h>

#include <functional>

#include "app/board/tests/board_fixture.h"
#include "platform/ui/testing/repaint_check.h"

namespace board_test {
namespace {

struct Moment {
  const char* what;
  std::function<void()> act;
};

class BoardRepaint : public BoardTest {
 protected:
  void Run(const std::vector<Moment>& moments) {
    for (const Moment& m : moments) {
      m.act();
      corvala::skin::testing::pump();
      EXPECT_REPAINT_STABLE(host_window_.m_hWnd, std::string("board: ") + m.what);
    }
  }
  // A press and release on a tile's face (shift: with Shift held), through
  // the tile's input filter.
  void ClickTile(int i, bool shift = false) {
    for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP}) {
      const WPARAM keys = (shift ? MK_SHIFT : 0) | (message == WM_LBUTTONDOWN ? MK_LBUTTON : 0);
      MSG m = corvala::skin::testing::message(Tile(i).m_hWnd, message, keys, MAKELPARAM(100, 120));
      if (!Tile(i).PreTranslateMessage(&m)) DispatchMessageA(&m);
    }
  }
  void PressTalkKey(int i, bool down) {
    HWND key = ::GetDlgItem(Tile(i).m_hWnd, IDC_TILE_TALK_KEY);
    MSG m = corvala::skin::testing::message(key, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? MK_LBUTTON : 0, 0);
    if (!Tile(i).PreTranslateMessage(&m)) DispatchMessageA(&m);
  }
  void Connect() {
    board_->SetChannelInfo(PlainConfig(ChannelXml("100", 1) + ChannelXml("200", 2, "leader=\"no\"") +
                                       ChannelXml("300", 3)).c_str());
    ASSERT_TRUE(PumpUntil([&] { return AllConnected(3); }));
  }
  void LogOut() {
    login_.Update([](LoginInfo& l) { l.loggedIn = false; });
    board_->Disconnect();
    for (int i = 0; i < 32; ++i) Slot(i).JoinDisconnect();
    ASSERT_TRUE(PumpUntil([&] { return !Tile(0).model().connected(); }));
  }
};

TEST_F(BoardRepaint, ConnectedTicksSelectionAndTheTalkKey) {
  Open();
  Run({
      {"logged out", [] {}},
      {"three channels connected", [&] { Connect(); }},
      {"a talk-time tick", [&] { Tile(0).SendMessage(ON_UPDATE_TOT_COUNT, 41, 0); }},
      {"the same count again", [&] { Tile(0).SendMessage(ON_UPDATE_TOT_COUNT, 41, 0); }},
      {"a member count tick", [&] { Tile(0).SendMessage(ON_UPDATE_USER_COUNT, 7, 0); }},
      {"the first tile selected", [&] { ClickTile(0); }},
      {"the selection moved to the third tile", [&] { ClickTile(2); }},
      {"the first tile added with Shift", [&] { ClickTile(0, true); }},
      {"the talk key pressed", [&] { PressTalkKey(0, true); }},
      {"the floor requested", [&] { Tile(0).SendMessage(ON_UPDATE_TILE, 0, kTileFloorRequested); }},
      {"the floor held", [&] { Tile(0).SendMessage(ON_UPDATE_TILE, 0, kTileFloorHeld); }},
      {"the talk key released", [&] { PressTalkKey(0, false); }},
      {"the floor released", [&] { Tile(0).SendMessage(ON_UPDATE_TILE, 0, kTileFloorReleased); }},
      {"another member holds the floor", [&] { Tile(2).SendMessage(ON_UPDATE_TILE, 0, kTileFloorTaken); }},
      {"the floor free again", [&] { Tile(2).SendMessage(ON_UPDATE_TILE, 0, kTileFloorFree); }},
      {"the selection cleared", [&] {
         ClickTile(0);
         ClickTile(0);
       }},
  });
}

TEST_F(BoardRepaint, LogOutAndANewLogIn) {
  Open();
  Connect();
  ClickTile(0);
  corvala::skin::testing::pump();
  Run({
      {"logged out with a tile selected", [&] { LogOut(); }},
      {"logged in again", [&] {
         login_.Update([](LoginInfo& l) { l.loggedIn = true; });
         Connect();
       }},
      {"the first tile selected after the new log-in", [&] { ClickTile(0); }},
  });
}

// The board's scroll bar pages the tiles.
TEST_F(BoardRepaint, PagedByTheScrollBar) {
  ChannelBorderDlg& board = Open(915, 228 + 216);
  auto page = [&](WORD code) {
    board.SendMessage(WM_VSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(board.scrollBar().m_hWnd));
  };
  Run({
      {"first page", [] {}},
      {"a page down", [&] { page(SB_PAGEDOWN); }},
      {"the last page", [&] {
         for (int i = 0; i < 4; ++i) page(SB_PAGEDOWN);
       }},
      {"back a page", [&] { page(SB_PAGEUP); }},
  });
}

}  // namespace
}  // namespace board_test
