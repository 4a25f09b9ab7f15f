// CNotification: the small skinned notice (title line, message box, one or
// two bitmap buttons). The PTT window keeps one modeless notice and reuses
// it; others run it modally. Type 3 informs (OK), 4 asks OK/Cancel, 5 asks
// and reports OK to its owner (ON_MESSAGE_OK) before it closes.
#pragma once

#include "app/skin/bitmap_buttons.h"
#include "app/skin/label.h"
#include "platform/ui/afxwin.h"

class CNotification : public CDialogEx {
 public:
  CNotification(CWnd* owner, const CString& title, const CString& message, int type);
  ~CNotification() override;

  // Creates the notice hidden (modeless), for reuse with SetNotification.
  BOOL CreateHidden();
  INT_PTR DoModal() override;
  // New texts and type; they reach the controls at the next show.
  void SetNotification(const CString& title, const CString& message, int type);
  // Centres the (modeless) notice on its owner and shows it.
  void ShowCentred();

  const CString& Title() const { return title_; }
  const CString& Message() const { return message_; }
  int Type() const { return type_; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg void OnBnClickedOk();
  afx_msg void OnBnClickedCancel();
  DECLARE_MESSAGE_MAP()

 private:
  void PlaceButtons();
  void Close(int result);

  CWnd* owner_;
  CFont dialog_font_;
  CFont message_font_;
  CLabel title_line_;
  CRichEditCtrl message_box_;
  CString title_;
  CString message_;
  int type_;
  CxBitmapButtonHover ok_;
  CxBitmapButtonHover cancel_;
  bool modal_ = false;
};
