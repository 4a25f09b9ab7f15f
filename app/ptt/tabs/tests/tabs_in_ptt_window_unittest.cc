// The three pages hosted by the PTT window: each shows under its tab
// button with content (the window's own member list feeding the members
// page), and the window's chat log goes to the chat page.
#include <gtest/gtest.h>

#include <fstream>

#include "app/ptt/ptt_dlg.h"
#include "app/ptt/ptt_ids.h"
#include "app/ptt/tabs/tab_chat.h"
#include "app/ptt/tabs/tab_players.h"
#include "app/ptt/tabs/tab_record_list.h"
#include "app/ptt/tabs/tests/tab_test.h"
#include "app/session/player_instance.h"
#include "app/ptt/tabs/shown_day.h"
#include "app/session/session_account.h"
#include "common/dll_invoker.h"

namespace tabs_test {
namespace {

class RunningSender : public ChatSender {
 public:
  bool ChannelRunning() override { return true; }
  bool SendToAll(const CString&, const CString&, const CString&) override { return true; }
};

class TabsInPttWindowTest : public TabTest {
 protected:
  void SetUp() override {
    TabTest::SetUp();
    corvala::skin::set_digital_font_face("DSEG7 Classic");
    player_ = std::make_unique<PlayerInstance>(noEngine_);
    player_->SetChannelInfo(channel_);
    dlg_ = std::make_unique<PTTDlg>(player_.get(), &noEngine_, nullptr);
    player_->SetPttWindow(dlg_.get());
    ASSERT_TRUE(dlg_->CreateHidden(nullptr));
    record_ = std::make_unique<TabRecordList>(dlg_.get(), noEngine_, db_.get(), [this] { return login_; });
    chat_ = std::make_unique<TabChat>(dlg_.get(), &sender_, db_.get(), [this] { return login_; });
    players_ = std::make_unique<TabPlayers>(dlg_.get(), &dlg_->Members(), [] { return true; });
    ASSERT_TRUE(record_->CreatePage(dlg_.get()));
    ASSERT_TRUE(chat_->CreatePage(dlg_.get()));
    ASSERT_TRUE(players_->CreatePage(dlg_.get()));
    record_->SetChannelInfo(channel_);
    chat_->SetChannelInfo(channel_);
    dlg_->SetChatLog(chat_.get());
    dlg_->SetTabPages(record_.get(), chat_.get(), players_.get());
    dlg_->ShowWindow(SW_SHOW);
    Pump();
  }
  void TearDown() override {
    player_->SetPttWindow(nullptr);
    dlg_->SetChatLog(nullptr);
    players_.reset();
    chat_.reset();
    record_.reset();
    dlg_.reset();
    player_.reset();
    TabTest::TearDown();
  }

