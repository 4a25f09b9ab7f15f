// The tile's connect steps: plain, password and one-time-password channels,
// the picker's pick, reconnects, failures and the ON and OFF switches.
#include "app/board/board_messages.h"
#include "app/board/channel_auth.h"
#include "app/board/channel_view_dlg.h"
#include "app/board/otp_reply.h"
#include "app/board/provision_info.h"
#include "app/board/ptt_instance.h"
#include "app/board/view_channel_list_dlg.h"
#include "app/records/identifiers.h"
#include "app/records/record_db.h"
#include "app/session/session_account.h"
#include "app/web/web_api.h"

namespace {

constexpr UINT_PTR kReconnectTimer = 1;
constexpr UINT kReconnectPauseMs = 300;

}  // namespace

void ChannelViewDlg::SetBusyLook() {
  model_.Connecting();
  Render();
}

void ChannelViewDlg::Place(const PTTChannelInfo& record) {
  if (!slot_) return;
  slot_->SetChannelInfo(record);
  slot_->Connect();
  slot_->UpdateTileText();
}

bool ChannelViewDlg::AskPassword(const PTTChannelInfo& record, CString& password) {
  if (env_->askPassword) return env_->askPassword(DisplayName(record), password);
  ChannelAuth dialog(DisplayName(record), nullptr);
  if (dialog.DoModal() != IDOK) return false;
  password = dialog.GetPassword();
  return true;
}

bool ChannelViewDlg::PasswordStep(PTTChannelInfo& record) {
  CString password;
  if (!AskPassword(record, password) || password.IsEmpty()) {
    // Not connected: the tile shows its off switch again, which opens the
    // picker.
    Apply(model_.SwitchOff(false));
    return false;
  }
  record.authKey2 = password;
  if (slot_) slot_->SetChannelInfo(record);
  return true;
}

void ChannelViewDlg::connect(PTTChannelInfo record) {
  ForgetOtpRequest();
  if (slot_) slot_->noticeShown = false;
  SetBusyLook();
  record_ = record;
  if (IsOtpChannel(record)) {
    RequestOtp(record);
    return;
  }
  if (IsPasswordChannel(record) && !PasswordStep(record)) {
    // Cancelled: the channel is not connected, so the pickers offer it again.
    if (chosen_->HasItem(record.ID)) chosen_->EraseItem(record);
    DeleteConnectRow(record);
    return;
  }
  record_ = record;
  if (offered_.HasItem(record.ID)) offered_.EraseItem(record);
  Place(record);
}

LRESULT ChannelViewDlg::OnEvnetSelectChannel(WPARAM, LPARAM) {
  HidePicker();
  ForgetOtpRequest();
  if (slot_ && slot_->connected()) {
    const PTTChannelInfo old = slot_->GetChannelInfo();
    if (chosen_->HasItem(old.ID)) chosen_->EraseItem(old);
    DeleteConnectRow(old);
    slot_->Disconnect();
  }
  if (slot_) slot_->noticeShown = false;
  if (!picker_) return 0;
  SetBusyLook();
  PTTChannelInfo record = picker_->GetPickedChannelInfo();
  record_ = record;
  if (IsOtpChannel(record)) {
    RequestOtp(record);
    return 0;
  }
  if (IsPasswordChannel(record) && !PasswordStep(record)) return 0;
  record_ = record;
  if (!chosen_->HasItem(record.ID)) chosen_->AddItem(record);
  if (offered_.HasItem(record.ID)) offered_.EraseItem(record);
  Place(record);
  DestroyPicker();
  return 0;
}

// Queues the one-time-password request of the channel on the shared worker;
// without one the tile stays in the connecting look.
void ChannelViewDlg::RequestOtp(const PTTChannelInfo& record) {
  CHttpThread* worker = SharedHttpThread();
  if (worker == nullptr) return;
  // One request at a time per tile: the reply names no channel, so an
  // earlier one would be taken for this one.
  ForgetOtpRequest();
  const LoginInfo login = Login();
  const ProvisionInfo provision = GetProvisionInfo();
  const std::string agent = "Windows/" + env_->programVersion.str();
  // The service checks the digest whatever its authentication type says.
  const std::string hash = GetMD5String(login.loginPassword.str());
  if (!provision.Token.IsEmpty()) {
    worker->SetCallback(kKindOTPURL, &ChannelViewDlg::OnReceiveOTPURL);
    RequestOTPURL(agent, slot_ ? &slot_->mailbox() : nullptr, provision.OTPURL.str(), login.loginId.str(), hash,
                  record.ID.str(), provision.Token.str());
  } else {
    worker->SetCallback(kKindOTP, &ChannelViewDlg::OnReceiveOTP);
    RequestOTP(agent, slot_ ? &slot_->mailbox() : nullptr, provision.OTPURL.str(), login.loginId.str(), hash,
               record.ID.str());
  }
}

