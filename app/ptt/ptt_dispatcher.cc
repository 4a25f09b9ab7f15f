// The PTT window's event dispatcher: every session event reaches the window
// as a copy in its inbox and is handled here, on the window's thread. Also
// the talk-time countdowns' samples, the reconnect policy and the chat log.
#include <cstdlib>
#include <cstring>

#include "app/ptt/ptt_dlg.h"
#include "app/ptt/ptt_ids.h"
#include "app/session/session_codes.h"

namespace {
bool Same(const CString& a, const CString& b) { return std::strcmp(a.GetString(), b.GetString()) == 0; }
CString Number(int n) {
  CString t;
  t.Format("%d", n);
  return t;
}
}  // namespace

// ---- from other threads -------------------------------------------------

void PTTDlg::Enqueue(PttEvent event) {
  const int code = event.code;
  bool wake = false;
  if (!inbox_.Push(std::move(event), &wake)) {
    SessionTrace("PTT window: event %d dropped, the inbox is full", code);
    return;
  }
  if (wake) {
    if (HWND w = hwnd_.load()) ::PostMessageA(w, WM_PTT_EVENTS, 0, 0);
  }
}

void PTTDlg::OnHistory(int code, const CString& text1, const CString& text2, int number) {
  PttEvent e;
  e.kind = PttEvent::kHistory;
  e.code = code;
  e.text1 = text1;
  e.text2 = text2;
  e.number = number;
  if (player_ != nullptr) {
    e.status = player_->GetChannelStatus();
    e.hasStatus = true;
  }
  Enqueue(std::move(e));
}

void PTTDlg::RecvChannelChat(const CString& text1, const CString& text2, const CString& text3) {
  PttEvent e;
  e.kind = PttEvent::kChat;
  e.text1 = text1;
  e.text2 = text2;
  e.text3 = text3;
  Enqueue(std::move(e));
}

void PTTDlg::OnSessionStarted() {
  // The countdown ends at once, so no reconnect of a started channel fires;
  // the counters change on the window's thread.
  if (reconnectThread_) reconnectThread_->Stop();
  PttEvent e;
  e.kind = PttEvent::kSessionStarted;
  Enqueue(std::move(e));
}

void PTTDlg::StopReconnect() {
  if (reconnectThread_) reconnectThread_->Stop();
  PttEvent e;
  e.kind = PttEvent::kStopReconnect;
  Enqueue(std::move(e));
}

void PTTDlg::ClipNotKept(const CString& text) {
  PttEvent e;
  e.kind = PttEvent::kClipNotKept;
  e.text1 = text;
  Enqueue(std::move(e));
}

bool PTTDlg::TakeTotExpired(bool group) { return (group ? groupTotExpired_ : totExpired_).exchange(false); }

// ---- on the window's thread ----------------------------------------------

LRESULT PTTDlg::OnPttEvents(WPARAM, LPARAM) {
  DrainEvents();
  return 0;
}

void PTTDlg::DrainEvents() {
  for (const PttEvent& e : inbox_.TakeAll()) Handle(e);
}

void PTTDlg::Handle(const PttEvent& e) {
  switch (e.kind) {
    case PttEvent::kHistory:
      HandleHistory(e.code, e.text1, e.text2, e.number, e.hasStatus ? e.status : Status());
      break;
    case PttEvent::kChat:
      ChatLine(e.text1, e.text2, e.text3);
      break;
    case PttEvent::kSessionStarted:
      NoteSessionStarted(reconnect_);
      break;
    case PttEvent::kStopReconnect:
      reconnect_.attempts = 0;
      reconnect_.startedOnce = false;
      break;
    case PttEvent::kGroupTimeout:
      requestFail();
      break;
    case PttEvent::kClipNotKept:
      // Shown whether or not the window is open: the talk is gone otherwise
      // without a word.
      EnsureNotice();
      ShowNotice(textNoticeTitle_, e.text1, 3);
      break;
  }
}

