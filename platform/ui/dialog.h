// Dialogs: templates built in code (positions and sizes in pixels), modeless
// and modal creation, EndDialog and the dialog keyboard handling. Control
// items name any registered window class, so the stock controls plug in as
// classes of their own.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/window.h"

namespace platform::ui {

struct DialogItemTemplate {
  std::string class_name;
  std::string text;
  int id = 0;
  DWORD style = WS_CHILD | WS_VISIBLE;
  DWORD ex_style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
};

// Dialog style: the template's x and y are a screen position, not one in
// the owner's client area.
inline constexpr DWORD DS_ABSALIGN = 0x01;
// Dialog style: a child dialog that is part of its parent dialog. Its
// controls are in the parent's tab order and the parent's keys (Enter,
// Escape) work in it: the window gets WS_EX_CONTROLPARENT.
inline constexpr DWORD DS_CONTROL = 0x0400;

struct DialogTemplate {
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  DWORD ex_style = 0;
  // x and y: in the owner's client area (the parent's, for a child), or on
  // the screen with DS_ABSALIGN or without an owner.
  int x = 0, y = 0, cx = 200, cy = 100;
  std::string title;
  std::string font_face;  // empty: the default GUI font
  int font_height = 0;    // pixels (negative: character height, as LOGFONT)
  std::vector<DialogItemTemplate> items;
};

// Templates by resource number, for dialogs that name one (CDialog(IDD)).
void register_dialog_template(int id, DialogTemplate tmpl);
const DialogTemplate* find_dialog_template(int id);

// The class name of dialog windows.
inline constexpr const char* kDialogClass = "#32770";

}  // namespace platform::ui

HWND CreateDialogIndirectParamA(HINSTANCE instance, const platform::ui::DialogTemplate* tmpl, HWND parent,
                                DLGPROC proc, LPARAM init);
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const platform::ui::DialogTemplate* tmpl, HWND parent,
                                DLGPROC proc, LPARAM init);
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM init);
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM init);
BOOL EndDialog(HWND dialog, INT_PTR result);
BOOL IsDialogMessageA(HWND dialog, LPMSG msg);
LRESULT DefDlgProcA(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wp, LPARAM lp);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);

namespace platform::ui {
// Runs a modal loop for `dialog` until EndDialog; the owner is disabled
// meanwhile. Returns the EndDialog result (-1 when the dialog went away or
// WM_QUIT arrived first, which is posted again for the outer loop).
INT_PTR run_modal_loop(HWND dialog, HWND owner);
// WM_NEXTDLGCTL of the default dialog procedure: lp non-zero: wp is the
// control to focus; else wp zero: the next tab stop, non-zero: the one before.
void next_dialog_control(HWND dialog, WPARAM wp, LPARAM lp);
// Whether EndDialog was called for the dialog (a dialog that no longer
// exists counts as ended), and its result.
bool dialog_ended(HWND dialog, INT_PTR* result);
}  // namespace platform::ui
