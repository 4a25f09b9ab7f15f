/*
 * Runs the password prompt as a modal dialog whose controls are all built in OnInitDialog, because
 * its template has none. The OK button and the Enter key both end in OnOk, which stores the text
 * and closes the dialog only when there is some. The caller reads GetPassword after the dialog
 * ends; after Cancel it is empty. The erase and colour handlers let the background picture show
 * behind the labels.
 */
#include "app/board/channel_auth.h"

#include "app/board/board_messages.h"
#include "app/board/board_templates.h"
#include "app/skin/bitmap_buttons.h"

namespace {

constexpr int kWidth = 310;
constexpr int kHeight = 200;

void LabelFont(CLabel& label, int weight) {
  label.m_lf.lfHeight = 12;
  label.m_lf.lfWeight = weight;
  label.ReconstructFont();
  // A hollow brush paints nothing, and as a stock object it needs no freeing.
  label.m_hBackBrush = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

}  // namespace

// Created with ids above 65535, the buttons' commands arrive with the ids'
// low 16 bits.
BEGIN_MESSAGE_MAP(ChannelAuth, CDialog)
  ON_BN_CLICKED(IDC_AUTH_OK & 0xFFFF, OnOk)
  ON_BN_CLICKED(IDC_AUTH_CANCEL & 0xFFFF, OnCancelButton)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

ChannelAuth::ChannelAuth(const CString& title, CWnd* parent)
    : CDialog(IDD_CHANNEL_AUTH, parent), title_text_(title) {
  // The template must be known before the dialog is created from its id.
  RegisterBoardTemplates();
}

BOOL ChannelAuth::OnInitDialog() {
  CDialog::OnInitDialog();
  ModifyStyle(WS_CAPTION, WS_SYSMENU);
  background_.Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(378)));
  white_.CreateSolidBrush(RGB(255, 255, 255));
  const DWORD label = WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE;
  title_.Create(title_text_, label, CRect(31, 16, 281, 43), this, IDC_AUTH_TITLE);
  title_.SetText(title_text_);
  LabelFont(title_, 400);
  prompt_.Create("Input Password", label, CRect(31, 64, 281, 98), this, IDC_AUTH_PROMPT);
  prompt_.SetText("Input Password");
  LabelFont(prompt_, 700);
  prompt_.m_crText = RGB(255, 255, 255);
  title_.m_crText = RGB(30, 34, 40);
  edit_.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL | ES_MULTILINE,
               CRect(35, 108, 276, 132), this, IDC_AUTH_PASSWORD);
  LOGFONTA lf{};
  lf.lfHeight = 15;
  // The font is a member because SetFont passes only the handle: the control goes on using it
  // after this method returns.
  edit_font_.CreateFontIndirect(&lf);
  edit_.SetFont(&edit_font_);
  edit_.SetBackgroundColor(FALSE, RGB(255, 255, 255));
  ok_.Create("OK", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(45, 146, 145, 186), this, IDC_AUTH_OK);
  ok_.LoadBitmaps(380, 382, 381, 383);
  ok_.SetHoverBitmap(381);
  cancel_.Create("Cancel", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(165, 146, 265, 186), this, IDC_AUTH_CANCEL);
  cancel_.LoadBitmaps(380, 382, 381, 383);
  cancel_.SetHoverBitmap(381);
  // Centred on the main window, wherever it is.
  CRect main;
  if (CWnd* owner = AfxGetMainWnd()) {
    owner->GetWindowRect(&main);
  } else {
    main = CRect(0, 0, kWidth, kHeight);
  }
  // A main window spanning 100 to 1300 across and 50 to 850 down puts the prompt at 700 - 155 =
  // 545, 450 - 100 = 350. With no main window the sums come to 0, 0.
  SetWindowPos(nullptr, (main.left + main.right) / 2 - kWidth / 2, (main.top + main.bottom) / 2 - kHeight / 2,
               kWidth, kHeight, SWP_NOZORDER | SWP_SHOWWINDOW);
  edit_.SetFocus();
  // FALSE keeps the focus set above; TRUE would let the dialog manager choose the control.
  return FALSE;
}

BOOL ChannelAuth::PreTranslateMessage(MSG* msg) {
  // Caught before the control sees the key, whichever control has the focus.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
    OnOk();
    return TRUE;  // Enter never breaks the line, nor ends an empty entry
  }
  return CDialog::PreTranslateMessage(msg);
}

void ChannelAuth::OnOk() {
  edit_.GetWindowText(password_);
  // Nothing is trimmed, so a single space counts as a password.
  if (password_.IsEmpty()) {
    edit_.SetFocus();
    return;
  }
  EndDialog(IDOK);
}

void ChannelAuth::OnCancelButton() { EndDialog(IDCANCEL); }

// Both buttons share one picture, so each says what it does.
void CaptionedBitmapButton::DrawItem(LPDRAWITEMSTRUCT dis) {
  // The picture goes first, or it would cover the caption.
  CxBitmapButtonHover::DrawItem(dis);
  CString caption;
  GetWindowText(caption);
  if (caption.IsEmpty()) return;
  CDC* dc = CDC::FromHandle(dis->hDC);
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(255, 255, 255));
  RECT r = dis->rcItem;
  ::DrawTextA(dis->hDC, caption, caption.GetLength(), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

BOOL ChannelAuth::OnEraseBkgnd(CDC* dc) {
  DrawBackground(dc, background_, kWidth, kHeight);
  return TRUE;
}

HBRUSH ChannelAuth::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
  if (wnd && wnd->GetDlgCtrlID() == IDC_AUTH_PASSWORD) {
    dc->SetBkColor(RGB(255, 255, 255));
    // The brush stays owned by white_, so the handle outlives this call.
    return static_cast<HBRUSH>(white_.GetSafeHandle());
  }
  // Compared by the low 16 bits, as in the message map: 74201 becomes 8665.
  const int id = wnd ? wnd->GetDlgCtrlID() & 0xFFFF : 0;
  if (id == (IDC_AUTH_TITLE & 0xFFFF) || id == (IDC_AUTH_PROMPT & 0xFFFF)) {
    // The title sits on the picture's light name plate, the prompt on the
    // dark ground.
    dc->SetTextColor(id == (IDC_AUTH_TITLE & 0xFFFF) ? RGB(30, 34, 40) : RGB(255, 255, 255));
    // Transparent mode and the hollow brush go together: one keeps the text cells clear, the other
    // the rest of the label.
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  }
  return CDialog::OnCtlColor(dc, wnd, kind);
}