void PTTDlg::HandleHistory(int code, const CString& id, const CString& name, int rCode, const ChannelStatus& s) {
  SessionTrace("%s evt=%d id=%s name=%s rCode=%d", channel_.ID.GetString(), code, id.GetString(), name.GetString(),
               rCode);
  switch (code) {
    case ON_STARTED: OnStarted(); break;
    case ON_STOPED:
      UpdateBorder(102);
      StopTOT();
      StopGroupTOT();
      lockRequested_ = groupLockRequested_ = false;
      _UpdatePTTButton(s);
      break;
    case ON_ERROR: OnError(id, name); break;
    case ON_LOCKED_CHANNEL: OnLockedChannel(id, name, s); break;
    case ON_UNLOCKED_CHANNEL: OnUnlockedChannel(id, s); break;
    case ON_JOINED_CHANNEL: OnJoined(id, name); break;
    case ON_LEAVED_CHANNEL: OnLeft(id, name); break;
    case ON_MESSAGE_RECEIVED: UpdateBorder(100, false); break;
    case ON_COUSTOM_MESSAGE: OnMemberListMessage(); break;
    case ON_DUPLICATED:
      reconnect_.duplicatedLogin = true;
      if (boardLink_ != nullptr) boardLink_->PostChannel(ON_CHANNEL_DUPLICATED, channel_);
      break;
    case REQUEST_LOCK:
    case REQUEST_EMG_LOCK:
      UpdateBorder(107);
      if (s.busyState != 2) SetButtonImages(PttImages::kRequestSent);
      break;
    default:
      if (code >= ON_CREATEGROUP_RESPONSE && code <= ON_GROUP_RECONNECT) HandleGroup(code, id, name, rCode, s);
      break;
  }
}

void PTTDlg::OnStarted() {
  lockRequested_ = groupLockRequested_ = false;
  UpdateBorder(101);
  members_.Clear();
  // The chat log is not emptied: the tabs list the day again from the chat
  // table when told the session started (below), and what was typed stays.
  if (player_ != nullptr) {
    channel_ = player_->GetChannelInfo();
    player_->SetMute(0);
    SetAudioButton(false);
  }
  _UpdatePTTButton(Status());
  SetLabel(name_, DisplayName());
  SetLabel(number_, NumberText());
  _SetUserCount("1");
  _SetTOTCount(std::atoi(channel_.TOT.GetString()), 1);
  SetLabel(totCount_, channel_.TOT);
  SetButtonImages(PttImages::kIdle);
  pttButton_.EnableWindow(TRUE);
  if (tabEvents_ != nullptr) tabEvents_->SessionStarted(channel_);
}

void PTTDlg::OnError(const CString& code, const CString& text) {
  lockRequested_ = groupLockRequested_ = false;
  StopSessionAsync();
  StopTOT();
  StopGroupTOT();
  _UpdatePTTButton(Status());
  if (player_ != nullptr) {
    UpdateBorder(110);
    player_->_UpdateError(code, text);
  }
  const ErrorDecision d = DecideOnError(reconnect_, code, text);
  switch (d.outcome) {
    case ErrorOutcome::kServerClosed:
      break;
    case ErrorOutcome::kGiveUp:
      GiveUp();
      break;
    case ErrorOutcome::kDisconnect:
      if (reconnectThread_) reconnectThread_->Stop();
      UpdateBorder(113);
      if (boardLink_ != nullptr) boardLink_->PostChannel(ON_CHANNEL_DISCONNECT, channel_);
      break;
    case ErrorOutcome::kDuplicatedLogin:
      if (reconnectThread_) reconnectThread_->Stop();
      UpdateBorder(109);
      UpdateBorder(112);
      if (boardLink_ != nullptr) boardLink_->PostChannel(ON_CHANNEL_CONNECT_FAIL, channel_);
      break;
    case ErrorOutcome::kReconnect:
      if (player_ != nullptr) channel_ = player_->GetChannelInfo();
      if (reconnectThread_) {
        reconnectThread_->Start();
        reconnectThread_->Schedule(d.delaySteps);
      }
      break;
  }
}

void PTTDlg::StopSessionAsync() {
  // The session's stop waits for the engine; the window's thread must not,
  // so it runs on a thread of the session's own (the reconnect comes a
  // second later at the earliest), which the session joins before it goes:
  // the stop never outlives the session it works on.
  if (player_ != nullptr) player_->StopAsync();
}

void PTTDlg::GiveUp() {
  if (reconnectThread_) reconnectThread_->Stop();
  UpdateBorder(109);
  if (boardLink_ != nullptr) boardLink_->PostChannel(ON_CHANNEL_CONNECT_FAIL, channel_);
}

