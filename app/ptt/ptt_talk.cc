// The talk controls: the PTT button (hold to talk), pointer presses, the
// talk key (forwarded to the board, which applies it to the selected
// channels) and the floor requests of the board and the tile; and the PTT
// button, talker name and position kept up to date from the status.
#include <cstring>

#include "app/ptt/ptt_dlg.h"
#include "app/ptt/ptt_ids.h"
#include "app/session/session_codes.h"

namespace {
bool IsTalkKey(const MSG* msg) { return msg->wParam == VK_SPACE; }
// Bit 30 of a key-down's lParam: the key was down already (an auto-repeat).
bool IsRepeat(const MSG* msg) { return (msg->lParam & (LPARAM{1} << 30)) != 0; }
}  // namespace

BOOL PTTDlg::PreTranslateMessage(MSG* msg) {
  const bool onButton = msg->hwnd == pttButton_.m_hWnd && pttButton_.m_hWnd != nullptr;
  switch (msg->message) {
    case WM_POINTERDOWN:
      pointerDown_ = true;
      if (onButton) ApplyTalk(buttonHold_.ButtonDown(), false);
      else if (msg->hwnd == functionButton_.m_hWnd) OnBnClickedButtonFunc();
      break;
    case WM_KEYDOWN:
      // Only the talk key is taken; every other key reaches its control.
      if (IsTalkKey(msg)) {
        ApplyTalk(keyHold_.KeyDown(IsRepeat(msg)), true);
        return TRUE;
      }
      break;
    case WM_KEYUP:
      if (IsTalkKey(msg)) {
        ApplyTalk(keyHold_.KeyUp(), true);
        return TRUE;
      }
      break;
    case WM_LBUTTONDOWN:
      // A touch is reported as a pointer press and then once more as a
      // left-button press; the hold counts the touch once.
      if (onButton && !pointerDown_) ApplyTalk(buttonHold_.ButtonDown(), false);
      else if (msg->hwnd == functionButton_.m_hWnd && !pointerDown_) OnBnClickedButtonFunc();
      else if (msg->hwnd == chatBadge_.m_hWnd && chatBadge_.m_hWnd != nullptr) OnBnClickedButtonChat();
      else if (msg->hwnd == recordBadge_.m_hWnd && recordBadge_.m_hWnd != nullptr) OnBnClickedButtonHistory();
      break;
    case WM_LBUTTONUP:
      // The button captures the pointer, so its release comes here wherever
      // the pointer went.
      pointerDown_ = false;
      ApplyTalk(buttonHold_.ButtonUp(), false);
      break;
    default:
      break;
  }
  return CDialogEx::PreTranslateMessage(msg);
}

void PTTDlg::ApplyTalk(TalkAction action, bool key) {
  if (action == TalkAction::kNone) return;
  const bool lock = action == TalkAction::kLock;
  if (key) {
    SessionTrace("%s %s", channel_.ID.GetString(), lock ? "EVENT_KEY_LOCK" : "EVENT_KEY_UNLOCK");
    PostBoard(lock ? EVENT_KEY_LOCK : EVENT_KEY_UNLOCK, 0, 0);
  } else if (lock) {
    OnBnClickedButtonLock();
  } else {
    OnBnClickedButtonUnLock();
  }
}

void PTTDlg::ReleaseHeld() {
  ApplyTalk(keyHold_.FocusLost(), true);
  ApplyTalk(buttonHold_.FocusLost(), false);
  pointerDown_ = false;
}

void PTTDlg::OnBnClickedButtonLock() {
  if (player_ == nullptr) return;
  const ChannelStatus s = Status();
  SessionTrace("%s OnBnClickedButtonLock", channel_.ID.GetString());
  if (s.busyState == 2) {
    if (s.groupCallActive && !s.groupLocked) {
      groupLockRequested_ = true;
      player_->LockGroup();
    }
  } else if (s.connected && !s.channelLocked) {
    lockRequested_ = true;
    player_->Lock();
  }
}

