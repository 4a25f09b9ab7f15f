#include "app/board/ptt_dlg_window.h"

PttDlgWindow::PttDlgWindow(PlayerInstance* player, zelbase::DllInvoker* engine_module, HWND board)
    : board_link_(board), dialog_(std::make_unique<PTTDlg>(player, engine_module, CWnd::FromHandle(board))) {
  dialog_->SetBoardLink(&board_link_);
  dialog_->CreateHidden(CWnd::FromHandle(board));
}

PttDlgWindow::~PttDlgWindow() {
  if (dialog_->m_hWnd) dialog_->DestroyWindow();
}

void PttDlgWindow::Open(int open_mode) {
  dialog_->SetOpenRecordTab(open_mode);
  dialog_->ShowWindow(SW_SHOW);
  dialog_->SetFocus();
}

void PttDlgWindow::Hide() { dialog_->ShowWindow(SW_HIDE); }
