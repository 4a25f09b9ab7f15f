// MainChannelListDlg: the modal pop-up after each log-in in which the user
// checks the channels the board connects. OK copies the checked channels
// into the chosen list, at most 32, in the configured list's order.
#pragma once

#include <string>

#include "app/board/ptt_channel_list.h"
#include "app/skin/bitmap_buttons.h"
#include "app/skin/skin_list.h"
#include "platform/ui/afxwin.h"

constexpr int IDC_CHANNEL_LIST = 1056;
constexpr int IDC_SELECT_ALL = 1054;
constexpr int IDC_CHANNEL_LIST_CLOSE = 9065;
constexpr int IDC_CHANNEL_LIST_OK = 9066;

class MainChannelListDlg : public CDialog {
 public:
  // texts: the UI text file (empty: the program's own).
  MainChannelListDlg(PTTChannelList* all, PTTChannelList* chosen, CWnd* parent = nullptr, std::string texts = {});
  CMainSkinListCtrl& list() { return list_; }
  CButton& selectAll() { return selectAll_; }

  BOOL OnInitDialog() override;
  afx_msg void OnSelectAll();
  afx_msg void OnOk();
  afx_msg void OnCloseButton();

 protected:
  afx_msg void OnLButtonDown(UINT flags, CPoint p);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
  DECLARE_MESSAGE_MAP()

 private:
  PTTChannelList* all_;
  PTTChannelList* chosen_;
  std::string texts_;
  CMainSkinListCtrl list_;
  CImageList rowHeight_;
  CImageList images_;
  CBitmap lock_;
  CButton selectAll_;
  CxBitmapButtonHover close_, ok_;
  CBitmap background_;
  CBrush brush_;
};
