// The dialog manager's keys: the tab order (through child dialogs that are
// part of their parent, WS_EX_CONTROLPARENT), Tab and the arrows between
// controls, Enter for the default button, Escape for Cancel, and
// WM_NEXTDLGCTL.
#include <algorithm>
#include <vector>

#include "platform/ui/controls/commctrl.h"
#include "platform/ui/dialog.h"

using namespace platform::ui;

namespace {

DWORD style_of(HWND h) { return static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE)); }
DWORD ex_style_of(HWND h) { return static_cast<DWORD>(GetWindowLongPtrA(h, GWL_EXSTYLE)); }

bool shown_and_enabled(HWND h) {
  const DWORD s = style_of(h);
  return (s & WS_VISIBLE) && !(s & WS_DISABLED);
}

// A child window that holds controls of its parent dialog's own.
bool is_control_parent(HWND h) { return (style_of(h) & WS_CHILD) && (ex_style_of(h) & WS_EX_CONTROLPARENT); }

// The tab stops in z-order; a shown and enabled control parent is not a
// stop itself: its own tab stops take its place.
void collect_tab_stops(HWND parent, std::vector<HWND>& stops) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!shown_and_enabled(c)) continue;
    if (is_control_parent(c)) {
      collect_tab_stops(c, stops);
    } else if (style_of(c) & WS_TABSTOP) {
      stops.push_back(c);
    }
  }
}

// The dialog whose keys these are: a child dialog that is part of its
// parent hands them up.
HWND owning_dialog(HWND dialog) {
  while (dialog && is_control_parent(dialog) && GetParent(dialog)) dialog = GetParent(dialog);
  return dialog;
}

LRESULT dlg_code(HWND control, const MSG* msg) {
  return control ? SendMessageA(control, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg)) : 0;
}

// Focus to a control as the keys move it: an edit gets its text selected.
void focus_control(HWND control) {
  SetFocus(control);
  if (dlg_code(control, nullptr) & DLGC_HASSETSEL) SendMessageA(control, EM_SETSEL, 0, -1);
}

// A control by its id anywhere in the dialog, also inside the child
// dialogs that are part of it; ids compare by their low 16 bits, as
// commands carry them.
HWND find_item(HWND parent, int id) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if ((GetDlgCtrlID(c) & 0xFFFF) == (id & 0xFFFF)) return c;
    if (is_control_parent(c))
      if (HWND inner = find_item(c, id)) return inner;
  }
  return nullptr;
}

void send_command(HWND dialog, int id, HWND control) {
  if (control && !IsWindowEnabled(control)) {
    MessageBeep(0);
    return;
  }
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

// Enter: a focused push button clicks itself; else the dialog's default
// button (DM_GETDEFID); else the dialog gets IDOK. A focused owner-drawn
// button is no push button to the dialog: Enter goes to the default.
void press_default(HWND dialog, HWND focus) {
  if (focus && (dlg_code(focus, nullptr) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
    send_command(dialog, GetDlgCtrlID(focus), focus);
    return;
  }
  const auto def = static_cast<UINT_PTR>(SendMessageA(dialog, DM_GETDEFID, 0, 0));
  if (HIWORD(def) == DC_HASDEFID) {
    send_command(dialog, LOWORD(def), find_item(dialog, LOWORD(def)));
    return;
  }
  send_command(dialog, IDOK, GetDlgItem(dialog, IDOK));
}

// Arrow keys move within the focus control's group, as between radio buttons.
void move_in_group(HWND focus, bool forward) {
  HWND parent = GetParent(focus);
  std::vector<HWND> all;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) all.push_back(c);
  auto it = std::find(all.begin(), all.end(), focus);
  if (it == all.end()) return;
  std::size_t first = static_cast<std::size_t>(it - all.begin());
  while (first > 0 && !(style_of(all[first]) & WS_GROUP)) --first;
  std::size_t last = first + 1;
  while (last < all.size() && !(style_of(all[last]) & WS_GROUP)) ++last;
  const std::size_t n = last - first, at = static_cast<std::size_t>(it - all.begin()) - first;
  for (std::size_t step = 1; step < n; ++step) {
    HWND c = all[first + (forward ? at + step : at + n - step) % n];
    if (!shown_and_enabled(c)) continue;
    SetFocus(c);
    if (dlg_code(c, nullptr) & DLGC_RADIOBUTTON) SendMessageA(c, BM_CLICK, 0, 0);
    return;
  }
}

// The keys the dialog takes from a WM_KEYDOWN; false: the control's.
bool dialog_key(HWND dialog, HWND focus, LRESULT code, WPARAM vk) {
  switch (vk) {
    case VK_ESCAPE: send_command(dialog, IDCANCEL, GetDlgItem(dialog, IDCANCEL)); return true;
    case VK_RETURN: press_default(dialog, focus); return true;
    case VK_TAB:
      if (code & DLGC_WANTTAB) return false;
      if (HWND next = GetNextDlgTabItem(dialog, focus, (GetKeyState(VK_SHIFT) & 0x8000) != 0)) focus_control(next);
      return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
      if (!focus || (code & DLGC_WANTARROWS)) return false;
      move_in_group(focus, vk == VK_RIGHT || vk == VK_DOWN);
      return true;
    default: return false;
  }
}

}  // namespace

namespace platform::ui {

void next_dialog_control(HWND dialog, WPARAM wp, LPARAM lp) {
  dialog = owning_dialog(dialog);
  HWND target = nullptr;
  if (LOWORD(static_cast<UINT_PTR>(lp))) {
    target = reinterpret_cast<HWND>(wp);
  } else {
    HWND focus = GetFocus();
    if (focus != dialog && !IsChild(dialog, focus)) focus = nullptr;
    target = GetNextDlgTabItem(dialog, focus, wp != 0);
  }
  if (target) focus_control(target);
}

}  // namespace platform::ui

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> stops;
  collect_tab_stops(dialog, stops);
  if (stops.empty()) return nullptr;
  auto it = std::find(stops.begin(), stops.end(), control);
  if (it == stops.end()) return previous ? stops.back() : stops.front();
  const std::size_t i = static_cast<std::size_t>(it - stops.begin());
  return previous ? stops[(i + stops.size() - 1) % stops.size()] : stops[(i + 1) % stops.size()];
}

BOOL IsDialogMessageA(HWND dialog, LPMSG msg) {
  dialog = owning_dialog(dialog);
  if (!msg || !dialog || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))) return FALSE;
  HWND focus = GetFocus();
  if (focus != dialog && !IsChild(dialog, focus)) focus = nullptr;
  const LRESULT code = dlg_code(focus, msg);
  const bool control_takes_all = (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) != 0;
  if (msg->message == WM_KEYDOWN && !control_takes_all && dialog_key(dialog, focus, code, msg->wParam)) return TRUE;
  // The characters of the keys the dialog took are not typed.
  if (msg->message == WM_CHAR && !control_takes_all &&
      (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN || (msg->wParam == VK_TAB && !(code & DLGC_WANTTAB))))
    return TRUE;
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return TRUE;
}
