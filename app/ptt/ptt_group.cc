// The group call in the PTT window: the member chosen on the members page,
// the confirmation, the invitation and its watchdog, and the group events.
#include <cstring>

#include "app/ptt/ptt_dlg.h"
#include "app/ptt/ptt_ids.h"
#include "app/session/session_codes.h"

// The message carries the address of the caller's text, so that text must live until the handler
// returns. An entry that matches no listed member is ignored.
LRESULT PTTDlg::OnCreateGroup(WPARAM wp, LPARAM) {
  // The members page names the member by its entry text "name(id)"; the
  // member itself comes from the list, whose record holds the ID.
  const auto* entry = reinterpret_cast<const CString*>(wp);
  if (entry == nullptr) return 0;
  if (const auto member = FindGroupTarget(*entry, members_.Copy())) CreateGroupWith(*member);
  return 0;
}

// Sends nothing itself. In busy state 1 it keeps the target and asks; OnMessageOk later starts the
// request with that target. In state 2 it only reports the current partner as busy, and in other
// states it does nothing.
void PTTDlg::CreateGroupWith(const ChannelUserInfo& member) {
  if (player_ == nullptr || member.userId.IsEmpty()) return;
  const ChannelStatus s = Status();
  SessionTrace("%s %s %d", channel_.ID.GetString(), member.userId.GetString(), s.busyState);
  if (s.busyState == 1) {
    groupTargetId_ = member.userId;
    ShowNotice(textNoticeTitle_, member.userName + textAskGroup_, 5);
  } else if (s.busyState == 2) {
    ShowNotice(textNoticeTitle_, partnerName_ + textBusy_, 3);
  }
}

LRESULT PTTDlg::OnMessageOk(WPARAM, LPARAM) {
  StartGroupRequest(groupTargetId_);
  return 0;
}

// Serves both the confirmed choice and ON_GROUP_RECONNECT. An empty partner ID ends it before the
// session's partner or busy flag is touched.
void PTTDlg::StartGroupRequest(const CString& partnerId) {
  if (player_ == nullptr || partnerId.IsEmpty()) return;
  player_->SetPartnerID(partnerId);
  player_->SetBusyFlag(2);
  player_->RequestGroupStart();
  if (!groupWatchdog_) groupWatchdog_ = std::make_unique<Watchdog>("ThreadFuncPTTR");
  // A watchdog still running keeps its first deadline: a repeated request does not extend the wait
  // or clear the answer flag.
  if (!groupWatchdog_->Running()) {
    groupAnswered_.store(false);
    // No answer within the time: the failure is handled on the window's
    // thread, like every other event.
    groupWatchdog_->Start(kInvitationWatchdogMs, [this] {
      // Runs outside the window's thread, so it only queues an event and touches no control.
      PttEvent e;
      e.kind = PttEvent::kGroupTimeout;
      Enqueue(std::move(e));
    });
  }
}

void PTTDlg::requestFail() {
  if (player_ == nullptr) return;
  SessionTrace("%s %s", channel_.ID.GetString(), textNoAnswer_.GetString());
  ShowNotice(textNoticeTitle_, textNoAnswer_, 3);
  // The partner ID is copied from the status before SetGroupFail changes the session. Enabling the
  // button below undoes the disabling done by response 100.
  const ChannelStatus s = Status();
  if (members_.Contains(s.partnerId) && members_.SetStatus(s.partnerId, 1)) CountRefresh(false);
  player_->SetGroupFail();
  pttButton_.EnableWindow(TRUE);
  ShowChannelTitle();
}

void PTTDlg::ShowNotice(const CString& title, const CString& message, int type) {
  if (!notice_) return;
  notice_->SetNotification(title, message, type);
  notice_->ShowCentred();
}

void PTTDlg::ShowChannelTitle() {
  SetLabel(name_, DisplayName());
  Invalidate(TRUE);
}

// Common end of both ways into a call: response 200 to an invitation and ON_ACKGROUP. Clearing the
// position makes the map button do nothing until a talker's position arrives, because OpenMapAt
// returns on empty coordinates.
void PTTDlg::CallEstablished() {
  mapLatitude_.Empty();
  mapLongitude_.Empty();
  // With a TOT text of "30" the counter gets 30 and the label shows "30"; an empty text gives 0
  // and an empty label.
  _SetTOTCount(std::atoi(channel_.TOT.GetString()), 2);
  SetLabel(totCount_, channel_.TOT);
  pttButton_.ShowWindow(SW_SHOW);
  lockedIndicator_.ShowWindow(SW_HIDE);
  pttButton_.EnableWindow(TRUE);
  Invalidate(TRUE);
}

