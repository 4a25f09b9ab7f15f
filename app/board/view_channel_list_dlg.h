// ViewChannelListDlg: the tile's picker of the configured channels that no
// slot shows. A double click on a row picks that channel for the tile
// (ON_SELECT_CHANNEL); the tile's connect steps take the picked record.
// Rows find their record through their item data, so a sort by number
// never mixes them up. Closing the window posts ON_CHANNEL_LIST_CLOSE to
// the tile, which frees the picker once the close has returned.
#pragma once

#include <string>
#include <vector>

#include "app/board/ptt_channel_list.h"
#include "app/skin/bitmap_buttons.h"
#include "app/skin/skin_list.h"
#include "platform/ui/afxwin.h"

constexpr int IDC_PICKER_LIST = 1023;
constexpr int IDC_PICKER_CLOSE = 30002;

class ViewChannelListDlg : public CDialog {
 public:
  // texts: the UI text file (empty: the program's own).
  ViewChannelListDlg(CWnd* owner, PTTChannelList* channels, std::string texts = {});
  BOOL CreatePicker(CWnd* tile);
  void SetOwnerTile(CWnd* owner) { owner_ = owner; }
  void Update();
  PTTChannelInfo GetPickedChannelInfo() const { return picked_; }
  CSkinListCtrl& list() { return list_; }
  // Picks the record a row shows, as a double click on it does.
  void PickRow(int row);
  void SortByNumber();

  BOOL OnInitDialog() override;
  // Enter picks the selected row, as a double click on it does; Escape is
  // the close button.
  void OnOK() override { PickRow(list_.GetNextItem(-1, LVNI_SELECTED)); }
  void OnCancel() override { OnCloseButton(); }

 protected:
  afx_msg void OnNMDblclkChannelList(NMHDR* nm, LRESULT* result);
  afx_msg void OnColumnClick(NMHDR* nm, LRESULT* result);
  afx_msg void OnRowClick(NMHDR* nm, LRESULT* result);
  afx_msg void OnItemChanged(NMHDR* nm, LRESULT* result);
  afx_msg void OnClose();
  afx_msg void OnCloseButton();
  afx_msg void OnLButtonDown(UINT flags, CPoint p);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()

 private:
  void FillRows(const std::vector<int>& order);
  void MarkSelectedLock(int selected_row);

  CWnd* owner_;
  PTTChannelList* channels_;
  std::string texts_;
  std::vector<PTTChannelInfo> shown_;  // the records the rows point into
  CSkinListCtrl list_;
  CImageList images_;
  CBitmap lock_, lockSelected_, blankSelected_, blank_;
  PTTChannelInfo picked_;
  bool ascending_ = false;  // the first click sorts ascending
  CxBitmapButtonHover close_;
  CBitmap background_;
};
