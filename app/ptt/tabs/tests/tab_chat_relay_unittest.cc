// The chat tab of a PTT window on the real engine against the relay
// stand-in: a line typed into the tab's input (characters, then Enter)
// reaches the other member of the channel as the user's line, and is stored
// and shown once on the sender's side.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/ptt/ptt_dlg.h"
#include "app/ptt/tabs/shown_day.h"
#include "app/ptt/tabs/tab_chat.h"
#include "app/ptt/tabs/tab_set.h"
#include "app/ptt/tabs/tests/tab_test.h"
#include "app/session/player_instance.h"
#include "app/session/session_account.h"
#include "app/session/session_codes.h"
#include "app/session/tests/session_doubles.h"
#include "common/dll_invoker.h"
#include "tests/peers/relay_stand_in_process.h"

namespace tabs_test {
namespace {

class TabChatRelayTest : public TabTest {
 protected:
  static void SetUpTestSuite() {
    TabTest::SetUpTestSuite();
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("ZARN_SYNTHETIC_DEVICES", "1", 1);
  }

  // Pumps the window's messages until done() or the time is up.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Each character as the keyboard's WM_CHAR, through the page's filter.
  void TypeKeys(TabChat& chat, const std::string& text) {
    for (char c : text) Input(&chat, chat.InputWindow(), WM_CHAR, static_cast<unsigned char>(c));
  }
  int StoredToday(const std::string& message) {
    std::vector<ChatMessageInfo> rows;
    auto hold = db_->Hold();
    if (db_->SelectChat(DayKey(Today()), channel_, login_)) db_->GetChatList(rows);
    int n = 0;
    for (const auto& r : rows) n += r.message.str() == message && r.isSender == 1;
    return n;
  }
};

TEST_F(TabChatRelayTest, ALineTypedIntoTheChatTabReachesTheOtherMemberAndIsStoredOnce) {
  peers::RelayStandInProcess relay(TABS_RELAY_SCRIPT, 90, {"--channel", "ch1"}, 15000, true);
  ASSERT_GT(relay.port(), 0);
  zelbase::DllInvoker module;
  ASSERT_TRUE(module.load((std::string(TABS_BIN_DIR) + "/libzarn2.so").c_str()));
  SessionAccount account = GetSessionAccount();
  account.token = "tok";
  SetSessionAccount(account);
  channel_.ID = "ch1";
  channel_.URL = relay.Url("ch1").c_str();

  // The other member: a session of its own, as another user.
  SessionAccount mina = account;
  mina.userId = "u2";
  mina.userName = "Mina Cho";
  session_test::FakePttWindow minaWindow;
  PlayerInstance other(module);
  other.UseAccount(mina);
  other.SetPttWindow(&minaWindow);
  ASSERT_TRUE(other.Initialize());
  other.SetChannelInfo(channel_);
  other.Start();
  ASSERT_GE(minaWindow.WaitFor("History(" + std::to_string(ON_JOINED_CHANNEL) + ",u2"), 0) << "never joined";

  // The user's PTT window with its tab pages, as a slot installs them.
  PlayerInstance player(module);
  PTTDlg dlg(&player, &module, nullptr);
  player.SetPttWindow(&dlg);
  ASSERT_TRUE(dlg.CreateHidden(nullptr));
  PttTabSet tabs(&dlg, &player, module, db_.get(), [this] { return login_; }, [] { return true; });
  ASSERT_TRUE(player.Initialize());
  player.SetChannelInfo(channel_);
  player.Start();
  // The window lists the user once it has handled the start (the join's
  // answer follows the start on the engine's event thread).
  ASSERT_TRUE(PumpUntil([&] { return player.GetChannelStatus().connected && dlg.Members().Contains("me01"); }))
      << "never started";
  // The user opens the window on its chat tab, as the tile's chat badge does.
  dlg.SetOpenRecordTab(2);
  dlg.ShowWindow(SW_SHOW);
  Pump();
  TabChat& chat = tabs.Chat();
  ASSERT_TRUE(chat.SendEnabled());

  const std::string line = "north gate clear, two units inbound";
  TypeKeys(chat, line);
  EXPECT_STREQ(chat.InputText().GetString(), line.c_str());
  EXPECT_TRUE(Input(&chat, chat.InputWindow(), WM_KEYDOWN, VK_RETURN)) << "Enter is the tab's";
  Pump();
  EXPECT_STREQ(chat.InputText().GetString(), "") << "sent lines leave the input";

  EXPECT_GE(minaWindow.WaitFor("RecvChannelChat(me01,Dana Field," + line + ")"), 0) << "not at the other member";
  PumpUntil([&] { return StoredToday(line) > 0; });
  EXPECT_EQ(StoredToday(line), 1) << "stored once";
  const std::string log = chat.LogText().str();
  ASSERT_NE(log.find(line), std::string::npos);
  EXPECT_EQ(log.find(line), log.rfind(line)) << "shown once";
  Shot(dlg.m_hWnd, "ptt_window_chat_sent");

  player.Stop();
  other.Stop();
  player.SetPttWindow(nullptr);
  other.SetPttWindow(nullptr);
}

}  // namespace
}  // namespace tabs_test
