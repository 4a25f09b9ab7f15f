// Dialog windows: creation from templates, the modal loop, EndDialog and the
// default dialog procedure (the keys themselves are in dialog_keys.cc).
#include "platform/ui/dialog.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/ui/controls/commctrl.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window_internal.h"

namespace platform::ui {

namespace {

struct DialogInfo {
  DLGPROC proc = nullptr;
  bool ended = false;
  INT_PTR result = 0;
  HFONT font = nullptr;  // owned when the template named a face
  int def_id = 0;        // named by DM_SETDEFID; 0: none named
};

struct Dialogs {
  std::mutex mutex;
  std::map<HWND, DialogInfo> info;
  std::map<int, DialogTemplate> templates;
};

Dialogs& dialogs() {
  static Dialogs* d = new Dialogs;
  return *d;
}

DialogInfo* info_locked(HWND h) {
  auto it = dialogs().info.find(h);
  return it == dialogs().info.end() ? nullptr : &it->second;
}

LRESULT dialog_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

void register_dialog_class() {
  static const bool once = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = dialog_window_proc;
    wc.cbWndExtra = 32;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(15 + 1));  // COLOR_BTNFACE + 1
    wc.lpszClassName = kDialogClass;
    RegisterClassExA(&wc);
    return true;
  }();
  (void)once;
}

LRESULT dialog_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  DLGPROC proc = nullptr;
  {
    std::lock_guard lock(dialogs().mutex);
    if (DialogInfo* i = info_locked(hwnd)) proc = i->proc;
  }
  if (proc) {
    const INT_PTR handled = proc(hwnd, msg, wp, lp);
    if (msg == WM_INITDIALOG) return handled;
    if (handled) return GetWindowLongPtrA(hwnd, DWLP_MSGRESULT);
  }
  return DefDlgProcA(hwnd, msg, wp, lp);
}

// Where a dialog's window goes. A child's template position is in its
// parent's client area anyway. A top-level dialog's counts from its owner's
// client area unless DS_ABSALIGN makes it a screen position, and the dialog
// is kept whole on the owner's display (or its own, without an owner).
POINT dialog_origin(const DialogTemplate& t, HWND owner) {
  POINT at{t.x, t.y};
  if (t.style & WS_CHILD) return at;
  RECT around{at.x, at.y, at.x + t.cx, at.y + t.cy};
  if (owner && IsWindow(owner)) {
    if (!(t.style & DS_ABSALIGN)) ClientToScreen(owner, &at);
    GetWindowRect(owner, &around);
  }
  const RECT screen = display_bounds_of(around);
  at.x = std::max<LONG>(screen.left, std::min<LONG>(at.x, screen.right - t.cx));
  at.y = std::max<LONG>(screen.top, std::min<LONG>(at.y, screen.bottom - t.cy));
  return at;
}

HWND create_dialog(const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM init) {
  register_dialog_class();
  const POINT at = dialog_origin(t, parent);
  // A dialog inside a dialog is one with it for the keys and the tab order.
  const DWORD ex_style = (t.style & DS_CONTROL) ? (t.ex_style | WS_EX_CONTROLPARENT) : t.ex_style;
  HWND hwnd = CreateWindowExA(ex_style, kDialogClass, t.title.c_str(), t.style & ~WS_VISIBLE, at.x, at.y, t.cx, t.cy,
                              parent, nullptr, nullptr, nullptr);
  if (!hwnd) return nullptr;
  HFONT font = nullptr;
  if (!t.font_face.empty())
    font = CreateFontA(t.font_height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, t.font_face.c_str());
  {
    std::lock_guard lock(dialogs().mutex);
    dialogs().info[hwnd] = DialogInfo{proc, false, 0, font, 0};
  }
  HFONT item_font = font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(item_font), FALSE);
  for (const auto& item : t.items) {
    HWND c = CreateWindowExA(item.ex_style, item.class_name.c_str(), item.text.c_str(), item.style | WS_CHILD, item.x,
                             item.y, item.cx, item.cy, hwnd,
                             reinterpret_cast<HMENU>(static_cast<std::intptr_t>(item.id)), nullptr, nullptr);
    if (!c) {
      DestroyWindow(hwnd);
      return nullptr;
    }
    SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(item_font), FALSE);
  }
  HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
  if (SendMessageA(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init) && first) SetFocus(first);
  if (!IsWindow(hwnd)) return nullptr;
  if (t.style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

}  // namespace

bool dialog_ended(HWND dialog, INT_PTR* result) {
  std::lock_guard lock(dialogs().mutex);
  DialogInfo* i = info_locked(dialog);
  if (!i) return true;
  *result = i->result;
  return i->ended;
}

void register_dialog_template(int id, DialogTemplate tmpl) {
  std::lock_guard lock(dialogs().mutex);
  dialogs().templates[id] = std::move(tmpl);
}

const DialogTemplate* find_dialog_template(int id) {
  std::lock_guard lock(dialogs().mutex);
  auto it = dialogs().templates.find(id);
  return it == dialogs().templates.end() ? nullptr : &it->second;
}

