// The message box: the text in a static, one row of buttons at the bottom
// right, the default button focused, sized to the text.
#include <algorithm>
#include <vector>

#include "platform/ui/controls/commctrl.h"
#include "platform/ui/controls/common_dialogs.h"
#include "platform/ui/dialog.h"

namespace platform::ui {

namespace {

constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr UINT kIconMask = 0xF0;

// The order matters twice: it is the order on screen from left to right, and MB_DEFBUTTON counts
// positions in it. A type not listed gets a single OK.
std::vector<std::pair<int, const char*>> buttons_of(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    default: return {{IDOK, "OK"}};
  }
}

// Lives on the stack of MessageBoxA and reaches box_proc as a pointer. That works because the
// dialog is modal, so the call returns only after the box has ended.
struct BoxState {
  int default_id;
  bool can_cancel;
  UINT icon;  // MB_ICON... or 0
};

// The icon the type asks for, at the top left: a yellow triangle with "!"
// for a warning, a red disc with "X" for an error, a blue disc with "i" or
// "?" for information and a question.
void paint_icon(HDC dc, UINT icon) {
  const int l = kMargin, t = kMargin, r = l + kIconSize, b = t + kIconSize;
  COLORREF face = RGB(38, 110, 200), mark = RGB(255, 255, 255);
  // The blue disc is the starting choice; the branches below replace face and symbol for a warning
  // or an error.
  const char* symbol = icon == MB_ICONQUESTION ? "?" : "i";
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(60, 60, 60));
  HGDIOBJ old_pen = SelectObject(dc, pen);
  HBRUSH brush = nullptr;
  if (icon == MB_ICONWARNING) {
    face = RGB(250, 196, 20), mark = RGB(0, 0, 0), symbol = "!";
    brush = CreateSolidBrush(face);
    HGDIOBJ old_brush = SelectObject(dc, brush);
    // With a margin of 12 and a size of 32, the tip is at (28, 12) and the base runs from 12 to 44
    // at height 42.
    const POINT tri[3] = {{(l + r) / 2, t}, {r, b - 2}, {l, b - 2}};
    Polygon(dc, tri, 3);
    SelectObject(dc, old_brush);
  } else {
    if (icon == MB_ICONERROR) face = RGB(210, 40, 40), symbol = "X";
    brush = CreateSolidBrush(face);
    HGDIOBJ old_brush = SelectObject(dc, brush);
    Ellipse(dc, l, t, r, b);
    SelectObject(dc, old_brush);
  }
  HFONT font = CreateFontA(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Sans");
  HGDIOBJ old_font = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, mark);
  // The triangle is wider toward its base, so the "!" is centred in a box that starts 5 pixels
  // lower.
  RECT box{l, t + (icon == MB_ICONWARNING ? 5 : 0), r, b};
  DrawTextA(dc, symbol, 1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // The old objects go back into the DC before the deletes, since a GDI object must not be deleted
  // while it is selected.
  SelectObject(dc, old_font);
  SelectObject(dc, old_pen);
  DeleteObject(font);
  DeleteObject(brush);
  DeleteObject(pen);
}

INT_PTR CALLBACK box_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  // This is null until WM_INITDIALOG stores the pointer, hence the null test in WM_PAINT.
  auto* state = reinterpret_cast<BoxState*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lp);
      state = reinterpret_cast<BoxState*>(lp);
      SetFocus(GetDlgItem(dialog, state->default_id));
      // FALSE tells the dialog manager that the focus is already set, so it does not move it to
      // the first tab stop.
      return FALSE;
    case WM_PAINT: {
      // Without an icon the message is left to the default handling, which also validates the
      // window.
      if (!state || !state->icon) return FALSE;
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(dialog, &ps);
      paint_icon(dc, state->icon);
      EndPaint(dialog, &ps);
      return TRUE;
    }
    case DM_GETDEFID:
      // A dialog procedure's return value only says that the message was handled; the answer
      // itself travels in DWLP_MSGRESULT, with the id in the low word and the flag in the high
      // word.
      SetWindowLongPtrA(dialog, DWLP_MSGRESULT, MAKELPARAM(state->default_id, DC_HASDEFID));
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      if (id == IDCANCEL && !state->can_cancel) return TRUE;  // no Cancel button: Escape does nothing
      // IDOK to IDNO are 1 to 7, which covers every id buttons_of can give. The label's 0xFFFF
      // falls outside and cannot close the box.
      if (id >= IDOK && id <= IDNO) EndDialog(dialog, id);
      return TRUE;
    }
    default: return FALSE;
  }
}

}  // namespace

}  // namespace platform::ui