void PTTDlg::OnLockedChannel(const CString& id, const CString& name, const ChannelStatus& s) {
  if (player_ != nullptr) {
    // A floor in the user's name that this window did not ask for (a lock
    // answered after its release) is given back at once.
    if (!lockRequested_ && Same(s.ownId, id)) {
      player_->UnLock();
      return;
    }
    UpdateBorder(Same(s.ownId, id) ? 108 : 103);
    if (ChannelCountdownWanted(channel_.TOT, emergencyLock_.load())) StartTOT();
    if (s.busyState != 2) _UpdatePTTButton(s);
  }
  if (members_.Contains(id)) {
    if (members_.Rename(id, name)) CountRefresh(true);
  } else {
    members_.Add(id, name, 0);
    const int count = static_cast<int>(members_.Size());
    SetLabel(memberCount_, Number(count));
    PostTile(ON_UPDATE_USER_COUNT, static_cast<std::uintptr_t>(count), 0);
    if (tabEvents_ != nullptr) tabEvents_->MemberCountChanged(Number(count));
  }
}

void PTTDlg::OnUnlockedChannel(const CString& id, const ChannelStatus& s) {
  if (player_ != nullptr) {
    if (!Same(s.ownId, id)) {
      UpdateBorder(104);
    } else {
      emergencyLock_.store(false);
      UpdateBorder(111);
    }
    StopTOT();
    _SetTOTCount(std::atoi(channel_.TOT.GetString()), 1);
    SetLabel(totCount_, channel_.TOT);
    PostBoard(ON_CHANNEL_EMERGENCY_UNLOCKED, 0, 0);
    if (s.busyState != 2) _UpdatePTTButton(s);
    channel_ = player_->GetChannelInfo();
  }
  // The burst's clip is filed before the release reaches the window.
  if (tabEvents_ != nullptr) tabEvents_->FloorReleased(channel_);
}

void PTTDlg::OnJoined(const CString& id, const CString& name) {
  UpdateBorder(105);
  if (Same(id, GetSessionAccount().userId.c_str())) OwnNotice(id, name, textJoin_, true);
  if (!members_.Contains(id)) members_.Add(id, name, 0);
  CountRefresh(true);
}

void PTTDlg::OnLeft(const CString& id, const CString& name) {
  UpdateBorder(106);
  if (Same(id, GetSessionAccount().userId.c_str())) OwnNotice(id, name, textLeave_, false);
  members_.Erase(id);
  _SetUserCount(player_ != nullptr ? Number(Status().memberCount) : CString());
}

void PTTDlg::OnMemberListMessage() {
  if (player_ == nullptr) return;
  for (const ChannelUserInfo& m : player_->GetUserList()) {
    if (members_.Contains(m.userId))
      members_.SetStatus(m.userId, m.status);
    else
      members_.Add(m.userId, m.userName, m.status);
  }
  _SetUserCount(Number(Status().memberCount));
}

void PTTDlg::UpdateBorder(int value, bool flag) {
  if (player_ != nullptr) player_->_UpdateBorder(value, flag);
}

void PTTDlg::_SetUserCount(const CString& text) {
  if (memberCount_.m_hWnd == nullptr) return;
  SetLabel(memberCount_, text);
  PostTile(ON_UPDATE_USER_COUNT, static_cast<std::uintptr_t>(std::max(0, std::atoi(text.GetString()))), 0);
  if (tabEvents_ != nullptr) tabEvents_->MemberCountChanged(text);
}

void PTTDlg::CountRefresh(bool tile) {
  if (memberCount_.m_hWnd == nullptr) return;
  const int count = Status().memberCount;
  SetLabel(memberCount_, Number(count));
  if (tile) PostTile(ON_UPDATE_USER_COUNT, static_cast<std::uintptr_t>(count), 0);
  if (tabEvents_ != nullptr) tabEvents_->MemberCountChanged(Number(count));
}

// ---- talk-time countdowns ------------------------------------------------

void PTTDlg::_SetTOTCount(int value, int kind) {
  if (totCount_.m_hWnd == nullptr || player_ == nullptr) return;
  // The countdown samples twice a second, so every other sample shows the
  // count the label already shows: that one repaints nothing.
  const CString text = Number(value);
  const bool changed = !totCount_.Shows(text);
  if (kind == 1) {
    if (Status().busyState != 2 && changed) SetLabel(totCount_, text);
    PostTile(ON_UPDATE_TOT_COUNT, static_cast<std::uintptr_t>(std::max(0, value)), 0);
  } else if (changed) {
    SetLabel(totCount_, text);
  }
}

