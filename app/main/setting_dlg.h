// The settings dialog (SettingDlg) and its one page, the record-folder page
// (SettingFolder): where clips are filed, and whether the talk key acts
// (key-lock mode). Ten clicks on the top band switch the trace log.
//
// The key-lock buttons act at once; Cancel and the close box put back the
// mode the dialog opened with. Save refuses an empty or missing folder with
// a notice and keeps the dialog open.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/main/settings_rules.h"
#include "app/skin/bitmap_buttons.h"
#include "app/skin/label.h"
#include "app/skin/skin_list.h"
#include "app/skin/xskin_button.h"
#include "platform/ui/afxwin.h"

class SettingFolder : public CDialogEx {
 public:
  SettingFolder(CWnd* parent, const std::string& ui_text_path);
  BOOL CreatePage();
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  CString PathText() const;
  void SetPathText(const CString& text);
  CxSkinButton& KeyLockOn() { return key_on_; }
  CxSkinButton& KeyLockOff() { return key_off_; }

  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
  afx_msg void OnBrowse();
  afx_msg void OnKeyLockOn();
  afx_msg void OnKeyLockOff();

 private:
  CWnd* parent_;
  std::string ui_text_path_;
  CFont font_;
  CBitmap frame_;
  CLabel folder_label_, note_, key_label_, on_label_, off_label_;
  CEdit path_;
  CxSkinButton browse_, key_on_, key_off_;
  DECLARE_MESSAGE_MAP()
};

class SettingDlg : public CDialogEx {
 public:
  SettingDlg(CWnd* parent, std::string ui_text_path, std::string settings_path);
  ~SettingDlg() override;
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override { OnCancelButton(); }

  SettingFolder* Page() { return page_.get(); }
  // How the refusal notice is shown (a modal CNotification; tests replace it).
  std::function<void(const CString& title, const CString& message)> show_notice;
  CLabel& DebugLabel() { return debug_; }

  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnSelChange();
  afx_msg void OnCloseButton();
  afx_msg void OnSaveButton();
  afx_msg void OnCancelButton();

 private:
  std::string ui_text_path_, settings_path_;
  int key_lock_at_open_ = 0;
  DebugSwitch debug_switch_;
  CFont font_;
  CString data27_, data31_, data32_, data10_, data30_, data33_;
  COwnerDrawListBox pages_;
  std::unique_ptr<SettingFolder> page_;
  CxBitmapButtonHover close_;
  CxSkinButton save_, cancel_;
  CLabel debug_;
  DECLARE_MESSAGE_MAP()
};
