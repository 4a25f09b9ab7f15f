// The board's dialogs on the off-screen display: the channel-list pop-up
// (40 channels, the first 32 kept), the picker's rebuild, sort and pick,
// and the password dialog's OK rules.
#include <gtest/gtest.h>

#include "app/board/channel_auth.h"
#include "app/board/main_channel_list_dlg.h"
#include "app/board/tests/board_fixture.h"
#include "app/board/view_channel_list_dlg.h"
#include "platform/ui/testing/repaint_check.h"

namespace board_test {
namespace {

using corvala::skin::testing::pump;

class ModelessChannelList : public MainChannelListDlg {
 public:
  using MainChannelListDlg::MainChannelListDlg;
  BOOL Open() { return CDialog::Create(IDD_CHANNEL_LIST, nullptr); }
};

// Adds forty channels "Team 1" to "Team 40" (IDs from 1000); with `locks`,
// every third asks for a password.
void AddFortyChannels(PTTChannelList& all, bool locks) {
  for (int i = 0; i < 40; ++i) {
    PTTChannelInfo r;
    r.ID = CString(std::to_string(1000 + i));
    r.No = CString(std::to_string(i + 1));
    r.Name = CString("Team " + std::to_string(i + 1));
    r.Description = "Field unit";
    r.private_ = locks && i % 3 == 0 ? "true" : "";
    r.configured = true;
    all.AddItem(r);
  }
}

TEST_F(BoardTest, PopUpKeepsTheFirst32CheckedChannels) {
  PTTChannelList all, chosen;
  AddFortyChannels(all, true);
  ModelessChannelList popup(&all, &chosen, nullptr, BOARD_TEST_STRINGS);
  ASSERT_TRUE(popup.Open());
  pump();
  EXPECT_EQ(popup.list().GetItemCount(), 40);
  EXPECT_STREQ(popup.list().GetItemText(0, 2), "Team 1");
  popup.list().SetCheck(1, TRUE);
  Shot(popup.m_hWnd, "channel_list_popup");
  // Forty rows do not fit: the vertical bar shows; the columns fit the
  // width: no horizontal bar.
  EXPECT_TRUE(popup.list().m_SkinVerticleScrollbar.IsWindowVisible());
  EXPECT_FALSE(popup.list().m_SkinHorizontalScrollbar.IsWindowVisible());
  popup.selectAll().SetCheck(BST_CHECKED);
  popup.OnSelectAll();
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(popup.list().GetCheck(i)) << i;
  popup.OnOk();
  ASSERT_EQ(chosen.GetSize(), 32);
  EXPECT_STREQ(chosen.GetItem(0).ID, "1000");
  EXPECT_STREQ(chosen.GetItem(31).ID, "1031");
  EXPECT_EQ(popup.selectAll().GetCheck(), BST_UNCHECKED);
  popup.DestroyWindow();
}

// The pop-up at each step of a choice: its picture equals its whole
// repaint.
TEST_F(BoardTest, PopUpRepaintsAsShownThroughAChoice) {
  PTTChannelList all, chosen;
  AddFortyChannels(all, false);
  ModelessChannelList popup(&all, &chosen, nullptr, BOARD_TEST_STRINGS);
  ASSERT_TRUE(popup.Open());
  CMainSkinListCtrl& list = popup.list();
  auto wheel = [&](int delta) { list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), 0); };
  const struct {
    const char* what;
    std::function<void()> act;
  } moments[] = {
      {"opened", [] {}},
      {"a row checked", [&] { list.SetCheck(1, TRUE); }},
      {"wheeled down", [&] { wheel(-120 * 3); }},
      {"wheeled back up", [&] { wheel(120 * 3); }},
      {"the list's bar a line down",
       [&] { list.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0); }},
      {"every channel checked",
       [&] {
         popup.selectAll().SetCheck(BST_CHECKED);
         popup.OnSelectAll();
       }},
  };
  for (const auto& m : moments) {
    m.act();
    pump();
    EXPECT_REPAINT_STABLE(popup.m_hWnd, std::string("channel list pop-up: ") + m.what);
  }
  popup.DestroyWindow();
}

