/*
 * Lets the user pick one day in a modal pop-up that carries its result in the time field. The
 * caller sets x, y and time before DoModal; OnInitDialog then binds the calendar control, places
 * the window and selects the day. A pick comes back through OnSelect, which writes time and closes
 * the dialog.
 */
#include "app/ptt/tabs/calender_dlg.h"

#include <mutex>

#include "app/ptt/tabs/shown_day.h"
#include "app/ptt/tabs/tab_ids.h"

namespace {

constexpr int kWidth = 133;
constexpr int kHeight = 143;

void RegisterCalenderTemplate() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.cx = 190, t.cy = 122;
    t.font_face = "MS Shell Dlg";
    t.font_height = -11;
    platform::ui::DialogItemTemplate cal;
    cal.class_name = MONTHCAL_CLASSA;
    cal.id = IDC_MONTHCALENDAR;
    cal.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | MCS_NOTODAY;
    cal.x = 7, cal.y = 7, cal.cx = 175, cal.cy = 107;
    t.items.push_back(cal);
    platform::ui::register_dialog_template(IDD_CALENDER, t);
  });
}

}  // namespace

BEGIN_MESSAGE_MAP(CCalenderDlg, CDialog)
  ON_WM_SHOWWINDOW()
  ON_WM_LBUTTONDOWN()
  ON_NOTIFY(MCN_SELECT, IDC_MONTHCALENDAR, OnSelect)
END_MESSAGE_MAP()

CCalenderDlg::CCalenderDlg(CWnd* parent) : CDialog(IDD_CALENDER, parent) { RegisterCalenderTemplate(); }

BOOL CCalenderDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Must come before SelectTime, which does nothing while calendar_ has no window.
  calendar_.SubclassDlgItem(IDC_MONTHCALENDAR, this);
  ModifyStyle(WS_CAPTION, 0);
  ShowWindow(SW_SHOW);
  SetWindowPos(nullptr, x, y, kWidth, kHeight, SWP_NOZORDER);
  calendar_.SetWindowPos(nullptr, 0, 0, kWidth, kHeight, SWP_NOZORDER);
  SelectTime();
  return TRUE;
}

void CCalenderDlg::SelectTime() {
  if (calendar_.m_hWnd == nullptr) return;
  const SYSTEMTIME day = LocalDateOf(time);
  calendar_.SetCurSel(&day);
}

void CCalenderDlg::OnShowWindow(BOOL show, UINT status) {
  CDialog::OnShowWindow(show, status);
  SelectTime();
}

void CCalenderDlg::OnLButtonDown(UINT, CPoint point) {
  // Passing the press on as one on a caption makes Windows run its own move loop, although the
  // caption style was removed.
  SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
}

void CCalenderDlg::OnSelect(NMHDR*, LRESULT* result) {
  SYSTEMTIME picked{};
  // If the selection can't be read, time keeps the day the caller gave, yet the dialog still ends
  // with IDOK.
  if (calendar_.GetCurSel(&picked)) time = LocalMidnight(picked);
  *result = 0;
  EndDialog(IDOK);
}
