// IpDlg: the small modal dialog in which the user types the address of the
// discovery web service (a numeric address or a host name). No caption bar:
// a background picture under a transparent edit field, OK and Exit.
#pragma once

#include "app/skin/bitmap_buttons.h"
#include "platform/ui/afxwin.h"

class IpDlg : public CDialog {
 public:
  // address: what the field shows at first; debug: the debug setting.
  IpDlg(const CString& address, bool debug, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  // The address kept by OK.
  CString GetIP() const;

  afx_msg void OnBnClickedButtonOK();
  afx_msg void OnBnClickedButtonExit();
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
  afx_msg void OnChangeAddress();

  // The background in use: 503 (field empty) or 502 (filled).
  UINT BackgroundId() const { return background_id_; }

 private:
  void SetBackground(UINT id);
  CRect EditRect() const;

  CxBitmapButtonHover ok_;
  CxBitmapButtonHover exit_;
  CString initial_;
  CString address_;
  bool debug_;
  CBitmap background_;
  UINT background_id_ = 0;
  CSize background_size_;
  DECLARE_MESSAGE_MAP()
};
