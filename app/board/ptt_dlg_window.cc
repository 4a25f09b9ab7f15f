#include "app/board/ptt_dlg_window.h"

#include "app/board/provision_info.h"
#include "app/board/tile_mailbox.h"

PttDlgWindow::PttDlgWindow(PlayerInstance* player, zelbase::DllInvoker* engine_module, HWND board, RecordDB* db,
                           SharedRecord<LoginInfo>* login)
    : board_link_(board), dialog_(std::make_unique<PTTDlg>(player, engine_module, CWnd::FromHandle(board))) {
  dialog_->SetBoardLink(&board_link_);
  dialog_->CreateHidden(CWnd::FromHandle(board));
  if (engine_module == nullptr || dialog_->m_hWnd == nullptr) return;
  tabs_ = std::make_unique<PttTabSet>(
      dialog_.get(), player, *engine_module, db,
      [login] { return login != nullptr ? login->Copy() : LoginInfo(); },
      [] { return GetProvisionInfo().GroupCall == "on"; });
}

PttDlgWindow::~PttDlgWindow() {
  // The pages go first, while the window they live in still exists.
  tabs_.reset();
  if (dialog_->m_hWnd) dialog_->DestroyWindow();
}

void PttDlgWindow::SetTile(TileLink* tile) {
  tile_ = tile;
  dialog_->SetTileLink(tile);
}

void PttDlgWindow::Open(int open_mode) {
  // The slot's link is the tile's mailbox: the window opens beside that tile.
  if (auto* mailbox = dynamic_cast<TileMailbox*>(tile_)) dialog_->SetTileWindow(mailbox->Window());
  dialog_->SetOpenRecordTab(open_mode);
  dialog_->ShowWindow(SW_SHOW);
  dialog_->SetFocus();
}

void PttDlgWindow::Hide() { dialog_->ShowWindow(SW_HIDE); }
