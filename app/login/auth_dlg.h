// The login dialogs. AuthDlg is the program's first window, run modally at
// start-up; AuthDlg2 is the re-login dialog that the main window makes at
// its first log-out, shows modelessly at each log-out and keeps for its own
// life. Both show the login ID and password edits, three check boxes
// (remember the ID, remember the password, log in automatically), Connect,
// the address button, a close button and two message lines; the log-in
// itself is their LoginSequence.
#pragma once

#include <functional>
#include <memory>

#include "app/login/login_sequence.h"
#include "app/skin/bitmap_buttons.h"
#include "app/skin/label.h"
#include "app/skin/xskin_button.h"
#include "platform/ui/afxwin.h"

class AuthDlg : public CDialogEx {
 public:
  explicit AuthDlg(const LoginEnvironment& env, CWnd* parent = nullptr);
  ~AuthDlg() override;

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  // Escape is the close button; Enter is Connect (PreTranslateMessage).
  void OnCancel() override { Closed(); }
  void OnOK() override {}
  // The channel configuration of the accepted log-in.
  CString getChannelInfo() const;
  // Runs when a log-in was accepted, before the dialog goes: the window
  // that follows is made and shown here while the dialog still says
  // "Connecting...", so the screen is never empty between the two.
  void SetHandOver(std::function<void()> hand_over) { hand_over_ = std::move(hand_over); }

  afx_msg void OnBnClickedButtonConnect();
  afx_msg void OnOnBnClickedButtonIPSetting();
  afx_msg void OnBnClickedButtonClose();
  afx_msg void OnBnClickedCheckSaveId();
  afx_msg void OnBnClickedCheckSavePass();
  afx_msg void OnBnClickedCheckAutoLogin();
  afx_msg LRESULT OnChannelInfo(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnLoginStep(WPARAM wp, LPARAM lp);
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnDestroy();

  // For tests and the program's owner: the controls by what they are.
  CWnd& ConnectButton() { return connect_; }
  CWnd& AddressButton() { return address_; }
  CxSkinButton& SaveIdBox() { return save_id_; }
  CxSkinButton& SavePassBox() { return save_pass_; }
  CxSkinButton& AutoLoginBox() { return auto_login_; }
  CLabel& UpperLine() { return upper_; }
  CLabel& LowerLine() { return lower_; }

 protected:
  // What the two dialogs do differently.
  virtual const char* Name() const { return "AuthDlg"; }
  virtual bool ReadsKeyLockMode() const { return true; }
  virtual void Accepted();  // ends the modal run with IDOK
  virtual void Closed();    // ends the modal run with IDCANCEL

  void LoadSettings();
  bool Debug() const;
  void FillFromSettings(bool always);
  void EnableButtons(bool enable);
  void Apply(const LoginStep& step);
  // The two message lines; shown only while one of them has a text.
  void ShowMessages(const CString& upper, const CString& lower, COLORREF color = RGB(255, 0, 0));
  CRect NoticeRect(bool both_lines) const;
  void DrawNotice(CDC* dc);

  LoginEnvironment env_;
  std::unique_ptr<LoginSequence> sequence_;
  CString channel_info_;
  CBitmap background_;
  CSize background_size_;
  CxBitmapButtonHover connect_, close_, address_;
  CxSkinButton save_id_, save_pass_, auto_login_;
  CLabel upper_, lower_;
  CString connecting_;  // the upper line while a log-in is under way
  CFont font_;
  std::function<void()> hand_over_;
  DECLARE_MESSAGE_MAP()
};

class AuthDlg2 : public AuthDlg {
 public:
  // owner: the main window, which receives ON_AUTH_DLG_OK and
  // ON_AUTH_DLG_CANCEL.
  AuthDlg2(const LoginEnvironment& env, CWnd* owner);
  // Makes the window, hidden.
  BOOL Create();

  afx_msg void OnShowWindow(BOOL show, UINT status);

 protected:
  const char* Name() const override { return "AuthDlg2"; }
  bool ReadsKeyLockMode() const override { return false; }
  void Accepted() override;
  void Closed() override;

 private:
  CWnd* owner_;
  DECLARE_MESSAGE_MAP()
};
