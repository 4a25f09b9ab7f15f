// The chat tab over a real chat table: a day's lines listed in order and
// colour, the chat-only box, sending with Enter and Alt+Enter (stored once,
// shown once), nothing sent or stored while the channel is not running, the
// 300-character limit, day stepping, and the talk key passed to the window.
#include <gtest/gtest.h>

#include "app/ptt/ptt_ids.h"
#include "app/ptt/tabs/shown_day.h"
#include "app/ptt/tabs/tab_chat.h"
#include "app/ptt/tabs/tab_ids.h"
#include "app/ptt/tabs/tests/tab_test.h"
#include "app/session/session_account.h"

namespace tabs_test {
namespace {

// Tests the chat page alone on a host window, with a sender that writes down each call instead of
// reaching a channel. Text goes in through the page's input window and key filter. The tests then
// compare up to three places: the sender's list for what went out, the chat table for what was
// stored, and the log text for what is shown. Rows added straight to the table are followed by
// Update, which lists them.
class FakeSender : public ChatSender {
 public:
  bool ChannelRunning() override { return running; }
  // Reports success on each call, so a test gets a refusal through running instead. The order is
  // id, name, text, which makes sent[i][2] the text.
  bool SendToAll(const CString& id, const CString& name, const CString& text) override {
    sent.push_back({id.str(), name.str(), text.str()});
    return true;
  }
  bool running = true;
  std::vector<std::vector<std::string>> sent;
};

class TabChatTest : public TabTest {
 protected:
  void SetUp() override {
    TabTest::SetUp();
    // The login is handed over as a function, so the page gets the value login_ has at the moment
    // it asks.
    tab_ = std::make_unique<TabChat>(&host_, &sender_, db_.get(), [this] { return login_; });
    ASSERT_TRUE(tab_->CreatePage(&host_));
    tab_->SetChannelInfo(channel_);
    tab_->ShowWindow(SW_SHOW);
    tab_->Activate();
  }
  void TearDown() override {
    // The page points to the host, the sender and the database, so it goes before the base takes
    // its own parts down.
    tab_.reset();
    TabTest::TearDown();
  }
  // With isSender 1 the row belongs to me01, otherwise to u7; isChat 0 makes it a note, such as a
  // join, which the chat-only box hides. Channel and login fields must match the fixture's, since
  // the day's rows are selected by day, channel and login.
  void AddRow(const CString& time, const char* name, const char* text, int isSender, int isChat) {
    ChatMessageInfo row;
    row.isSender = isSender, row.isChat = isChat;
    row.userId = isSender ? "me01" : "u7";
    row.userName = name;
    row.time = time;
    row.channelId = channel_.ID;
    row.channelName = channel_.Name;
    row.serverAddress = login_.Address;
    row.serverId = login_.server.ID;
    row.message = text;
    ASSERT_TRUE(db_->InsertChat(row));
  }
  // Selects by the same day, channel and login that AddRow files under, and gives an empty list if
  // the selection fails. The hold lasts to the end of the function, so it covers both the
  // selection and the reading.
  std::vector<ChatMessageInfo> StoredToday() {
    std::vector<ChatMessageInfo> rows;
    auto hold = db_->Hold();
    if (db_->SelectChat(DayKey(Today()), channel_, login_)) db_->GetChatList(rows);
    return rows;
  }
  // Replaces the whole text at once without any key message, so the page's key filter first acts
  // at the next Key call.
  void Type(const char* text) { ::SetWindowTextA(tab_->InputWindow(), text); }
  // True means that the page took the key itself.
  bool Key(UINT msg, WPARAM vk) { return Input(tab_.get(), tab_->InputWindow(), msg, vk); }

