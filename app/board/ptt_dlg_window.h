// The slot's PTT window over the program's PTTDlg: made hidden with the
// board as parent, given the tile's link and the board's link (its channel
// messages reach the board as owned copies).
#pragma once

#include <memory>

#include "app/board/slot_links.h"
#include "app/ptt/links.h"
#include "app/ptt/ptt_dlg.h"

class PttDlgWindow : public SlotPttWindow {
 public:
  // player may be null (a window without a session); board: the board's
  // window, the PTT window's parent.
  PttDlgWindow(PlayerInstance* player, zelbase::DllInvoker* engine_module, HWND board);
  ~PttDlgWindow() override;

  PTTDlg& dialog() { return *dialog_; }

  bool IsWindow() override { return dialog_->m_hWnd != nullptr && ::IsWindow(dialog_->m_hWnd); }
  void SetTile(TileLink* tile) override { dialog_->SetTileLink(tile); }
  void Open(int open_mode) override;
  void Hide() override;
  void SetBoardNumber(int number) override { dialog_->SetBoardIndex(number); }
  void ShowChatTab() override { dialog_->ShowChatTab(); }
  void ShowRecordListTab() override { dialog_->ShowRecordListTab(); }
  void SetAudioButton(int muted) override { dialog_->SetAudioButton(muted != 0); }
  void SetAudioVolume(int volume) override { dialog_->SetAudioVolume(volume); }
  void ChannelViewLock() override { dialog_->OnBnClickedChannelViewLock(); }
  void ChannelViewUnlock() override { dialog_->OnBnClickedChannelViewUnlock(); }
  // The window keeps these counts on its tab pages, which it does not
  // offer yet: the badges stay hidden.
  int UnreadChatCount() override { return 0; }
  int TodayClipCount() override { return 0; }
  PttWindow* SessionWindow() override { return dialog_.get(); }

 private:
  WindowBoardLink board_link_;
  std::unique_ptr<PTTDlg> dialog_;
};
