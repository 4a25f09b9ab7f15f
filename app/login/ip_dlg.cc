/*
 * Asks the user for one address, typed into a field that lies over a picture. The constructor
 * keeps the starting text, OnInitDialog makes the buttons and fits the window to the picture, and
 * OnChangeAddress picks the picture from the length of the text. The field paints no background of
 * its own, so the handlers for typing, clicks and arrow keys invalidate its rectangle to have the
 * picture drawn again. OK copies the text into address_ while the field still exists, and GetIP
 * hands out that copy after the modal run.
 */
#include "app/login/ip_dlg.h"

#include "app/login/login_messages.h"
#include "app/login/login_templates.h"
#include "app/login/login_trace.h"
#include "app/skin/bitmap_buttons.h"

namespace {

constexpr UINT kBackgroundEmpty = 503;
constexpr UINT kBackgroundFilled = 502;

}  // namespace

BEGIN_MESSAGE_MAP(IpDlg, CDialog)
  ON_BN_CLICKED(IDC_BUTTON_IP_OK, OnBnClickedButtonOK)
  ON_BN_CLICKED(IDC_BUTTON_EXIT, OnBnClickedButtonExit)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
  ON_CONTROL(EN_CHANGE, IDC_IP_ADDRESS, OnChangeAddress)
END_MESSAGE_MAP()

IpDlg::IpDlg(const CString& address, bool debug, CWnd* parent)
    : CDialog(IDD_IP, parent), initial_(address), debug_(debug) {
  RegisterLoginTemplates();
}

BOOL IpDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  ModifyStyle(WS_CAPTION, 0);
  SetBackground(kBackgroundEmpty);

  ok_.Create("", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, CRect(79, 124, 218, 164), this,
             IDC_BUTTON_IP_OK);
  ok_.LoadBitmaps(504, 506, 505, 507);
  ok_.SetHoverBitmap(505);
  exit_.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(260, 8, 285, 34), this, IDC_BUTTON_EXIT);
  exit_.LoadBitmaps(326, 299, 298, 300);
  exit_.SetHoverBitmap(298);

  CWnd* edit = GetDlgItem(IDC_IP_ADDRESS);
  edit->MoveWindow(35, 88, 230, 22);
  if (!initial_.IsEmpty()) {
    SetBackground(kBackgroundFilled);
    edit->SetWindowText(initial_);
    edit->SetFocus();
    const int end = initial_.GetLength();
    edit->SendMessage(EM_SETSEL, static_cast<WPARAM>(end), end);
    edit->SendMessage(EM_SCROLLCARET);
  }
  // The size must be set before CenterWindow, which works from the window's present size.
  SetWindowPos(nullptr, 0, 0, background_size_.cx, background_size_.cy, SWP_NOMOVE | SWP_NOZORDER);
  // Over the login dialog that opened it, where the user looks.
  if (CWnd* owner = CWnd::FromHandle(::GetWindow(m_hWnd, GW_OWNER))) CenterWindow(owner);
  return TRUE;
}

void IpDlg::SetBackground(UINT id) {
  // background_ owns one bitmap at a time, so the old one is freed before the new handle is
  // attached.
  background_.DeleteObject();
  background_.Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(id)));
  background_id_ = id;
  BITMAP info{};
  background_.GetBitmap(&info);
  background_size_ = CSize(info.bmWidth, info.bmHeight);
}

CRect IpDlg::EditRect() const {
  CRect r;
  GetDlgItem(IDC_IP_ADDRESS)->GetWindowRect(&r);
  ScreenToClient(&r);
  return r;
}

void IpDlg::OnPaint() {
  CPaintDC dc(this);
  DrawBackground(&dc, background_, background_size_.cx, background_size_.cy);
}

HBRUSH IpDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
  if (wnd && wnd->GetDlgCtrlID() == IDC_IP_ADDRESS) {
    // The picture shows through the field.
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  }
  return CDialog::OnCtlColor(dc, wnd, kind);
}

void IpDlg::OnChangeAddress() {
  const int length = GetDlgItem(IDC_IP_ADDRESS)->GetWindowTextLength();
  const UINT wanted = length == 1 ? kBackgroundFilled : length == 0 ? kBackgroundEmpty : background_id_;
  if (wanted != background_id_) {
    SetBackground(wanted);
    Invalidate(FALSE);
  }
  // The transparent field leaves its old characters standing; repainting the picture under it
  // wipes them.
  const CRect r = EditRect();
  InvalidateRect(&r, TRUE);
}

BOOL IpDlg::PreTranslateMessage(MSG* msg) {
  HWND edit = ::GetDlgItem(m_hWnd, IDC_IP_ADDRESS);
  if ((msg->message == WM_LBUTTONDOWN || msg->message == WM_LBUTTONUP) && msg->hwnd == edit) {
    const CRect r = EditRect();
    InvalidateRect(&r, TRUE);
  }
  if (msg->message == WM_KEYDOWN) {
    if (msg->wParam == VK_RETURN) {
      // Enter is used up here and never reaches the dialog's own key handling.
      OnBnClickedButtonOK();
      return TRUE;
    }
    // Arrow keys move the caret without changing the text, so no EN_CHANGE comes to trigger the
    // repaint.
    if (msg->wParam == VK_LEFT || msg->wParam == VK_RIGHT || msg->wParam == VK_UP || msg->wParam == VK_DOWN) {
      const CRect r = EditRect();
      InvalidateRect(&r, TRUE);
    }
  }
  return CDialog::PreTranslateMessage(msg);
}

void IpDlg::OnBnClickedButtonOK() {
  GetDlgItem(IDC_IP_ADDRESS)->GetWindowText(address_);
  address_.Trim(" \t");  // blanks typed around the address are not part of it
  LOGIN_TRACE(debug_, "%s", address_.GetString());
  EndDialog(IDOK);
}

void IpDlg::OnBnClickedButtonExit() {
  LOGIN_TRACE(debug_, "%s", "");
  // address_ is left alone, so GetIP gives an empty string after Exit.
  EndDialog(IDCANCEL);
}

CString IpDlg::GetIP() const {
  LOGIN_TRACE(debug_, "%s", address_.GetString());
  return address_;
}
