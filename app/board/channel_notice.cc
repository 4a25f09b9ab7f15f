/*
 * Shows a small notice built in code on a registered dialog template, in two lifetimes.
 * OpenChannelNotice creates it on the heap and returns at once, and the window's destruction frees
 * it; AskChannelNotice keeps it on the stack and waits for the answer. The self_deleting flag
 * separates the two wherever the dialog closes.
 */
#include "app/board/channel_notice.h"

#include <mutex>

namespace {

constexpr UINT IDD_CHANNEL_NOTICE = 378;
constexpr int IDC_NOTICE_TITLE = 1001;
constexpr int IDC_NOTICE_TEXT = 1002;

void RegisterNoticeTemplate() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_BORDER | WS_SYSMENU;
    t.cx = 320;
    t.cy = 170;
    t.title = "Corvala";
    platform::ui::register_dialog_template(IDD_CHANNEL_NOTICE, t);
  });
}

class ChannelNoticeDlg : public CDialog {
 public:
  ChannelNoticeDlg(CWnd* parent, CString title, CString text, bool question, bool self_deleting)
      : CDialog(IDD_CHANNEL_NOTICE, parent),
        title_text_(std::move(title)),
        text_(std::move(text)),
        question_(question),
        self_deleting_(self_deleting) {
    // The template must be registered before Create or DoModal asks for it.
    RegisterNoticeTemplate();
  }

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetWindowText(title_text_);
    title_.Create(title_text_, WS_CHILD | WS_VISIBLE | SS_CENTER, CRect(10, 12, 310, 34), this, IDC_NOTICE_TITLE);
    text_label_.Create(text_, WS_CHILD | WS_VISIBLE | SS_CENTER, CRect(10, 44, 310, 110), this, IDC_NOTICE_TEXT);
    // In the 320-wide box OK alone spans 120 to 200; with Cancel the pair spans 70 to 250, centred
    // either way.
    const int ok_left = question_ ? 70 : 120;
    ok_.Create("OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(ok_left, 124, ok_left + 80, 152), this, IDOK);
    if (question_) cancel_.Create("Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(170, 124, 250, 152), this, IDCANCEL);
    if (CWnd* owner = m_pParentWnd ? m_pParentWnd->GetTopLevelParent() : nullptr) CenterWindow(owner);
    return TRUE;
  }
  void OnOK() override { Close(IDOK); }
  void OnCancel() override { Close(IDCANCEL); }

 protected:
  void PostNcDestroy() override {
    // This is the window's last callback, so nothing may touch the object afterwards.
    if (self_deleting_) delete this;
  }

 private:
  void Close(int result) {
    // EndDialog would only hide a modeless dialog, and the object would never be freed.
    if (self_deleting_) {
      DestroyWindow();
    } else {
      EndDialog(result);
    }
  }

  CString title_text_, text_;
  bool question_;
  bool self_deleting_;
  CStatic title_, text_label_;
  CButton ok_, cancel_;
};

}  // namespace

HWND OpenChannelNotice(CWnd* parent, const CString& title, const CString& text) {
  auto* notice = new ChannelNoticeDlg(parent, title, text, false, true);
  if (!notice->Create(IDD_CHANNEL_NOTICE, parent)) {
    delete notice;
    return nullptr;
  }
  notice->ShowWindow(SW_SHOW);
  return notice->m_hWnd;
}

bool AskChannelNotice(CWnd* parent, const CString& title, const CString& text) {
  ChannelNoticeDlg notice(parent, title, text, true, false);
  return notice.DoModal() == IDOK;
}
