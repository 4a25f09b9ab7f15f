// The members tab: the order and the entries, the user's own record left
// out but counted, links only in group-call mode and a link click naming
// its entry, the two toggles, the talk key passed to the window.
#include <gtest/gtest.h>

#include "app/ptt/ptt_ids.h"
#include "app/ptt/tabs/tab_ids.h"
#include "app/ptt/tabs/tab_players.h"
#include "app/ptt/tabs/tests/tab_test.h"

namespace tabs_test {
namespace {

// Tests the members page on a host window, over a member list and a group-call switch that the
// fixture owns. The tests call SetUserCount to fill the list, then read its text and character
// formats or look at what the host received. The page asks for the mode through a function, so a
// changed groupCall_ shows in the list after the next SetUserCount. It points to the host and the
// member list, so TearDown destroys it before the base's parts.
class TabPlayersTest : public TabTest {
 protected:
  void SetUp() override {
    TabTest::SetUp();
    // The members are added out of order, with mixed case, the statuses 0, 1 and 2, and the user's
    // own record among them, so that one list serves the sorting, link and count tests.
    members_.Add("u1", "kim", 1);
    members_.Add("u2", "Kim2", 0);
    members_.Add("me01", "Dana Field", 1);
    members_.Add("u3", "ALEX", 1);
    members_.Add("u4", "al", 2);
    members_.Add("u5", "\xEB\xB0\x95\xEC\xA7\x80\xEB\xAF\xBC", 1);  // a Hangul name
    tab_ = std::make_unique<TabPlayers>(&host_, &members_, [this] { return groupCall_; });
    ASSERT_TRUE(tab_->CreatePage(&host_));
    tab_->ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    tab_.reset();
    TabTest::TearDown();
  }
  // The character format at a character of the list.
  CHARFORMAT2 FormatAt(long at) {
    CRichEditCtrl* list = static_cast<CRichEditCtrl*>(CWnd::FromHandle(tab_->ListWindow()));
    // The control reports the format of its selection, so the one character is selected first; the
    // list's selection stays there afterwards.
    list->SetSel(at, at + 1);
    CHARFORMAT2 cf{};
    list->GetSelectionCharFormat(cf);
    return cf;
  }
  // The offset of the first hit in the list's text, used as a position in the control. A missing
  // text gives -1.
  LONG Offset(const char* text) { return static_cast<LONG>(tab_->ListText().str().find(text)); }

  PttMemberList members_;
  bool groupCall_ = true;
  std::unique_ptr<TabPlayers> tab_;
};

TEST_F(TabPlayersTest, SortedEntriesWithoutTheUserWhoStillCounts) {
  // The page is given the 9; the 6 is its own count of the member list. It includes the user,
  // though only five entries are listed.
  tab_->SetUserCount("9");
  EXPECT_EQ(tab_->ListText().str(),
            "\xEB\xB0\x95\xEC\xA7\x80\xEB\xAF\xBC(u5) \nal(u4) \nALEX(u3) \nkim(u1) \nKim2(u2) \n");
  EXPECT_STREQ(tab_->CountText().GetString(), "[ 6 / 9 ]");
  Shot(host_.m_hWnd, "tab_players");
}

TEST_F(TabPlayersTest, OnLineEntriesAreLinksOnlyInGroupCallMode) {
  tab_->SetUserCount("6");
  EXPECT_TRUE(FormatAt(Offset("kim(u1)")).dwEffects & CFE_LINK);
  EXPECT_FALSE(FormatAt(Offset("Kim2(u2)")).dwEffects & CFE_LINK) << "off line: no link";
  EXPECT_FALSE(FormatAt(Offset("al(u4)")).dwEffects & CFE_LINK) << "status 2: no link";
  // "kim(u1)" is 7 characters long, so offset 7 is the blank after it.
  EXPECT_FALSE(FormatAt(Offset("kim(u1)") + 7).dwEffects & CFE_LINK) << "the separator is not part of the link";
  groupCall_ = false;
  // Called again so that the list is filled under the new mode.
  tab_->SetUserCount("6");
  EXPECT_FALSE(FormatAt(Offset("kim(u1)")).dwEffects & CFE_LINK);
}

TEST_F(TabPlayersTest, ALinkClickSendsItsEntryText) {
  tab_->SetUserCount("6");
  // Built by hand in the form a rich edit control sends to its parent. The end of the range is
  // exclusive: "ALEX(u3)" has 8 characters, so it runs from its offset to offset + 8.
  ENLINK link{};
  link.nmhdr.hwndFrom = tab_->ListWindow();
  link.nmhdr.idFrom = IDC_PLAYERS_LIST;
  link.nmhdr.code = EN_LINK;
  link.chrg = CHARRANGE{Offset("ALEX(u3)"), Offset("ALEX(u3)") + 8};
  link.msg = WM_MOUSEMOVE;
  tab_->SendMessage(WM_NOTIFY, IDC_PLAYERS_LIST, reinterpret_cast<LPARAM>(&link));
  EXPECT_TRUE(host_.groupEntries.empty()) << "only a press acts";
  link.msg = WM_LBUTTONDOWN;
  tab_->SendMessage(WM_NOTIFY, IDC_PLAYERS_LIST, reinterpret_cast<LPARAM>(&link));
  ASSERT_EQ(host_.groupEntries.size(), 1u);
  EXPECT_STREQ(host_.groupEntries[0].GetString(), "ALEX(u3)");
  // The text alone has to lead back to the member, so a change to the form of the entries must be
  // matched in FindGroupTarget.
  EXPECT_EQ(FindGroupTarget(host_.groupEntries[0], members_.Copy())->userId, CString("u3"));
}

TEST_F(TabPlayersTest, TogglesFlipAndTellTheWindow) {
  // Both switches start on. Two presses take the group switch to 0 and back to 1, one press leaves
  // audio at 0, and the host gets the new state each time, hence the flags 0, 1, 0.
  tab_->OnBnClickedButtonGroupEnable();
  tab_->OnBnClickedButtonGroupEnable();
  tab_->OnBnClickedButtonAudioEnable();
  EXPECT_EQ(tab_->GroupEnabled(), 1);
  EXPECT_EQ(tab_->AudioEnabled(), 0);
  EXPECT_EQ(host_.messages, (std::vector<UINT>{ON_GROUP_ENABLE, ON_GROUP_ENABLE, ON_AUDIO_ENABLE}));
  EXPECT_EQ(host_.flags, (std::vector<int>{0, 1, 0}));
}

TEST_F(TabPlayersTest, SpaceIsTheTalkKeyAndEnterOrEscapeDoNothing) {
  const HWND list = tab_->ListWindow();
  // Each press and release of Space gives the host one message. Enter and Escape are taken too,
  // but add no message and leave the page visible.
  EXPECT_TRUE(Input(tab_.get(), list, WM_KEYDOWN, VK_SPACE));
  EXPECT_TRUE(Input(tab_.get(), list, WM_KEYUP, VK_SPACE));
  EXPECT_TRUE(Input(tab_.get(), list, WM_KEYDOWN, VK_RETURN));
  EXPECT_TRUE(Input(tab_.get(), list, WM_KEYDOWN, VK_ESCAPE));
  Pump();
  EXPECT_EQ(host_.messages, (std::vector<UINT>{ON_PLAYERS_KEY_DOWN, ON_PLAYERS_KEY_UP}));
  EXPECT_TRUE(tab_->IsWindowVisible());
}

}  // namespace
}  // namespace tabs_test