void ChannelViewDlg::ForgetOtpRequest() {
  if (!slot_) return;
  // First the worker, so that no callback posts a reply after the drop.
  if (CHttpThread* worker = SharedHttpThread()) worker->Forget(&slot_->mailbox());
  slot_->mailbox().DropReplies();
}

void ChannelViewDlg::OnReceiveOTP(int status, std::string body, void* user) {
  SessionTrace("OnReceiveOTP status %d, %zu bytes", status, body.size());
  if (user) static_cast<TileMailbox*>(user)->PostReply(TileMailbox::ReplyKind::otp, status, std::move(body));
}

void ChannelViewDlg::OnReceiveOTPURL(int status, std::string body, void* user) {
  SessionTrace("OnReceiveOTPURL status %d, %zu bytes", status, body.size());
  if (user) static_cast<TileMailbox*>(user)->PostReply(TileMailbox::ReplyKind::otpUrl, status, std::move(body));
}

// A refused request: the failure on the tile, the channel offered again.
void ChannelViewDlg::Refuse(const CString& reason, const PTTChannelInfo& record) {
  Error(reason);
  if (chosen_->HasItem(record.ID)) chosen_->EraseItem(record);
  if (!offered_.HasItem(record.ID)) offered_.AddItem(record);
  DestroyPicker();
}

LRESULT ChannelViewDlg::OnOTP(WPARAM, LPARAM) {
  if (!slot_) return 0;
  // A reply that was let go (log-out, the ON switch, a new start) left its
  // message without a payload; a logged-out board places nothing.
  const auto taken = slot_->mailbox().TakeReply(TileMailbox::ReplyKind::otp);
  if (!taken || !LoggedIn()) return 0;
  const OtpReply reply = ParseOtpReply(CString(taken->body));
  reason_ = reply.reason;
  PTTChannelInfo record = record_;
  if (DecideOtp(reply) == OtpOutcome::refused) {
    if (!model_.reconnecting()) Refuse(reason_, record);
    return 0;
  }
  if (!record.configured) record = slot_->GetChannelInfo();
  record.OTP = reply.OTP;
  record.OTP2 = reply.OTP2;
  FinishOtp(record, false);
  return 0;
}

LRESULT ChannelViewDlg::OnOTPURL(WPARAM, LPARAM) {
  if (!slot_) return 0;
  const auto taken = slot_->mailbox().TakeReply(TileMailbox::ReplyKind::otpUrl);
  if (!taken || !LoggedIn()) return 0;
  const OtpReply reply = ParseOtpReply(CString(taken->body));
  reason_ = reply.reason;
  PTTChannelInfo record = record_;
  switch (DecideOtpUrl(reply, model_.reconnecting())) {
    case OtpOutcome::refused:
      Refuse(reason_, record);
      return 0;
    case OtpOutcome::ignore:
      DestroyPicker();
      return 0;
    case OtpOutcome::connect:
      break;
  }
  if (!record.configured) record = slot_->GetChannelInfo();
  record.OTPURL = reply.OTPURL;
  FinishOtp(record, true);
  return 0;
}

// After a one-time value arrived: the password when the channel needs one
// (again after a "[1009]" error), then the channel is placed.
void ChannelViewDlg::FinishOtp(PTTChannelInfo record, bool url) {
  if (IsPasswordChannel(record)) {
    HidePicker();
    const bool reuse = !record.authKey2.IsEmpty() && lastErrorText_.Left(6) != "[1009]";
    if (!reuse) {
      if (!url) lastErrorCode_ = "";
      CString password;
      if (!AskPassword(record, password) || password.IsEmpty()) {
        if (!url) DeleteConnectRow(record);
        model_.ClearTitle();
        if (chosen_->HasItem(record.ID)) chosen_->EraseItem(record);
        Render();
        return;
      }
      record.authKey2 = password;
      if (!url) record_ = record;
    }
  }
  if (!chosen_->HasItem(record.ID)) chosen_->AddItem(record);
  if (offered_.HasItem(record.ID)) offered_.EraseItem(record);
  Place(record);
  DestroyPicker();
}

