// CCalenderDlg: the date picker of the chat and record-list tabs. A small
// pop-up without a caption holding one month calendar; the caller places
// it at a screen point, gives the day to select first and runs it modally.
// A click on a day picks it and ends the dialog with OK; turning the month
// does not; Escape cancels and leaves time as it was. A press on the
// dialog's own surface drags it.
#pragma once

#include "platform/ui/afxwin.h"
#include "platform/ui/controls/month_calendar.h"

class CCalenderDlg : public CDialog {
 public:
  explicit CCalenderDlg(CWnd* parent = nullptr);

  long long time = 0;  // in: the day to select first; out: the day picked (local midnight, seconds since 1970)
  int x = 0, y = 0;    // screen point of the top-left corner

 protected:
  BOOL OnInitDialog() override;
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnSelect(NMHDR* nm, LRESULT* result);
  CMonthCalCtrl& Calendar() { return calendar_; }
  DECLARE_MESSAGE_MAP()

 private:
  void SelectTime();
  CMonthCalCtrl calendar_;
};
