/*
 * Builds the three pages inside the PTT window, links them to it, and then hands the window's
 * events on to them. Where an event brings a channel, the pages get it before they reload, so the
 * reload lists that channel's rows.
 */
#include "app/ptt/tabs/tab_set.h"

// The chat page is given the sender's address, so the sender is declared first: it is built
// earlier and destroyed later.
PttTabSet::PttTabSet(PTTDlg* dlg, PlayerInstance* player, zelbase::DllInvoker& engineModule, RecordDB* db,
                     std::function<LoginInfo()> login, std::function<bool()> groupCall)
    : dlg_(dlg),
      db_(db),
      sender_(player),
      record_(dlg, engineModule, db, login),
      chat_(dlg, &sender_, db, login),
      players_(dlg, &dlg->Members(), std::move(groupCall)) {
  record_.CreatePage(dlg);
  chat_.CreatePage(dlg);
  players_.CreatePage(dlg);
  chat_.SetBadge(dlg->ChatBadge());
  record_.SetBadge(dlg->RecordBadge());
  record_.SetMapOpener([dlg](const CString& latitude, const CString& longitude) {
    dlg->OpenMapAt(latitude, longitude);
  });
  // Without a session the pages have no channel until a later event brings one.
  if (player != nullptr) {
    const PTTChannelInfo channel = player->GetChannelInfo();
    record_.SetChannelInfo(channel);
    chat_.SetChannelInfo(channel);
  }
  dlg->SetTabPages(&record_, &chat_, &players_);
  dlg->SetChatLog(&chat_);
  dlg->SetChatStore(this);
  dlg->SetTabEvents(this);
}

PttTabSet::~PttTabSet() {
  // The window drops its pointers here, in reverse order of the constructor, while the pages still
  // exist; members are destroyed after this body.
  dlg_->SetTabEvents(nullptr);
  dlg_->SetChatStore(nullptr);
  dlg_->SetChatLog(nullptr);
  dlg_->RemoveTabPages();
}

// With no database the line is not stored and the result is false.
bool PttTabSet::InsertChat(const ChatMessageInfo& row) { return db_ != nullptr && db_->InsertChat(row); }

void PttTabSet::SessionStarted(const PTTChannelInfo& channel) {
  chat_.SessionStarted(channel);
  record_.SetChannelInfo(channel);
  record_.Update();
}

void PttTabSet::FloorReleased(const PTTChannelInfo& channel) {
  record_.SetChannelInfo(channel);
  record_.Update();
}

void PttTabSet::MemberCountChanged(const CString& count) { players_.SetUserCount(count); }

void PttTabSet::WindowShown(const PTTChannelInfo& channel) {
  chat_.SetChannelInfo(channel);
  record_.SetChannelInfo(channel);
  chat_.Update();
  record_.Update();
  // Shown again on the CHAT page, which heard nothing of it (it stayed
  // shown inside the hidden window): its box takes the keys all the same.
  chat_.TakeKeys();
}

void PttTabSet::RecordListWheel(int direction) { record_.ScrollRows(direction); }

void PttTabSet::WindowHidden() { record_.StopPlaying(); }

void PttTabSet::RecordTabSelected() {
  // The page opens on today, listed afresh.
  record_.ShowToday();
  // Update reloads the shown rows only when today is shown, so ShowToday must come first.
  record_.Update();
}