void PTTDlg::HandleGroup(int code, const CString& id, const CString& name, int rCode, const ChannelStatus& s) {
  switch (code) {
    case ON_INVITEGROUP_RESPONSE: {
      const CString& invited = name;  // the name field carries the invited member's ID
      // Response 100 is only progress: the button is disabled while the call is pending, and the
      // watchdog goes on waiting for a final answer.
      if (rCode == 100) {
        pttButton_.EnableWindow(FALSE);
        if (members_.Contains(invited)) {
          if (members_.SetStatus(invited, 2)) CountRefresh(false);
          SetLabel(name_, members_.NameOf(invited) + textCalling_);
          Invalidate(TRUE);
        }
      } else if (rCode == 200) {
        // Kept beyond this event because CreateGroupWith names the partner in its busy notice.
        partnerName_ = members_.NameOf(invited);
        groupAnswered_.store(true);
        if (groupWatchdog_) groupWatchdog_->Answer();
        SetLabel(name_, textCallPrefix_ + partnerName_ + textCallSuffix_);
        SetLabel(talkerName_, CString());
        SetLabel(talkerPosition_, CString());
        CallEstablished();
      } else if (rCode == 486 || rCode == 488 || rCode == 489) {
        groupAnswered_.store(true);
        if (groupWatchdog_) groupWatchdog_->Answer();
        partnerName_ = members_.NameOf(invited);
        ShowNotice(textNoticeTitle_, partnerName_ + textRefused_, 3);
        if (members_.Contains(invited) && members_.SetStatus(invited, 1)) CountRefresh(false);
        ShowChannelTitle();
        pttButton_.EnableWindow(TRUE);
      }
      break;
    }
    case ON_INVITEDGROUP:
      // Stays disabled until a later event enables it, such as ON_ACKGROUP with 200 through
      // CallEstablished.
      pttButton_.EnableWindow(FALSE);
      if (members_.Contains(id) && members_.SetStatus(id, 2)) CountRefresh(false);
      break;
    case ON_ACKGROUP:
      if (rCode != 200) break;
      SetLabel(name_, textCallPrefix_ + name + " " + textCallSuffix_);
      SetLabel(talkerName_, CString());
      SetLabel(talkerPosition_, CString());
      CallEstablished();
      break;
    case ON_BYEGROUP_RESPONSE:
      ShowChannelTitle();
      break;
    case ON_NOTIFYGROUP:
      if (rCode != 3) break;
      if (members_.Contains(id) && members_.SetStatus(id, 1)) CountRefresh(false);
      ShowChannelTitle();
      break;
    case ON_LOCKED_GROUP:
      // A channel without a TOT text gets no group countdown; the button is updated either way.
      if (!channel_.TOT.IsEmpty()) StartGroupTOT();
      _UpdateGroupPTTButton(s);
      break;
    case ON_UNLOCKED_GROUP:
      StopGroupTOT();
      // Puts the full talk time back on display after the countdown stops, ready for the next
      // burst.
      _SetTOTCount(std::atoi(channel_.TOT.GetString()), 2);
      SetLabel(totCount_, channel_.TOT);
      _UpdateGroupPTTButton(s);
      // The group burst's clip is filed by now: list it at once, as after a
      // channel release.
      if (tabEvents_ != nullptr) tabEvents_->FloorReleased(channel_);
      break;
    case ON_GROUP_RECONNECT:
      // Takes the partner from the status passed in, since groupTargetId_ is set only by a choice
      // made in this window.
      StartGroupRequest(s.partnerId);
      break;
    default:
      break;  // trace only
  }
}

// wp is the address of an int, not the value: switching to 0 needs a pointer to an int holding 0,
// while a null wp is ignored. The int must stay alive until the handler returns.
LRESULT PTTDlg::OnGroupEnable(WPARAM wp, LPARAM) {
  if (player_ != nullptr && wp != 0) player_->SetGroupEnable(*reinterpret_cast<const int*>(wp));
  return 0;
}

LRESULT PTTDlg::OnAudioEnable(WPARAM wp, LPARAM) {
  if (player_ != nullptr && wp != 0) player_->SetAudioEnable(*reinterpret_cast<const int*>(wp));
  return 0;
}