TEST_F(BoardTest, PickerRebuildsSortsAndPicks) {
  ChannelBorderDlg& board = Open();
  choose_ = [](const PTTChannelInfo& r) { return r.ID == "a"; };
  board.SetChannelInfo(PlainConfig(ChannelXml("a", 1) + ChannelXml("b", 10) + ChannelXml("c", 9) +
                                   ChannelXml("d", 2, "leader=\"yes\" private=\"true\""))
                           .c_str());
  ASSERT_TRUE(PumpUntil([&] { return AllConnected(1); }));
  ChannelViewDlg& tile = Tile(1);
  tile.SendMessage(WM_COMMAND, IDC_TILE_OFF, 0);
  ViewChannelListDlg* picker = tile.picker();
  ASSERT_NE(picker, nullptr);
  CSkinListCtrl& list = picker->list();
  ASSERT_EQ(list.GetItemCount(), 3);  // b, c, d: what no slot shows, by number
  EXPECT_STREQ(list.GetItemText(0, 1), "2");
  Shot(picker->m_hWnd, "channel_picker");
  EXPECT_REPAINT_STABLE(picker->m_hWnd, "channel picker: opened from a tile's OFF switch");
  // Three rows fit and so do the columns: no bar beside or under the list,
  // the last column (the description) ends where the list ends, and the
  // hint under the list is not covered (its text shows in its band).
  EXPECT_FALSE(list.m_SkinVerticleScrollbar.IsWindowVisible());
  EXPECT_FALSE(list.m_SkinHorizontalScrollbar.IsWindowVisible());
  CRect client;
  list.GetClientRect(&client);
  int widths = 0;
  for (int column = 0; column < 4; ++column) widths += list.GetColumnWidth(column);
  EXPECT_EQ(widths, client.Width());
  int hint_ink = 0;
  for (int y = 278; y < 295; ++y)
    for (int x = 60; x < 410; ++x) {
      const std::uint32_t p = corvala::skin::testing::shown_pixel(picker->m_hWnd, x, y);
      hint_ink += ((p >> 8) & 0xFF) > 0x60 ? 1 : 0;  // the hint's grey on the dark panel
    }
  EXPECT_GT(hint_ink, 50) << "the hint under the list is covered";

  picker->SortByNumber();  // ascending
  picker->SortByNumber();  // descending: 10, 9, 2
  EXPECT_STREQ(list.GetItemText(0, 1), "10");
  EXPECT_STREQ(list.GetItemText(2, 1), "2");
  picker->PickRow(1);  // shows channel c
  picker->PickRow(7);  // no such row: nothing
  ASSERT_TRUE(PumpUntil([&] { return tile.model().connected(); }));
  EXPECT_STREQ(Session(1).Channel().ID, "c");
  EXPECT_EQ(tile.picker(), nullptr);  // freed once the channel is placed
  EXPECT_TRUE(board.chosen().HasItem("c"));

  // A second OFF click on another tile offers b and d only.
  Tile(2).SendMessage(WM_COMMAND, IDC_TILE_OFF, 0);
  ASSERT_NE(Tile(2).picker(), nullptr);
  EXPECT_EQ(Tile(2).picker()->list().GetItemCount(), 2);
  // Closing the picker's window posts its close; the tile frees it after.
  Tile(2).picker()->SendMessage(WM_CLOSE);
  EXPECT_NE(Tile(2).picker(), nullptr);
  pump();
  EXPECT_EQ(Tile(2).picker(), nullptr);
}

