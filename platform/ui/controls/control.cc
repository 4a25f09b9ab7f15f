/*
 * Carries out what control windows share: reading their text and client area, reporting to the
 * parent, and setting up painting. A window's object lives in the extra slot at offset 0, which
 * exists because register_control_class reserves one pointer per window; control_of reads it back.
 * Messages to the parent are sent, not posted, so its handler has finished before the control goes
 * on.
 */
#include "platform/ui/controls/control.h"

#include <algorithm>

namespace platform::ui {

RECT Control::client() const {
  RECT r{};
  GetClientRect(hwnd_, &r);
  return r;
}

std::string Control::text() const {
  // The buffer has one byte more than the reported length for the terminator; the final resize
  // drops it and whatever was not filled.
  const int n = GetWindowTextLengthA(hwnd_);
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  const int got = GetWindowTextA(hwnd_, s.data(), n + 1);
  s.resize(static_cast<std::size_t>(std::max(got, 0)));
  return s;
}

void Control::command(UINT code) const {
  HWND p = parent();
  if (p) SendMessageA(p, WM_COMMAND, MAKEWPARAM(id(), static_cast<int>(code)), reinterpret_cast<LPARAM>(hwnd_));
}

LRESULT Control::notify(NMHDR* hdr, UINT code) const {
  hdr->hwndFrom = hwnd_;
  hdr->idFrom = static_cast<UINT_PTR>(id());
  hdr->code = code;
  HWND p = parent();
  return p ? SendMessageA(p, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr)) : 0;
}

HBRUSH Control::ctl_color(HDC dc, UINT msg) const {
  HWND p = parent();
  LRESULT r = p ? SendMessageA(p, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd_)) : 0;
  // A zero answer means the parent chose no brush, so the default procedure supplies one.
  if (!r) r = DefWindowProcA(hwnd_, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd_));
  return reinterpret_cast<HBRUSH>(r);
}

HGDIOBJ Control::select_font(HDC dc) const {
  auto font = reinterpret_cast<HFONT>(SendMessageA(hwnd_, WM_GETFONT, 0, 0));
  if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  return SelectObject(dc, font);
}

// BeginPaint and EndPaint must pair up, so own_ remembers whether the DC was ours.
PaintScope::PaintScope(HWND hwnd, WPARAM wp) : hwnd_(hwnd), own_(wp == 0) {
  dc_ = own_ ? BeginPaint(hwnd, &ps_) : reinterpret_cast<HDC>(wp);
}

PaintScope::~PaintScope() {
  if (own_) EndPaint(hwnd_, &ps_);
}

Control* control_of(HWND hwnd) { return reinterpret_cast<Control*>(GetWindowLongPtrA(hwnd, 0)); }

void register_control_class(const char* name, WNDPROC proc, UINT class_style) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.style = class_style;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = static_cast<int>(sizeof(void*));
  wc.lpszClassName = name;
  RegisterClassExA(&wc);
}

}  // namespace platform::ui

using namespace platform::ui;

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
  if (!icc) return FALSE;
  register_stock_controls();
  return TRUE;
}

void InitCommonControls() { register_stock_controls(); }