  zelbase::DllInvoker noEngine_;
  RunningSender sender_;
  std::unique_ptr<PlayerInstance> player_;
  std::unique_ptr<PTTDlg> dlg_;
  std::unique_ptr<TabRecordList> record_;
  std::unique_ptr<TabChat> chat_;
  std::unique_ptr<TabPlayers> players_;
};

TEST_F(TabsInPttWindowTest, EachPageShowsUnderItsTabWithContent) {
  // Clips, chat and members of today.
  for (const auto& [time, name, location] :
       {std::tuple{"07:58:12", "Ravi Patel", "37.566535|126.977969"}, std::tuple{"08:14:40", "Mina Cho", ""},
        std::tuple{"21:03:05", "Joon Park", "35.179554|129.075642"}}) {
    const std::string path = (folder_ / (std::string(name) + ".wav")).string();
    std::ofstream(path) << "RIFF";
    PTTRecordInfo r;
    r.lockedTime = r.savedTime = TodayAt(time);
    r.lockedName = name;
    r.playTime = "42";
    r.filePath = path.c_str();
    r.channelId = channel_.ID;
    r.location = location;
    r.serverAddress = login_.server.IP;
    r.serverId = login_.server.ID;
    ASSERT_TRUE(db_->InsertPTT(r));
  }
  for (const auto& [time, name, text, sender] :
       {std::tuple{"08:01:30", "Ravi Patel", "units at gate 4", 0}, std::tuple{"08:02:00", "Dana Field",
                                                                                "copy, on my way", 1}}) {
    ChatMessageInfo row;
    row.isSender = sender;
    row.userName = name;
    row.time = TodayAt(time);
    row.channelId = channel_.ID;
    row.serverAddress = login_.Address;
    row.serverId = login_.server.ID;
    row.message = text;
    ASSERT_TRUE(db_->InsertChat(row));
  }
  player_->OnChannelJoined("u1", "Ravi Patel", 4, 1);
  player_->OnChannelJoined("u2", "Mina Cho", 4, 1);
  player_->OnChannelJoined("u3", "joon park", 4, 1);
  Pump();
  dlg_->DrainEvents();

  chat_->Update();
  dlg_->ShowChatTab();
  Pump();
  EXPECT_EQ(dlg_->SelectedPage(), 1);
  EXPECT_TRUE(chat_->IsWindowVisible());
  EXPECT_NE(chat_->LogText().str().find("units at gate 4"), std::string::npos);
  Shot(dlg_->m_hWnd, "ptt_window_chat_tab");

  dlg_->ShowRecordListTab();
  record_->Update();
  Pump();
  EXPECT_EQ(dlg_->SelectedPage(), 0);
  EXPECT_TRUE(record_->IsWindowVisible());
  EXPECT_STREQ(record_->Slot(0).talker.GetString(), "Ravi Patel");
  Shot(dlg_->m_hWnd, "ptt_window_record_tab");

  ::SendMessageA(dlg_->m_hWnd, WM_COMMAND, MAKEWPARAM(CommandId(IDC_MEMBERS_TAB), BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(dlg_->m_hWnd, IDC_MEMBERS_TAB)));
  Pump();
  players_->SetUserCount("4");
  Pump();
  EXPECT_TRUE(players_->IsWindowVisible());
  EXPECT_NE(players_->ListText().str().find("joon park(u3)"), std::string::npos);
  Shot(dlg_->m_hWnd, "ptt_window_members_tab");
}

// The chat table behind the window's own chat rows.
class DbChatStore : public ChatStore {
 public:
  explicit DbChatStore(RecordDB* db) : db_(db) {}
  bool InsertChat(const ChatMessageInfo& row) override { return db_->InsertChat(row); }

 private:
  RecordDB* db_;
};

TEST_F(TabsInPttWindowTest, AReceivedLineIsShownAndStoredOnce) {
  DbChatStore store(db_.get());
  dlg_->SetChatStore(&store);
  dlg_->ShowChatTab();
  chat_->Update();
  player_->OnMessageReceived("u1", "Ravi Patel", "units at gate 4");
  Pump();
  dlg_->DrainEvents();
  Pump();
  const std::string log = chat_->LogText().str();
  ASSERT_NE(log.find("units at gate 4"), std::string::npos);
  EXPECT_EQ(log.find("units at gate 4"), log.rfind("units at gate 4")) << "shown once";
  std::vector<ChatMessageInfo> rows;
  int stored = 0;
  {
    auto hold = db_->Hold();
    // Stored once, under the address the chat table lists a day by.
    ASSERT_TRUE(db_->SelectChat(DayKey(Today()), channel_, login_));
    db_->GetChatList(rows);
    for (const auto& r : rows) stored += r.message == CString("units at gate 4") ? 1 : 0;
  }
  EXPECT_EQ(stored, 1);
  // Listing the day again (the day arrows, the window shown again) keeps it.
  chat_->Update();
  Pump();
  const std::string again = chat_->LogText().str();
  EXPECT_NE(again.find("units at gate 4"), std::string::npos) << "gone once the day is listed again";
  EXPECT_EQ(again.find("units at gate 4"), again.rfind("units at gate 4"));
  dlg_->SetChatStore(nullptr);
}

}  // namespace
}  // namespace tabs_test