void ChannelViewDlg::Error(const CString& text) {
  SessionTrace("tile %s: connection failure (%d characters)", record_.ID.GetString(), text.GetLength());
  if (!m_hWnd) return;
  const ChannelStatus status = slot_ ? slot_->GetChannelStatus() : ChannelStatus();
  const PTTChannelInfo slot = slot_ ? slot_->GetChannelInfo() : PTTChannelInfo();
  Apply(model_.Error(slot_ != nullptr, status.connected, slot, record_));
}

LRESULT ChannelViewDlg::OnError(WPARAM, LPARAM) {
  if (!slot_) return 0;
  const auto error = slot_->mailbox().TakeError();
  if (!error) return 0;
  lastErrorCode_ = error->code;
  lastErrorText_ = error->text;
  Apply(model_.SessionError(lastErrorCode_, slot_->GetChannelInfo()));
  return 0;
}

// The reconnect follows the message after a pause, on a timer, so the UI
// thread keeps running meanwhile.
LRESULT ChannelViewDlg::OnReconnect(WPARAM, LPARAM) {
  if (!slot_) return 0;
  const auto record = slot_->mailbox().TakeReconnect();
  if (!record) return 0;
  pendingReconnect_ = *record;
  SetTimer(kReconnectTimer, kReconnectPauseMs, nullptr);
  return 0;
}

void ChannelViewDlg::OnTimer(UINT_PTR id) {
  if (id != kReconnectTimer) return;
  KillTimer(kReconnectTimer);
  if (!pendingReconnect_) return;
  const PTTChannelInfo m = *pendingReconnect_;
  pendingReconnect_.reset();
  ReconnectNow(m);
}

void ChannelViewDlg::ReconnectNow(const PTTChannelInfo& m) {
  model_.SetReconnectDisplay(1);
  if (!slot_ || slot_->GetChannelInfo().ID != m.ID) return;
  if (IsOtpChannel(m)) {
    if (SharedHttpThread() == nullptr) return;
    SetBusyLook();
    record_ = m;
    RequestOtp(m);
    model_.SetReconnecting(false);
    return;
  }
  SetBusyLook();
  Place(m);
}

void ChannelViewDlg::OnBnClickedChannelDisconnectButton() {
  // The channel the switch takes off is the slot's once it was placed.
  // Before that (a one-time password still to come) the slot holds only
  // what the configuration filed there, maybe a channel running on another
  // tile: the chosen list then loses the channel this tile was connecting,
  // and the pending reply places nothing.
  const bool placed = slot_ && slot_->connected();
  const PTTChannelInfo waiting = record_;
  ForgetOtpRequest();
  Apply(model_.SwitchOff(placed));
  if (slot_ && !placed) {
    if (waiting.configured && chosen_->HasItem(waiting.ID)) {
      chosen_->EraseItem(waiting);
      DeleteConnectRow(waiting);
    }
    ResetChannelRecord(record_);
  }
  if (slot_) slot_->Disconnect();
}

void ChannelViewDlg::OnBnClickedListButton() {
  if (!LoggedIn()) return;
  offered_.Clear();
  for (const auto& r : all_->Items()) {
    if (!chosen_->HasItem(r.ID) && !offered_.HasItem(r.ID)) offered_.AddItem(r);
  }
  if (picker_ && picker_->m_hWnd) {
    picker_->SetOwnerTile(this);
    picker_->Update();
  } else {
    picker_ = std::make_unique<ViewChannelListDlg>(this, &offered_, env_->uiTextPath);
    picker_->CreatePicker(this);
  }
  picker_->ShowWindow(SW_SHOW);
  picker_->SetFocus();
}

void ChannelViewDlg::HidePicker() {
  if (picker_ && picker_->m_hWnd) picker_->ShowWindow(SW_HIDE);
}

// The picker is freed only after the message that closed it has returned:
// its window goes now, the object at the next turn of the loop.
void ChannelViewDlg::DestroyPicker() {
  if (!picker_) return;
  if (picker_->m_hWnd) picker_->DestroyWindow();
  picker_.reset();
}