  FakeSender sender_;
  std::unique_ptr<TabChat> tab_;
};

TEST_F(TabChatTest, ListsTheDayInOrderAndChatOnlyHidesTheNotes) {
  AddRow(TodayAt("08:00:01"), "Dana Field", "Dana Field joined", 1, 0);
  AddRow(TodayAt("08:01:30"), "Ravi", "units at gate 4", 0, 1);
  AddRow(TodayAt("08:02:00"), "Dana Field", "copy, on my way", 1, 1);
  tab_->Update();
  const std::string log = tab_->LogText().str();
  const auto joined = log.find("Dana Field joined");
  const auto gate = log.find("units at gate 4");
  const auto copy = log.find("copy, on my way");
  ASSERT_NE(joined, std::string::npos);
  ASSERT_NE(gate, std::string::npos);
  ASSERT_NE(copy, std::string::npos);
  EXPECT_LT(joined, gate);
  EXPECT_LT(gate, copy);
  // A line starts with its full date and time, a space and the name.
  EXPECT_NE(log.find(TodayAt("08:01:30").str() + " Ravi"), std::string::npos);

  ::SendMessageA(::GetDlgItem(tab_->m_hWnd, IDC_CHAT_ONLY), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  ::SendMessageA(::GetDlgItem(tab_->m_hWnd, IDC_CHAT_ONLY), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  Pump();
  const std::string chatOnly = tab_->LogText().str();
  EXPECT_EQ(chatOnly.find("Dana Field joined"), std::string::npos);
  EXPECT_NE(chatOnly.find("units at gate 4"), std::string::npos);
  EXPECT_NE(chatOnly.find("copy, on my way"), std::string::npos);
  Shot(host_.m_hWnd, "tab_chat");
}

TEST_F(TabChatTest, EnterAndAltEnterSendStoreAndShowTheLineOnce) {
  tab_->Update();
  // The blanks in front and the line break behind are there to be trimmed: the sent and the stored
  // text are both the bare line.
  Type("  two units to gate 4\r\n");
  EXPECT_TRUE(Key(WM_KEYDOWN, VK_RETURN));
  // With Alt held, Enter arrives as WM_SYSKEYDOWN, and the message alone does not change the key
  // state, so the test sets it. It is released again below, or the keys that follow would still
  // count as Alt combinations.
  SetKey(VK_MENU, true);
  Type("\xEC\x95\x88\xEB\x85\x95 \xF0\x9F\x93\xBB");  // Hangul and an emoji, UTF-8 all the way
  EXPECT_TRUE(Key(WM_SYSKEYDOWN, VK_RETURN));
  SetKey(VK_MENU, false);
  ASSERT_EQ(sender_.sent.size(), 2u);
  EXPECT_EQ(sender_.sent[0], (std::vector<std::string>{"me01", "Dana Field", "two units to gate 4"}));
  EXPECT_EQ(sender_.sent[1][2], "\xEC\x95\x88\xEB\x85\x95 \xF0\x9F\x93\xBB");
  EXPECT_STREQ(tab_->InputText().GetString(), "");
  const auto rows = StoredToday();
  ASSERT_EQ(rows.size(), 2u) << "stored once each, and found again by the day's list";
  EXPECT_STREQ(rows[0].message.GetString(), "two units to gate 4");
  EXPECT_EQ(rows[0].isSender, 1);
  EXPECT_EQ(rows[0].isChat, 1);
  EXPECT_STREQ(rows[0].serverAddress.GetString(), "disco.example");
  const std::string log = tab_->LogText().str();
  // The first and the last hit at the same offset mean that there is no second copy.
  EXPECT_EQ(log.find("two units to gate 4"), log.rfind("two units to gate 4")) << "shown once";
}

TEST_F(TabChatTest, BlankLinesAndForbiddenChatSendNothing) {
  Type(" \r\n \t\r\n");
  // Only white space is left to trim, so nothing goes out, yet the input is emptied. This differs
  // from a stopped channel, where the text stays.
  Key(WM_KEYDOWN, VK_RETURN);
  EXPECT_TRUE(sender_.sent.empty());
  EXPECT_STREQ(tab_->InputText().GetString(), "");

  channel_.textChatEnable = "false";
  // The page is given the changed channel again and activated before its send state is checked.
  tab_->SetChannelInfo(channel_);
  tab_->Activate();
  EXPECT_FALSE(tab_->SendEnabled());
  Type("hello");
  EXPECT_TRUE(Key(WM_KEYDOWN, VK_RETURN)) << "Enter is taken but sends nothing";
  EXPECT_TRUE(sender_.sent.empty());
  EXPECT_TRUE(StoredToday().empty());
}

TEST_F(TabChatTest, NotRunningShowsAnErrorKeepsTheTextAndStoresNothing) {
  // The fake would accept the line, so an empty sent list shows that the page asks ChannelRunning
  // before it sends.
  sender_.running = false;
  tab_->Update();
  Type("is anyone there");
  Key(WM_KEYDOWN, VK_RETURN);
  EXPECT_TRUE(sender_.sent.empty());
  EXPECT_TRUE(StoredToday().empty());
  EXPECT_STREQ(tab_->InputText().GetString(), "is anyone there") << "nothing typed is lost";
  EXPECT_NE(tab_->LogText().str().find("Not sent"), std::string::npos);
  Shot(host_.m_hWnd, "tab_chat_not_sent");
}

TEST_F(TabChatTest, TheLimitCutsBackTo300CharactersAndDropsTheKey) {
  std::string hangul;
  // Each syllable is 3 bytes, so 301 of them are 903 bytes and the limit of 300 characters falls
  // at byte 900, which is why the checks compare with the first 900 bytes.
  for (int i = 0; i < 301; ++i) hangul += "\xED\x95\x9C";
  Type(hangul.c_str());
  EXPECT_TRUE(Key(WM_KEYDOWN, 'A')) << "the key past the limit is dropped";
  EXPECT_EQ(tab_->InputText().str(), hangul.substr(0, 900));
  Key(WM_KEYDOWN, VK_LEFT);  // at the limit a key changes nothing
  EXPECT_EQ(tab_->InputText().str(), hangul.substr(0, 900));
  // A line one past the limit sent at once goes out cut to the limit.
  Type((hangul).c_str());
  // Enter is the first key after the overlong text here, and unlike the letter above it is not
  // dropped: it cuts the line and sends it.
  Key(WM_KEYDOWN, VK_RETURN);
  ASSERT_EQ(sender_.sent.size(), 1u);
  EXPECT_EQ(sender_.sent[0][2].size(), 900u);
}

TEST_F(TabChatTest, DayArrowsStepAndASendOnAnotherDayReturnsToToday) {
  // Filed one day back, so the row is missing from today's list and turns up only after one step
  // to the left.
  AddRow(DayAt(StepDay(Today(), -1), "22:10:00"), "Ravi", "yesterday's line", 0, 1);
  tab_->Update();
  EXPECT_EQ(tab_->LogText().str().find("yesterday's line"), std::string::npos);
  tab_->OnBnClickedButtonLeft();
  EXPECT_STREQ(tab_->DateText().GetString(), DayText(StepDay(Today(), -1)).GetString());
  EXPECT_NE(tab_->LogText().str().find("yesterday's line"), std::string::npos);
  EXPECT_FALSE(tab_->ShowsToday());
  Type("new line");
  // Sending moves the page back to today, so the new line is shown and yesterday's leaves the log.
  Key(WM_KEYDOWN, VK_RETURN);
  EXPECT_STREQ(tab_->DateText().GetString(), DayText(Today()).GetString());
  const std::string log = tab_->LogText().str();
  EXPECT_EQ(log.find("yesterday's line"), std::string::npos);
  EXPECT_NE(log.find("new line"), std::string::npos);
  // Today is no upper bound: one step to the right shows tomorrow.
  tab_->OnBnClickedButtonRight();
  EXPECT_STREQ(tab_->DateText().GetString(), DayText(StepDay(Today(), 1)).GetString());
}

TEST_F(TabChatTest, SpaceOnTheLogIsTheTalkKeyAndOtherKeysStop) {
  const HWND log = tab_->LogWindow();
  // The keys go to the log window, not the input. Space down and up give the host one message
  // each, while Escape and Enter are taken without one and leave the page in place.
  EXPECT_TRUE(Input(tab_.get(), log, WM_KEYDOWN, VK_SPACE));
  EXPECT_TRUE(Input(tab_.get(), log, WM_KEYUP, VK_SPACE));
  EXPECT_TRUE(Input(tab_.get(), log, WM_KEYDOWN, VK_ESCAPE));
  EXPECT_TRUE(Input(tab_.get(), log, WM_KEYDOWN, VK_RETURN));
  Pump();
  EXPECT_EQ(host_.messages, (std::vector<UINT>{ON_CHAT_KEY_DOWN, ON_CHAT_KEY_UP}));
  EXPECT_TRUE(::IsWindow(tab_->m_hWnd));
}

TEST_F(TabChatTest, UnreadCountOnTheBadge) {
  CStatic badge;
  // Created without WS_VISIBLE, so the badge can become visible only through the page.
  badge.Create("", WS_CHILD, CRect(300, 140, 330, 158), &host_, 70021);
  tab_->SetBadge(&badge);
  tab_->ShowWindow(SW_HIDE);
  // The page is hidden while the lines are counted, and the hundredth takes the count past 99, the
  // last one shown as a plain number.
  for (int i = 0; i < 100; ++i) tab_->CountUnread(true);
  CString text;
  badge.GetWindowText(text);
  EXPECT_STREQ(text.GetString(), "99+");
  // IsWindowVisible also depends on the parent windows, so the badge's own style bit is accepted
  // as well.
  EXPECT_TRUE(badge.IsWindowVisible() || (badge.GetStyle() & WS_VISIBLE));
  // Showing the page takes the badge away, and the count asked for next is 0.
  tab_->ShowWindow(SW_SHOW);
  EXPECT_FALSE(badge.GetStyle() & WS_VISIBLE);
  EXPECT_EQ(tab_->UpdateCount(false, false), 0);
}

}  // namespace
}  // namespace tabs_test
