// The three tab pages of one slot's PTT window, made and installed in the
// window: the record list over the clip table and a stored-clip player, the
// chat over the chat table and the channel's session, the members over the
// window's member list. It follows the window's events (PttTabEvents),
// files the window's received chat lines, and gives the tile its badge
// counts. Lives on the UI thread; made after the window, destroyed before it.
#pragma once

#include <functional>
#include <memory>

#include "app/ptt/links.h"
#include "app/ptt/ptt_dlg.h"
#include "app/ptt/tab_events.h"
#include "app/ptt/tabs/chat_sender.h"
#include "app/ptt/tabs/tab_chat.h"
#include "app/ptt/tabs/tab_players.h"
#include "app/ptt/tabs/tab_record_list.h"
#include "app/records/login_info.h"
#include "app/records/record_db.h"

class PttTabSet : public PttTabEvents, private ChatStore {
 public:
  // dlg: the created PTT window; player: its session (may be null); db: the
  // record database; login: a copy of the current login; groupCall: the
  // account may start group calls.
  PttTabSet(PTTDlg* dlg, PlayerInstance* player, zelbase::DllInvoker& engineModule, RecordDB* db,
            std::function<LoginInfo()> login, std::function<bool()> groupCall);
  ~PttTabSet() override;
  PttTabSet(const PttTabSet&) = delete;
  PttTabSet& operator=(const PttTabSet&) = delete;

  // Chat lines that came while the chat page was not shown.
  int UnreadChatCount() { return chat_.UpdateCount(false, false); }
  // Today's clips of the channel.
  int TodayClipCount() { return record_.GetTodayCount(); }

  TabRecordList& Record() { return record_; }
  TabChat& Chat() { return chat_; }
  TabPlayers& Players() { return players_; }

  // PttTabEvents
  void SessionStarted(const PTTChannelInfo& channel) override;
  void FloorReleased(const PTTChannelInfo& channel) override;
  void MemberCountChanged(const CString& count) override;
  void WindowShown(const PTTChannelInfo& channel) override;
  void RecordListWheel(int direction) override;
  void RecordTabSelected() override;
  void WindowHidden() override;

 private:
  bool InsertChat(const ChatMessageInfo& row) override;

  PTTDlg* const dlg_;
  RecordDB* const db_;
  SessionChatSender sender_;
  TabRecordList record_;
  TabChat chat_;
  TabPlayers players_;
};
