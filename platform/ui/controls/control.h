// The common frame of the stock controls: a C++ object per control window,
// made on WM_NCCREATE, kept in the window's first extra slot and deleted on
// WM_NCDESTROY, plus the helpers every control needs to talk to its parent
// and to paint.
#pragma once

#include <string>

#include "platform/ui/controls/commctrl.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint_helpers.h"

namespace platform::ui {

class Control {
 public:
  explicit Control(HWND hwnd) : hwnd_(hwnd) {}
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  virtual LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) = 0;

 protected:
  HWND hwnd() const { return hwnd_; }
  DWORD style() const { return static_cast<DWORD>(GetWindowLongPtrA(hwnd_, GWL_STYLE)); }
  int id() const { return GetDlgCtrlID(hwnd_); }
  HWND parent() const { return GetParent(hwnd_); }
  bool enabled() const { return IsWindowEnabled(hwnd_) != FALSE; }
  bool focused() const { return GetFocus() == hwnd_; }
  RECT client() const;
  std::string text() const;

  // WM_COMMAND with the control's id and the code; WM_NOTIFY with a filled
  // header. Both are sent (synchronously) to the parent.
  void command(UINT code) const;
  LRESULT notify(NMHDR* hdr, UINT code) const;
  // Asks the parent for the colours and brush of WM_CTLCOLOR<kind>.
  HBRUSH ctl_color(HDC dc, UINT msg) const;

  // The control's font (WM_GETFONT, else the default GUI font) selected into dc.
  HGDIOBJ select_font(HDC dc) const;
  LRESULT default_proc(UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(hwnd_, msg, wp, lp); }

 private:
  HWND hwnd_;
};

// Paints through the WM_PAINT protocol: into the DC of wParam when one is
// given (print into a memory context), else between BeginPaint/EndPaint.
class PaintScope {
 public:
  PaintScope(HWND hwnd, WPARAM wp);
  ~PaintScope();
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  HDC dc() const { return dc_; }

 private:
  HWND hwnd_;
  bool own_;
  PAINTSTRUCT ps_{};
  HDC dc_;
};

Control* control_of(HWND hwnd);

template <class T>
LRESULT control_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(static_cast<Control*>(new T(hwnd))));
    return DefWindowProcA(hwnd, msg, wp, lp);
  }
  Control* self = control_of(hwnd);
  if (!self) return DefWindowProcA(hwnd, msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, 0, 0);
    delete self;
    return DefWindowProcA(hwnd, msg, wp, lp);
  }
  return self->handle(msg, wp, lp);
}

void register_control_class(const char* name, WNDPROC proc, UINT class_style = CS_DBLCLKS);

}  // namespace platform::ui