INT_PTR run_modal_loop(HWND dialog, HWND owner) {
  const bool owner_was_enabled = owner && IsWindowEnabled(owner);
  if (owner_was_enabled) EnableWindow(owner, FALSE);
  ShowWindow(dialog, SW_SHOW);
  // A dialog that showed itself without activation is activated now.
  if (GetActiveWindow() != dialog) SetActiveWindow(dialog);
  INT_PTR result = -1;
  MSG msg;
  while (!dialog_ended(dialog, &result)) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (!got) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      result = -1;
      break;
    }
    if (!IsDialogMessageA(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  if (owner_was_enabled && IsWindow(owner)) {
    EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
  }
  return result;
}

}  // namespace platform::ui

using namespace platform::ui;

LRESULT DefDlgProcA(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      // A dialog closes through its Cancel command, as on Win32.
      PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      return 0;
    case WM_SETFOCUS: {
      // As on Win32, a dialog given the focus hands it on to its control
      // that had it (here: the one it just came from), so that focusing the
      // dialog does not take the keys from its field.
      HWND had = reinterpret_cast<HWND>(wp);
      if (had && had != dialog && IsChild(dialog, had) && IsWindowVisible(had) && IsWindowEnabled(had))
        SetFocus(had);
      return 0;
    }
    case WM_NCDESTROY: {
      HFONT font = nullptr;
      {
        std::lock_guard lock(dialogs().mutex);
        if (DialogInfo* i = info_locked(dialog)) font = i->font;
        dialogs().info.erase(dialog);
      }
      if (font) DeleteObject(font);
      return DefWindowProcA(dialog, msg, wp, lp);
    }
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND: return 0;
    case DM_GETDEFID: {
      int id = 0;
      {
        std::lock_guard lock(dialogs().mutex);
        if (DialogInfo* i = info_locked(dialog)) id = i->def_id;
      }
      // None named: the push button with the default style, if any.
      for (HWND c = GetWindow(dialog, GW_CHILD); c && !id; c = GetWindow(c, GW_HWNDNEXT))
        if (SendMessageA(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) id = GetDlgCtrlID(c);
      return id ? static_cast<LRESULT>(static_cast<DWORD>(MAKELPARAM(id & 0xFFFF, DC_HASDEFID))) : 0;
    }
    case DM_SETDEFID: {
      {
        std::lock_guard lock(dialogs().mutex);
        if (DialogInfo* i = info_locked(dialog)) i->def_id = static_cast<int>(wp);
      }
      // The default look moves to the named button, when it is a push button.
      for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        const LRESULT code = SendMessageA(c, WM_GETDLGCODE, 0, 0);
        const bool named = GetDlgCtrlID(c) == static_cast<int>(wp);
        if ((code & DLGC_DEFPUSHBUTTON) && !named) SendMessageA(c, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        if ((code & DLGC_UNDEFPUSHBUTTON) && named) SendMessageA(c, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      }
      return TRUE;
    }
    case WM_NEXTDLGCTL: next_dialog_control(dialog, wp, lp); return 0;
    default: return DefWindowProcA(dialog, msg, wp, lp);
  }
}

HWND CreateDialogIndirectParamA(HINSTANCE, const DialogTemplate* tmpl, HWND parent, DLGPROC proc, LPARAM init) {
  return tmpl ? create_dialog(*tmpl, parent, proc, init) : nullptr;
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE, const DialogTemplate* tmpl, HWND parent, DLGPROC proc, LPARAM init) {
  if (!tmpl) return -1;
  DialogTemplate hidden = *tmpl;
  hidden.style &= ~WS_VISIBLE;
  HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
  HWND dialog = create_dialog(hidden, owner, proc, init);
  if (!dialog) return -1;
  const INT_PTR result = run_modal_loop(dialog, owner);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return result;
}

namespace {
const DialogTemplate* template_named(LPCSTR name) {
  const auto v = reinterpret_cast<std::uintptr_t>(name);
  return v < 0x10000 ? find_dialog_template(static_cast<int>(v)) : nullptr;
}
}  // namespace

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM init) {
  return CreateDialogIndirectParamA(instance, template_named(name), parent, proc, init);
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM init) {
  return DialogBoxIndirectParamA(instance, template_named(name), parent, proc, init);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  {
    std::lock_guard lock(dialogs().mutex);
    DialogInfo* i = info_locked(dialog);
    if (!i) return FALSE;
    i->ended = true;
    i->result = result;
  }
  ShowWindow(dialog, SW_HIDE);
  // A modeless dialog shown again after its end takes the focus itself, as
  // Windows' dialog manager gives no control of an ended dialog the focus
  // back: the button whose click ended it (a close box) would otherwise
  // come back focused, in its focus face, though no key put it there.
  forget_saved_focus(dialog);
  // Wakes the modal loop, which checks the flag after each message.
  PostMessageA(dialog, WM_NULL, 0, 0);
  return TRUE;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) { return SetWindowTextA(GetDlgItem(dialog, id), text); }

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  return static_cast<UINT>(GetWindowTextA(GetDlgItem(dialog, id), buffer, size));
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wp, LPARAM lp) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SendMessageA(c, msg, wp, lp) : 0;
}
