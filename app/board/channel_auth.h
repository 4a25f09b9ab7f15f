// ChannelAuth: asks for the password of a password channel, titled with
// the channel's name; a small caption-less pop-up centred on the main
// window. OK with an empty field keeps it open with the focus in the field.
#pragma once

#include "app/skin/bitmap_buttons.h"
#include "app/skin/label.h"
#include "platform/ui/afxwin.h"

enum ChannelAuthControl : int {
  IDC_AUTH_TITLE = 74201,
  IDC_AUTH_PROMPT = 74202,
  IDC_AUTH_PASSWORD = 74203,
  IDC_AUTH_OK = 74204,
  IDC_AUTH_CANCEL = 74205,
};

class CaptionedBitmapButton : public CxBitmapButtonHover {
 public:
  void DrawItem(LPDRAWITEMSTRUCT dis) override;
};

class ChannelAuth : public CDialog {
 public:
  ChannelAuth(const CString& title, CWnd* parent);
  CString GetPassword() const { return password_; }

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  afx_msg void OnOk();
  afx_msg void OnCancelButton();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
  DECLARE_MESSAGE_MAP()

 private:
  CString title_text_;
  CString password_;
  CLabel title_, prompt_;
  CRichEditCtrl edit_;
  CaptionedBitmapButton ok_, cancel_;
  CBitmap background_;
  CFont edit_font_;
  CBrush white_;
};