using namespace platform::ui;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  const auto buttons = buttons_of(type);
  // Measure the text to size the box.
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  // The text wraps at 420 pixels. DT_CALCRECT draws nothing: it sets the bottom to the height
  // needed and narrows the right edge for a short single line.
  RECT tr{0, 0, 420, 0};
  DrawTextA(dc, text ? text : "", -1, &tr, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  UINT icon = type & kIconMask;
  // Icon bits that match none of the four known kinds give a box without an icon.
  if (icon != MB_ICONERROR && icon != MB_ICONQUESTION && icon != MB_ICONWARNING && icon != MB_ICONINFORMATION) icon = 0;
  const int icon_w = icon ? kIconSize + kMargin : 0;
  // Each button takes its width plus a gap of 6, less the gap after the last: three buttons need 3
  // * 81 - 6 = 237.
  const int row = static_cast<int>(buttons.size()) * (kButtonWidth + 6) - 6;
  // The wider of text and button row decides, so a short text cannot squeeze the buttons.
  const int inner = std::max<int>(icon_w + tr.right - tr.left, row);
  const int text_h = std::max<int>(tr.bottom - tr.top, icon ? kIconSize : 16);

  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
  if (type & MB_TOPMOST) t.ex_style |= WS_EX_TOPMOST;
  t.title = caption ? caption : "Error";
  t.cx = inner + 2 * kMargin + 8;
  t.cy = text_h + kButtonHeight + 3 * kMargin + 30;
  DialogItemTemplate label;
  label.class_name = WC_STATICA;
  label.text = text ? text : "";
  label.id = 0xFFFF;
  label.style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
  label.x = kMargin + icon_w, label.y = kMargin, label.cx = inner - icon_w, label.cy = text_h;
  t.items.push_back(label);
  // The default button is coded in steps of 0x100, so MB_DEFBUTTON2 gives index 1. An index past
  // the last button falls back to the first, which keeps buttons[def] valid.
  std::size_t def = ((type & MB_DEFMASK) >> 8);
  if (def >= buttons.size()) def = 0;
  // The row ends at the right margin: with inner 300 and two buttons (156 wide), x starts at 12 +
  // 300 - 156 = 156.
  int x = kMargin + inner - row;
  // A lone OK button also lets Escape through; the resulting IDCANCEL is turned into IDOK at the
  // end.
  bool can_cancel = buttons.size() == 1;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    DialogItemTemplate b;
    b.class_name = WC_BUTTONA;
    b.text = buttons[i].second;
    b.id = buttons[i].first;
    b.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | (i == 0 ? WS_GROUP : 0);
    b.x = x, b.y = 2 * kMargin + text_h, b.cx = kButtonWidth, b.cy = kButtonHeight;
    x += kButtonWidth + 6;
    if (b.id == IDCANCEL) can_cancel = true;
    t.items.push_back(b);
  }
  BoxState state{buttons[def].first, can_cancel, icon};
  const INT_PTR r = DialogBoxIndirectParamA(nullptr, &t, owner, &box_proc, reinterpret_cast<LPARAM>(&state));
  // A box with only OK answers IDOK to Escape, as on Win32.
  if (r == IDCANCEL && buttons.size() == 1) return IDOK;
  return static_cast<int>(r);
}
