/*
 * Runs a small notice either as a modal dialog or as a hidden modeless window that is shown again
 * and again. Texts and type are kept in members: OnInitDialog puts the texts into the new
 * controls, and OnShowWindow does so again at each show, which is how SetNotification reaches a
 * window that already exists. The type decides which buttons appear and whether OK is reported to
 * the owner. CreateHidden and DoModal set modal_ before the window is made, and Close reads it to
 * know whether it must also hide the window.
 */
#include "app/ptt/notification.h"

#include "app/ptt/ptt_ids.h"
#include "app/ptt/ptt_templates.h"
#include "app/skin/page_background.h"

namespace {
constexpr COLORREF kNoticeBack = RGB(251, 251, 251);
}

BEGIN_MESSAGE_MAP(CNotification, CDialogEx)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
  ON_WM_SHOWWINDOW()
  ON_BN_CLICKED(CommandId(IDC_NOTICE_OK), OnBnClickedOk)
  ON_BN_CLICKED(CommandId(IDC_NOTICE_CANCEL), OnBnClickedCancel)
END_MESSAGE_MAP()

CNotification::CNotification(CWnd* owner, const CString& title, const CString& message, int type)
    : CDialogEx(IDD_NOTIFICATION, owner), owner_(owner), title_(title), message_(message), type_(type) {
  RegisterPttTemplates();
}

CNotification::~CNotification() {
  // Done in this destructor's body, while the controls and fonts the window uses are still alive;
  // members are destroyed only after it.
  if (m_hWnd != nullptr) DestroyWindow();
}

BOOL CNotification::CreateHidden() {
  modal_ = false;
  return Create(IDD_NOTIFICATION, owner_);
}

INT_PTR CNotification::DoModal() {
  // Set before the base call, because the whole message loop, and with it Close, runs inside that
  // call.
  modal_ = true;
  const INT_PTR result = CDialogEx::DoModal();
  modal_ = false;
  return result;
}

void CNotification::SetNotification(const CString& title, const CString& message, int type) {
  title_ = title;
  message_ = message;
  type_ = type;
}

void CNotification::ShowCentred() {
  if (m_hWnd == nullptr) return;
  if (owner_ != nullptr && owner_->m_hWnd != nullptr) {
    CRect o;
    owner_->GetWindowRect(&o);
    // 155 and 100 are half of the 310 by 200 size. An owner centred at (400, 300) puts the top
    // left corner at (245, 200).
    SetWindowPos(nullptr, o.CenterPoint().x - 155, o.CenterPoint().y - 100, 310, 200, SWP_NOZORDER);
  }
  // A notice already shown gets its new texts too.
  if (IsWindowVisible()) OnShowWindow(TRUE, 0);
  // Showing a window that is already visible sends no WM_SHOWWINDOW, hence the direct call to the
  // handler above; a hidden one gets its texts through this call.
  ShowWindow(SW_SHOW);
  SetForegroundWindow();
}