// Enter in the pop-up is its OK: the ticked channels are chosen, whichever
// control has the focus; Escape closes it with nothing chosen.
TEST_F(BoardTest, PopUpTakesEnterAsOkAndEscapeAsClose) {
  struct Case {
    UINT key;
    INT_PTR result;
    int chosen;
  } const cases[] = {{VK_RETURN, IDOK, 2}, {VK_ESCAPE, IDCANCEL, 0}};
  for (const Case& c : cases) {
    PTTChannelList all, chosen;
    AddFortyChannels(all, false);
    ModelessChannelList popup(&all, &chosen, nullptr, BOARD_TEST_STRINGS);
    ASSERT_TRUE(popup.Open());
    pump();
    popup.list().SetCheck(0, TRUE);
    popup.list().SetCheck(2, TRUE);
    popup.list().SetFocus();
    MSG m = corvala::skin::testing::message(popup.list().m_hWnd, WM_KEYDOWN, c.key, 0);
    EXPECT_TRUE(popup.PreTranslateMessage(&m));
    INT_PTR result = 0;
    EXPECT_TRUE(platform::ui::dialog_ended(popup.m_hWnd, &result)) << c.key;
    EXPECT_EQ(result, c.result);
    ASSERT_EQ(chosen.GetSize(), c.chosen);
    if (c.chosen) {
      EXPECT_STREQ(chosen.GetItem(1).ID, "1002");
    }
    popup.DestroyWindow();
  }
}

// Enter in the picker picks the selected row, as a double click does.
TEST_F(BoardTest, PickerTakesEnterForTheSelectedRow) {
  ChannelBorderDlg& board = Open();
  choose_ = [](const PTTChannelInfo& r) { return r.ID == "a"; };
  board.SetChannelInfo(PlainConfig(ChannelXml("a", 1) + ChannelXml("b", 10) + ChannelXml("c", 9)).c_str());
  ASSERT_TRUE(PumpUntil([&] { return AllConnected(1); }));
  ChannelViewDlg& tile = Tile(1);
  tile.SendMessage(WM_COMMAND, IDC_TILE_OFF, 0);
  ViewChannelListDlg* picker = tile.picker();
  ASSERT_NE(picker, nullptr);
  CSkinListCtrl& list = picker->list();
  ASSERT_EQ(list.GetItemCount(), 2);  // c (9), b (10)
  list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  list.SetFocus();
  MSG m = corvala::skin::testing::message(list.m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(picker->PreTranslateMessage(&m));
  ASSERT_TRUE(PumpUntil([&] { return tile.model().connected(); }));
  EXPECT_STREQ(Session(1).Channel().ID, "b");
}

TEST_F(BoardTest, PickerDoesNothingWhileLoggedOut) {
  Open();
  Tile(0).SendMessage(WM_COMMAND, IDC_TILE_OFF, 0);
  EXPECT_EQ(Tile(0).picker(), nullptr);
}

class ModelessAuth : public ChannelAuth {
 public:
  using ChannelAuth::ChannelAuth;
  BOOL Open() { return CDialog::Create(IDD_CHANNEL_AUTH, nullptr); }
};

TEST_F(BoardTest, PasswordDialogNeedsAPassword) {
  ModelessAuth dialog("Team 100", nullptr);
  ASSERT_TRUE(dialog.Open());
  pump();
  CRect r;
  dialog.GetClientRect(&r);
  EXPECT_EQ(r.Width(), 310);
  EXPECT_EQ(r.Height(), 200);
  HWND edit = ::GetDlgItem(dialog.m_hWnd, IDC_AUTH_PASSWORD & 0xFFFF);
  if (edit == nullptr) edit = ::GetDlgItem(dialog.m_hWnd, IDC_AUTH_PASSWORD);
  ASSERT_NE(edit, nullptr);
  Shot(dialog.m_hWnd, "password_dialog");

  // OK with an empty field keeps the dialog open, the focus in the field.
  dialog.SendMessage(WM_COMMAND, IDC_AUTH_OK & 0xFFFF, 0);
  INT_PTR result = 0;
  EXPECT_FALSE(platform::ui::dialog_ended(dialog.m_hWnd, &result));
  EXPECT_EQ(::GetFocus(), edit);

  // Enter with a password ends it with OK.
  ::SetWindowTextA(edit, "s3cret");
  MSG m = corvala::skin::testing::message(edit, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(dialog.PreTranslateMessage(&m));
  EXPECT_TRUE(platform::ui::dialog_ended(dialog.m_hWnd, &result));
  EXPECT_EQ(result, IDOK);
  EXPECT_STREQ(dialog.GetPassword(), "s3cret");
  dialog.DestroyWindow();
}

}  // namespace
}  // namespace board_test