void PTTDlg::StartTOT() {
  countingEmergency_ = emergencyLock_.load();
  totExpired_.store(false);
  tot_.Start(ChannelTalkLimit(channel_.TOT, countingEmergency_));
}

void PTTDlg::StopTOT() { tot_.Stop(); }

void PTTDlg::StartGroupTOT() {
  groupTotExpired_.store(false);
  groupTot_.Start(std::atoi(channel_.TOT.GetString()));
}

void PTTDlg::StopGroupTOT() { groupTot_.Stop(); }

LRESULT PTTDlg::OnTotSample(WPARAM wp, LPARAM lp) {
  // A sample of a count that was stopped or restarted since is stale.
  if (static_cast<unsigned>(wp) != tot_.Generation()) return 0;
  const int remaining = static_cast<int>(lp >> 1);
  const bool expired = (lp & 1) != 0;
  _SetTOTCount(remaining, 1);
  if (countingEmergency_) PostBoard(ON_CHANNEL_EMERGENCY_TOT, static_cast<std::uintptr_t>(remaining), 0);
  if (!expired) return 0;
  totExpired_.store(true);
  countingEmergency_ = false;
  emergencyLock_.store(false);
  // The limit ends the user's own floor only: another member's talk is not
  // ours to end.
  const ChannelStatus s = Status();
  if (!(s.channelLocked && !Same(s.talkerId, s.ownId))) {
    OnBnClickedButtonUnLock2();
    EndButtonPress();
  }
  return 0;
}

LRESULT PTTDlg::OnGroupTotSample(WPARAM wp, LPARAM lp) {
  if (static_cast<unsigned>(wp) != groupTot_.Generation()) return 0;
  const int remaining = static_cast<int>(lp >> 1);
  _SetTOTCount(remaining, 2);
  if ((lp & 1) == 0) return 0;
  groupTotExpired_.store(true);
  const ChannelStatus s = Status();
  if (!(s.groupLocked && !Same(s.groupTalkerId, s.ownId))) {
    OnBnClickedButtonUnLock();
    EndButtonPress();
  }
  return 0;
}

void PTTDlg::EndButtonPress() {
  // The limit gave the floor back under a held button: that press asks for
  // nothing any more, so the button comes up and shows the free floor's
  // face, not the face of a request. The hold lets go of the button now
  // (the floor went back already): its release may land on another window,
  // and the next press must ask for the floor afresh.
  buttonHold_.ButtonUp();
  if (pttButton_.m_hWnd == nullptr) return;
  if (::GetCapture() == pttButton_.m_hWnd) ::ReleaseCapture();
  pttButton_.SendMessage(BM_SETSTATE, FALSE);
}

// ---- chat log -------------------------------------------------------------

void PTTDlg::ChatLine(const CString& id, const CString& name, const CString& message) {
  // The text itself stays out of the trace: only its length is noted.
  SessionTrace("%s senderId %s senderName %s Msg (%d characters)", channel_.ID.GetString(), id.GetString(),
               name.GetString(), message.GetLength());
  if (message.IsEmpty() || m_hWnd == nullptr || chatLog_ == nullptr) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  if (chatLog_->ShowsToday()) WriteEditLog(chatLog_->LogWindow(), ChatLogLine(now, name, message), kChatColour);
  _InsertChat(id, name, message, 1, 0);
  chatLog_->CountUnread(shown_.load() && selectedPage_.load() == 1);
}

void PTTDlg::OwnNotice(const CString& id, const CString& name, const CString& text, bool) {
  if (chatLog_ == nullptr) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  if (chatLog_->ShowsToday()) WriteEditLog(chatLog_->LogWindow(), ChatLogLine(now, name, text), kNoticeColour);
  _InsertChat(id, name, text, 0, 1);
}

void PTTDlg::_InsertChat(const CString& id, const CString& name, const CString& message, int isChat,
                         int isSender) {
  if (chatStore_ == nullptr) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  chatStore_->InsertChat(MakeChatRow(now, id, name, message, isChat, isSender, channel_, GetSessionAccount()));
}
