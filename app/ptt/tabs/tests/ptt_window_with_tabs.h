// The PTT window with its three pages as a slot installs them (PttTabSet),
// over a session without an engine and a record database in a fresh folder.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "app/ptt/ptt_dlg.h"
#include "app/ptt/ptt_ids.h"
#include "app/ptt/tabs/tab_chat.h"
#include "app/ptt/tabs/tab_players.h"
#include "app/ptt/tabs/tab_record_list.h"
#include "app/ptt/tabs/tab_set.h"
#include "app/ptt/tabs/tests/tab_test.h"
#include "app/session/player_instance.h"
#include "common/dll_invoker.h"

namespace tabs_test {

// Builds a PTT window and its three pages around one player and one record database, for tests
// that drive the whole set. SetUp makes the player, then the window that points to it, then the
// tab set that points to both, and keeps plain pointers to the pages. Tests put rows into the
// database with InsertClip and press the window's buttons with Command. The base SetUp has to run
// first, because the channel, the login, the folder and the database come from there.
class TabsInPttWindowTest : public TabTest {
 protected:
  void SetUp() override {
    TabTest::SetUp();
    corvala::skin::set_digital_font_face("DSEG7 Classic");
    player_ = std::make_unique<PlayerInstance>(noEngine_);
    player_->SetChannelInfo(channel_);
    dlg_ = std::make_unique<PTTDlg>(player_.get(), &noEngine_, nullptr);
    // The player and the window point to each other: the window got the player in its constructor,
    // the player gets the window here.
    player_->SetPttWindow(dlg_.get());
    ASSERT_TRUE(dlg_->CreateHidden(nullptr));
    tabs_ = std::make_unique<PttTabSet>(dlg_.get(), player_.get(), noEngine_, db_.get(), [this] { return login_; },
                                        [] { return true; });
    // These three point into tabs_ and own nothing, so they are valid only until TearDown resets
    // it.
    record_ = &tabs_->Record();
    chat_ = &tabs_->Chat();
    players_ = &tabs_->Players();
    ASSERT_NE(record_->m_hWnd, nullptr);
    ASSERT_NE(chat_->m_hWnd, nullptr);
    ASSERT_NE(players_->m_hWnd, nullptr);
    dlg_->ShowWindow(SW_SHOW);
    Pump();
  }
  void TearDown() override {
    // The player lets go of the window before the window is destroyed. After that each object goes
    // before the ones it points to: pages, window, player.
    player_->SetPttWindow(nullptr);
    tabs_.reset();
    dlg_.reset();
    player_.reset();
    TabTest::TearDown();
  }

  // A clip of today at time in this channel, filed under the relay's IP.
  void InsertClip(const char* time, const char* name, const char* location = "") {
    // Name and time together make the file name, so "Ravi" at "08:00:00" gives "Ravi08:00:00.wav",
    // and a second clip with the same name and time would write over the first file.
    const std::string path = (folder_ / (std::string(name) + time + ".wav")).string();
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
  // The message is handled before SendMessageA returns; the pump then deals with whatever the
  // handler posted.
  void Command(int id) {
    ::SendMessageA(dlg_->m_hWnd, WM_COMMAND, MAKEWPARAM(CommandId(id), BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dlg_->m_hWnd, id)));
    Pump();
  }

  zelbase::DllInvoker noEngine_;
  std::unique_ptr<PlayerInstance> player_;
  std::unique_ptr<PTTDlg> dlg_;
  std::unique_ptr<PttTabSet> tabs_;
  TabRecordList* record_ = nullptr;
  TabChat* chat_ = nullptr;
  TabPlayers* players_ = nullptr;
};

}  // namespace tabs_test