void PTTDlg::OnBnClickedButtonUnLock() {
  if (player_ == nullptr) return;
  const ChannelStatus s = Status();
  SessionTrace("%s OnBnClickedButtonUnLock", channel_.ID.GetString());
  if (s.busyState == 2) {
    if (s.groupCallActive) {
      groupLockRequested_ = false;
      player_->UnLockGroup();
    }
  } else if (s.connected) {
    lockRequested_ = false;
    player_->UnLock();
  }
}

void PTTDlg::OnBnClickedButtonLock2() {
  if (player_ == nullptr) return;
  const ChannelStatus s = Status();
  SessionTrace("%s OnBnClickedButtonLock2", channel_.ID.GetString());
  if (s.connected && !s.channelLocked) {
    lockRequested_ = true;
    player_->Lock();
  }
}

void PTTDlg::OnBnClickedButtonUnLock2() {
  if (player_ == nullptr) return;
  SessionTrace("%s OnBnClickedButtonUnLock2", channel_.ID.GetString());
  if (Status().connected) {
    lockRequested_ = false;
    player_->UnLock();
  }
}

void PTTDlg::OnBnClickedChannelViewLock() { OnBnClickedButtonLock2(); }
void PTTDlg::OnBnClickedChannelViewUnlock() { OnBnClickedButtonUnLock2(); }

void PTTDlg::OnBnClickedButtonEMGLock() {
  if (player_ == nullptr) return;
  SessionTrace("%s OnBnClickedButtonEMGLock", channel_.ID.GetString());
  if (Status().connected) {
    lockRequested_ = true;
    player_->EMGLock();
  }
}

void PTTDlg::OnBnClickedButtonFunc() {
  if (player_ == nullptr) return;
  SessionTrace("%s OnBnClickedButtonFunc", channel_.ID.GetString());
  if (Status().connected) player_->CallFunc();
}

LRESULT PTTDlg::OnKeyPadDown(WPARAM, LPARAM) {
  ApplyTalk(keyHold_.KeyDown(), true);
  return 0;
}

LRESULT PTTDlg::OnKeyPadUp(WPARAM, LPARAM) {
  ApplyTalk(keyHold_.KeyUp(), true);
  return 0;
}

void PTTDlg::SetLockValue(int value) { PostTile(ON_LOCK_VALUE, static_cast<std::uintptr_t>(value), 0); }

void PTTDlg::_UpdatePTTButton(const ChannelStatus& status) {
  ApplyButtonView(DecidePttButton(player_ != nullptr, status, false));
}

void PTTDlg::_UpdateGroupPTTButton(const ChannelStatus& status) {
  ApplyButtonView(DecidePttButton(player_ != nullptr, status, true));
}

void PTTDlg::SetButtonImages(PttImages images) {
  images_ = images;
  if (pttButton_.m_hWnd == nullptr) return;
  const PttBitmaps b = BitmapsOf(images);
  pttButton_.LoadBitmaps(b.normal, b.pressed, b.focus, b.disabled);
  pttButton_.Invalidate(TRUE);
}

void PTTDlg::ApplyButtonView(const PttButtonView& v) {
  if (pttButton_.m_hWnd == nullptr) return;
  pttButton_.EnableWindow(v.enabled);
  if (v.changeImages) SetButtonImages(v.images);
  if (v.changeVisibility) {
    pttButton_.ShowWindow(v.showButton ? SW_SHOW : SW_HIDE);
    lockedIndicator_.ShowWindow(v.showButton ? SW_HIDE : SW_SHOW);
  }
  if (v.setTalker) {
    SetLabel(talkerName_, v.talkerName);
    if (v.setPosition) {
      mapLatitude_ = v.latitude;
      mapLongitude_ = v.longitude;
      SetLabel(talkerPosition_, v.positionLabel);
    }
  }
  if (v.clearTalker) {
    SetLabel(talkerName_, CString());
    SetLabel(talkerPosition_, CString());
    mapLatitude_.Empty();
    mapLongitude_.Empty();
  }
}
