// The three pages hosted by the PTT window as a slot installs them
// (PttTabSet): each shows under its tab button with content (the window's
// own member list feeding the members page), the window's chat log goes to
// the chat page, and the window's events (session start, floor release,
// members, wheel, tab switch) reach the pages.
#include <gtest/gtest.h>

#include <fstream>

#include "app/ptt/ptt_dlg.h"
#include "app/ptt/ptt_ids.h"
#include "app/ptt/tabs/tab_chat.h"
#include "app/ptt/tabs/tab_players.h"
#include "app/ptt/tabs/tab_record_list.h"
#include "app/ptt/tabs/tab_set.h"
#include "app/ptt/tabs/tests/ptt_window_with_tabs.h"
#include "app/session/player_instance.h"
#include "app/ptt/tabs/shown_day.h"
#include "app/session/session_account.h"
#include "common/dll_invoker.h"

namespace tabs_test {
namespace {

TEST_F(TabsInPttWindowTest, EachPageShowsUnderItsTabWithContent) {
  // Clips, chat and members of today.
  for (const auto& [time, name, location] :
       {std::tuple{"07:58:12", "Ravi Patel", "37.566535|126.977969"}, std::tuple{"08:14:40", "Mina Cho", ""},
        std::tuple{"21:03:05", "Joon Park", "35.179554|129.075642"}})
    InsertClip(time, name, location);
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

TEST_F(TabsInPttWindowTest, AReceivedLineIsShownAndStoredOnce) {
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
}

TEST_F(TabsInPttWindowTest, TheWindowsEventsReachThePages) {
  for (const char* time : {"07:00:00", "07:10:00", "07:20:00", "07:30:00"}) InsertClip(time, "Ravi Patel");
  // The session starts: the record page lists the day.
  player_->OnStarted(0, 0, 0, nullptr, nullptr);
  dlg_->DrainEvents();
  Pump();
  EXPECT_EQ(record_->ShownRows().size(), 4u);
  EXPECT_EQ(record_->UnheardCount(), 4);

  // A burst ends: its clip is listed once the floor is released.
  AudioInfo audio{};
  audio.codec = 5;
  player_->OnChannelLocked("u1", "Ravi Patel", "", "", true, nullptr, &audio, false);
  InsertClip("07:40:00", "Ravi Patel");
  player_->OnChannelUnLocked("u1", "Ravi Patel", true);
  dlg_->DrainEvents();
  Pump();
  EXPECT_EQ(record_->ShownRows().size(), 5u);
  EXPECT_EQ(record_->UnheardCount(), 5);

  // A member joins: the members page follows the window's count.
  player_->OnChannelJoined("u2", "Mina Cho", 3, 1);
  dlg_->DrainEvents();
  Pump();
  EXPECT_NE(players_->ListText().str().find("Mina Cho(u2)"), std::string::npos);
  EXPECT_NE(players_->CountText().str().find("3"), std::string::npos) << players_->CountText().str();

  // On the record tab one wheel notch scrolls one row, down and back up.
  Command(IDC_RECORD_TAB);
  ASSERT_EQ(dlg_->SelectedPage(), 0);
  ::SendMessageA(dlg_->m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
  EXPECT_EQ(record_->ScrollPosition(), 1);
  ::SendMessageA(dlg_->m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
  EXPECT_EQ(record_->ScrollPosition(), 0);

  // A day back, then the tab chosen again: the page is on today once more.
  record_->OnBnClickedButtonLeft();
  ASSERT_STREQ(record_->DateText().GetString(), DayText(StepDay(Today(), -1)).GetString());
  EXPECT_TRUE(record_->ShownRows().empty());
  Command(IDC_CHAT_TAB);
  Command(IDC_RECORD_TAB);
  EXPECT_STREQ(record_->DateText().GetString(), DayText(Today()).GetString());
  EXPECT_EQ(record_->ShownRows().size(), 5u);
}

}  // namespace
}  // namespace tabs_test