BOOL CNotification::OnInitDialog() {
  CDialogEx::OnInitDialog();
  ModifyStyle(WS_CAPTION, WS_SYSMENU);

  LOGFONTA lf{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
  dialog_font_.CreateFontIndirect(&lf);
  SetFont(&dialog_font_);
  lf.lfHeight = 15;
  message_font_.CreateFontIndirect(&lf);

  title_line_.Create("", WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE, CRect(31, 16, 281, 43), this,
                     IDC_NOTICE_TITLE);
  title_line_.m_lf = lf;
  // A negative height asks for a character height, a positive one such as the message font's 15
  // for a cell height, so the two numbers do not compare directly.
  title_line_.m_lf.lfHeight = -12;
  title_line_.m_lf.lfWeight = FW_NORMAL;
  title_line_.ReconstructFont();
  title_line_.SetBkColor(kNoticeBack, kNoticeBack);
  title_line_.SetText(title_);

  message_box_.Create(WS_CHILD | WS_VISIBLE | ES_READONLY | ES_MULTILINE | ES_CENTER | WS_VSCROLL,
                      CRect(31, 64, 281, 128), this, IDC_NOTICE_MESSAGE);
  message_box_.SetFont(&message_font_);
  message_box_.SetBackgroundColor(FALSE, kNoticeBack);
  message_box_.SetWindowText(message_);

  ok_.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(45, 140, 145, 180), this, IDC_NOTICE_OK);
  ok_.LoadBitmaps(568, 570, 569, 571);
  ok_.SetHoverBitmap(569);
  cancel_.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(165, 140, 265, 180), this, IDC_NOTICE_CANCEL);
  cancel_.LoadBitmaps(564, 566, 565, 567);
  cancel_.SetHoverBitmap(565);

  // Other types keep the places given at creation and are not centred here; their buttons are
  // arranged at the first show.
  if (type_ != 3 && type_ != 4 && type_ != 5) return TRUE;
  PlaceButtons();
  if (owner_ != nullptr && owner_->m_hWnd != nullptr) {
    CRect o;
    owner_->GetWindowRect(&o);
    SetWindowPos(nullptr, o.CenterPoint().x - 155, o.CenterPoint().y - 100, 310, 200, SWP_NOZORDER);
  } else {
    SetWindowPos(nullptr, 0, 0, 310, 200, SWP_NOMOVE | SWP_NOZORDER);
  }
  return TRUE;
}

void CNotification::PlaceButtons() {
  // Types 0 and 3 get OK alone, near the middle; every other type gets both buttons. Both branches
  // set place and visibility, because a reused notice may have had the other layout before.
  if (type_ == 0 || type_ == 3) {
    ok_.MoveWindow(102, 140, 100, 40);
    ok_.ShowWindow(SW_SHOW);
    cancel_.ShowWindow(SW_HIDE);
  } else {
    ok_.MoveWindow(45, 140, 100, 40);
    cancel_.MoveWindow(165, 140, 100, 40);
    ok_.ShowWindow(SW_SHOW);
    cancel_.ShowWindow(SW_SHOW);
  }
}

void CNotification::OnShowWindow(BOOL show, UINT) {
  if (!show) return;
  title_line_.SetText(title_);
  message_box_.SetWindowText(message_);
  PlaceButtons();
  Invalidate(TRUE);
}

BOOL CNotification::OnEraseBkgnd(CDC* dc) {
  PaintPageBackground(this, dc, kNoticeBack, IDB_NOTICE_BACKGROUND);
  dc->SetBkMode(TRANSPARENT);
  // TRUE tells Windows that the background is done, so it does not erase over the picture.
  return TRUE;
}

HBRUSH CNotification::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
  const int id = wnd != nullptr ? wnd->GetDlgCtrlID() : 0;
  if (id == IDC_NOTICE_TITLE || id == IDC_NOTICE_MESSAGE) {
    dc->SetBkMode(TRANSPARENT);
    // A stock brush, which nobody has to delete. It paints nothing, so the background shows
    // through behind the title and message.
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  }
  return CDialogEx::OnCtlColor(dc, wnd, kind);
}

void CNotification::OnBnClickedOk() {
  // Only a confirmation speaks to its owner; it does so before it closes, so
  // the owner acts while the notice is still the user's last answer.
  if (type_ == 5 && owner_ != nullptr && owner_->m_hWnd != nullptr) owner_->SendMessage(ON_MESSAGE_OK, 0, 0);
  // Still runs on this object after the owner has handled the message, so the owner's handler must
  // not delete the notice.
  Close(IDOK);
}

void CNotification::OnBnClickedCancel() { Close(IDCANCEL); }
// The Enter key takes the button's path, so a type 5 notice reports to its owner from the keyboard
// too.
void CNotification::OnOK() { OnBnClickedOk(); }
void CNotification::OnCancel() { Close(IDCANCEL); }

void CNotification::Close(int result) {
  // A modal notice ends its loop; a modeless one is only hidden, for reuse.
  EndDialog(result);
  if (!modal_) ShowWindow(SW_HIDE);
}
