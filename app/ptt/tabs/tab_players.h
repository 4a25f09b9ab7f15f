// TabPlayers: the members page of the PTT window. The channel's other
// members in a read-only rich edit, sorted by name, each written
// "name(id)"; members on line (status 1) in white, the others in red. When
// the account allows group calls the on-line entries are links: a click
// asks the PTT window to offer a group call with that member. Two toggles
// switch accepting group-call invitations and the group-call audio.
//
// UI thread only: the PTT window calls SetUserCount on its own thread
// (session events reach it as queued copies) and the tab reads the
// window's member list as a whole copy.
#pragma once

#include <functional>

#include "app/ptt/member_list.h"
#include "app/skin/label.h"
#include "app/skin/xskin_button.h"
#include "platform/ui/afxwin.h"

class TabPlayers : public CDialog {
 public:
  // members: the PTT window's member list (read as copies); groupCall: the
  // account's GroupCall value is "on" (read at every refill).
  TabPlayers(CWnd* parent, const PttMemberList* members, std::function<bool()> groupCall);
  ~TabPlayers() override;

  BOOL CreatePage(CWnd* parent);
  // Refills the list and the count label; count: the channel's member count.
  void SetUserCount(const CString& count);

  // Appends one entry (and " \n") to the rich edit; in link mode with the
  // colour given, bold and underline off, a link when link is 1.
  static void _WriteEditName(HWND edit, const CString& text, COLORREF colour, int linkMode, int link);

  BOOL PreTranslateMessage(MSG* msg) override;

  // What the tab shows, for its owner and tests.
  CString ListText() const;
  CString CountText() const { return countLabel_.m_strText; }
  int GroupEnabled() const { return groupEnabled_; }
  int AudioEnabled() const { return audioEnabled_; }
  HWND ListWindow() const { return list_.m_hWnd; }

  afx_msg void OnBnClickedButtonGroupEnable();
  afx_msg void OnBnClickedButtonAudioEnable();

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg void OnEnLinkMember(NMHDR* nm, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void Refill();
  void MakeLabel(CLabel& label, int id, const CRect& place, const CString& text, DWORD align);

  const PttMemberList* const members_;
  const std::function<bool()> groupCall_;
  CString count_;
  CString title_;
  int linkMode_ = 0;
  int groupEnabled_ = 1;
  int audioEnabled_ = 1;

  CLabel titleLabel_, countLabel_, ownName_;
  CRichEditCtrl list_;
  CxSkinButton groupButton_, audioButton_;
};
