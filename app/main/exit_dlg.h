// CExitDlg: the small captionless notice that the program is closing. Made
// hidden with the main window, placed once centred on it, shown when the
// user closes the program (or a signal asks it to close), and left on
// screen while the shutdown runs, until the main window's destructor
// destroys it. It has no buttons and takes no input.
#pragma once

#include <string>

#include "app/skin/label.h"
#include "platform/ui/afxwin.h"

class CExitDlg : public CDialogEx {
 public:
  CExitDlg(CWnd* parent, std::string ui_text_path);
  ~CExitDlg() override;
  BOOL CreateNotice();
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnOK() override {}
  void OnCancel() override {}

  const CString& Title() const { return data15_; }

  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);

 private:
  CWnd* parent_;
  std::string ui_text_path_;
  CFont font_;
  CString data15_, data17_, data18_;
  CLabel title_, line1_, line2_;
  CBitmap background_;
  DECLARE_MESSAGE_MAP()
};
