// The month-calendar class ("SysMonthCal32"): one month as a grid of weeks
// (Sunday first) under a header with the month, the year and two arrows.
// The arrows only turn the shown month; a click on a day selects it and
// tells the parent MCN_SELCHANGE, then MCN_SELECT (the user picked a day).
// MCM_SETCURSEL selects a day silently and shows its month.
#pragma once

#include "platform/core/clock.h"
#include "platform/ui/afx_wnd.h"
#include "platform/ui/controls/commctrl.h"

#define MONTHCAL_CLASSA "SysMonthCal32"

constexpr UINT MCM_FIRST = 0x1000;
constexpr UINT MCM_GETCURSEL = MCM_FIRST + 1;  // lParam: SYSTEMTIME*
constexpr UINT MCM_SETCURSEL = MCM_FIRST + 2;  // lParam: const SYSTEMTIME*; FALSE for no valid date
constexpr UINT MCM_GETMINREQRECT = MCM_FIRST + 9;  // lParam: RECT*

constexpr UINT MCN_FIRST = 0u - 746u;
constexpr UINT MCN_SELECT = MCN_FIRST;
constexpr UINT MCN_SELCHANGE = MCN_FIRST - 3;

constexpr DWORD MCS_NOTODAYCIRCLE = 0x0008;
constexpr DWORD MCS_NOTODAY = 0x0010;

// MCN_SELECT and MCN_SELCHANGE carry the selected day in both fields.
struct NMSELCHANGE {
  NMHDR nmhdr;
  SYSTEMTIME stSelStart;
  SYSTEMTIME stSelEnd;
};
using LPNMSELCHANGE = NMSELCHANGE*;

namespace platform::ui {
void register_month_calendar_class();
// The day of the week (0 Sunday) of a Gregorian date.
int day_of_week(int year, int month, int day);
}  // namespace platform::ui

class CMonthCalCtrl : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(MONTHCAL_CLASSA, "", style, rect, parent, id);
  }
  BOOL GetCurSel(SYSTEMTIME* t) const {
    return static_cast<BOOL>(SendMessage(MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(t)));
  }
  BOOL SetCurSel(const SYSTEMTIME* t) {
    return static_cast<BOOL>(SendMessage(MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(t)));
  }
};
