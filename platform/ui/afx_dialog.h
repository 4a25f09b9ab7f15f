// CDialog: a dialog from a template registered in code under its resource
// number, modal (DoModal, with the framework's message pump that offers each
// message to PreTranslateMessage first) or modeless (Create).
#pragma once

#include "platform/ui/afx_wnd.h"
#include "platform/ui/dialog.h"

class CDataExchange;

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT id_template = 0, CWnd* parent = nullptr) : m_nIDHelp(id_template), m_pParentWnd(parent) {}
  ~CDialog() override = default;

  virtual INT_PTR DoModal();
  // DoModal in two steps, for a dialog that is to be made while another
  // window still shows: CreateModal makes it hidden (OnInitDialog runs) with
  // that owner; RunModal shows it, runs the loop until EndDialog and
  // destroys it, as DoModal does.
  BOOL CreateModal(HWND owner = nullptr);
  INT_PTR RunModal();
  using CWnd::Create;
  virtual BOOL Create(UINT id_template, CWnd* parent = nullptr);
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(CDataExchange*) {}
  BOOL UpdateData(BOOL = TRUE) { return TRUE; }
  void EndDialog(int result);
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  // The button Enter presses when no push button has the focus.
  void SetDefID(UINT id) { SendMessage(DM_SETDEFID, id, 0); }
  void NextDlgCtrl() const;
  void PrevDlgCtrl() const;
  void GotoDlgCtrl(CWnd* control);

  UINT m_nIDHelp;
  CWnd* m_pParentWnd;

 protected:
  // Creates the window from the template, attached to this object.
  HWND create_from_template(UINT id_template, HWND owner, bool visible);
  DECLARE_MESSAGE_MAP()

 private:
  HWND modal_owner_ = nullptr;  // CreateModal's, for RunModal
};

// The framework's extended dialog: a dialog with a background colour.
class CDialogEx : public CDialog {
 public:
  explicit CDialogEx(UINT id_template = 0, CWnd* parent = nullptr) : CDialog(id_template, parent) {}
  void SetBackgroundColor(COLORREF color, BOOL repaint = TRUE);

 protected:
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
  CBrush background_;
  DECLARE_MESSAGE_MAP()
};
