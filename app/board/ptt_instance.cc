#include "app/board/ptt_instance.h"

#include <cstdio>
#include <optional>

#include "app/board/board_messages.h"
#include "app/board/channel_view_dlg.h"
#include "app/board/ptt_channel_list.h"
#include "platform/core/thread.h"

CString TileCaption(const PTTChannelInfo& record, int count, const CString& suffix) {
  if (!record.configured) return CString();
  CString text;
  text.Format("%s(%d)\n%s\n%s", record.ID.GetString(), count, record.Name.GetString(), suffix.GetString());
  return text;
}

PTTInstance::PTTInstance(const SlotFactory& factory, int index, HWND board) : index_(index), board_(board) {
  if (factory.session) session_ = factory.session(index);
  if (session_ && factory.window) window_ = factory.window(*session_, board);
  if (!window_) window_ = std::make_unique<PlainPttWindow>();
  window_->SetTile(&mailbox_);
  if (session_) {
    session_->SetPttWindow(window_->SessionWindow());
    session_->SetTile(&mailbox_);
    if (!session_->Initialize()) std::fputs("PTTConnector_ Initialize fail\n", stdout);
  }
}

PTTInstance::~PTTInstance() {
  JoinDisconnect();
  if (tile_ && tile_->m_hWnd) tile_->DestroyWindow();
  mailbox_.SetWindow(nullptr);
  tile_.reset();
  // The session and its PTT window use each other, so the order matters.
  // Threads that reach the session end before it goes: the window's
  // reconnect countdown (ended here), and the session's own start thread,
  // lock worker and the stop after an error that the window asked it for
  // (joined by the session itself). The session's event thread ends with
  // it, so the window it reports to goes last.
  if (session_) session_->ReconStop();
  session_.reset();
  window_.reset();
}

bool PTTInstance::Connect() {
  std::unique_lock<std::mutex> hold(mutex_);
  if (!record_.configured) return connected_;
  const PTTChannelInfo record = record_;
  connected_ = true;
  // The session is still being stopped on the disconnect thread: the
  // start follows the stop there, so the stop cannot end the new session.
  if (disconnect_running_.load()) {
    connect_after_stop_ = true;
    return true;
  }
  hold.unlock();
  StartSession(record);
  return true;
}

void PTTInstance::StartSession(const PTTChannelInfo& record) {
  if (!session_) return;
  session_->SetTile(&mailbox_);
  session_->SetBoardSlot(index_);
  session_->SetChannelInfo(record);
  session_->Start();
}

void PTTInstance::Disconnect(DWORD after_ms) {
  {
    // The record is let go at once, so that a channel placed right after
    // this call is not reset by the stop.
    std::lock_guard<std::mutex> hold(mutex_);
    ResetChannelRecord(record_);
    connected_ = false;
    connect_after_stop_ = false;
    if (disconnect_running_.load()) return;  // the running stop covers this one
    disconnect_running_.store(true);
  }
  if (disconnect_.joinable()) disconnect_.join();  // a finished one
  disconnect_ = std::thread([this, after_ms] {
    platform::set_thread_name("slot stop");
    StopSteps(after_ms);
  });
}

void PTTInstance::JoinDisconnect() {
  if (disconnect_.joinable()) disconnect_.join();
}

void PTTInstance::StopSteps(DWORD after_ms) {
  if (after_ms > 0) Sleep(after_ms);
  if (session_) {
    session_->ReconStop();
    session_->Stop();
  }
  std::optional<PTTChannelInfo> next;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (connect_after_stop_) next = record_;
    connect_after_stop_ = false;
    disconnect_running_.store(false);
  }
  // A channel placed meanwhile starts now; otherwise the tile shows the
  // stop (caption, look, PTT window) on the UI thread.
  if (next)
    StartSession(*next);
  else
    mailbox_.Post(ON_SLOT_STOPPED, 0, 0);
}

void PTTInstance::Open(int number) {
  if (!window_ || !window_->IsWindow()) return;
  if (!GetChannelInfo().configured) return;
  window_->Open(number);
}

void PTTInstance::PTTClose() {
  if (window_ && window_->IsWindow()) window_->Hide();
}

void PTTInstance::SetMute(int mute) {
  if (session_) session_->SetMute(mute);
}

void PTTInstance::SetBorderNumber(int index) {
  index_ = index;
  if (window_) window_->SetBoardNumber(index);
}

void PTTInstance::UpdateTileText() {
  if (!tile_ || !tile_->m_hWnd) return;
  tile_->SetWindowText(TileCaption(GetChannelInfo(), count_, suffix_));
}

PTTChannelInfo PTTInstance::GetChannelInfo() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return record_;
}

void PTTInstance::SetChannelInfo(const PTTChannelInfo& record) {
  std::lock_guard<std::mutex> hold(mutex_);
  record_ = record;
}

ChannelStatus PTTInstance::GetChannelStatus() { return session_ ? session_->GetChannelStatus() : ChannelStatus(); }

bool PTTInstance::connected() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return connected_;
}

int PTTInstance::GetVolume() { return session_ ? session_->GetVolume() : 0; }

void PTTInstance::SetTile(std::unique_ptr<ChannelViewDlg> tile) {
  if (tile_ && tile_->m_hWnd) tile_->DestroyWindow();
  tile_ = std::move(tile);
}
