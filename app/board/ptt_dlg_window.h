// The slot's PTT window over the program's PTTDlg: made hidden with the
// board as parent, given the tile's link and the board's link (its channel
// messages reach the board as owned copies), with its three tab pages over
// the record database.
#pragma once

#include <memory>

#include "app/board/slot_links.h"
#include "app/ptt/links.h"
#include "app/ptt/ptt_dlg.h"
#include "app/ptt/tabs/tab_set.h"
#include "app/records/channel_records.h"
#include "app/records/login_info.h"

class RecordDB;

class PttDlgWindow : public SlotPttWindow {
 public:
  // player may be null (a window without a session); board: the board's
  // window, the PTT window's parent. The tab pages are made when the engine
  // module is given; db (clips and chat; may be null) and login (the
  // program's login record; may be null) are what they list by.
  PttDlgWindow(PlayerInstance* player, zelbase::DllInvoker* engine_module, HWND board, RecordDB* db = nullptr,
               SharedRecord<LoginInfo>* login = nullptr);
  ~PttDlgWindow() override;

  PTTDlg& dialog() { return *dialog_; }
  // The tab pages (null when none were made).
  PttTabSet* tabs() { return tabs_.get(); }

  bool IsWindow() override { return dialog_->m_hWnd != nullptr && ::IsWindow(dialog_->m_hWnd); }
  void SetTile(TileLink* tile) override;
  void Open(int open_mode) override;
  void Hide() override;
  void SetBoardNumber(int number) override { dialog_->SetBoardIndex(number); }
  void ShowChatTab() override { dialog_->ShowChatTab(); }
  void ShowRecordListTab() override { dialog_->ShowRecordListTab(); }
  void SetAudioButton(int muted) override { dialog_->SetAudioButton(muted != 0); }
  void SetAudioVolume(int volume) override { dialog_->SetAudioVolume(volume); }
  void ChannelViewLock() override { dialog_->OnBnClickedChannelViewLock(); }
  void ChannelViewUnlock() override { dialog_->OnBnClickedChannelViewUnlock(); }
  int UnreadChatCount() override { return tabs_ ? tabs_->UnreadChatCount() : 0; }
  int TodayClipCount() override { return tabs_ ? tabs_->TodayClipCount() : 0; }
  PttWindow* SessionWindow() override { return dialog_.get(); }

 private:
  WindowBoardLink board_link_;
  TileLink* tile_ = nullptr;
  std::unique_ptr<PTTDlg> dialog_;
  std::unique_ptr<PttTabSet> tabs_;
};
