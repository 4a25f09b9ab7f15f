// The button class: push buttons (default or not), check boxes, radio
// buttons, group boxes and owner-drawn buttons, with the Win32 click rules
// (press captures, release inside clicks, space key clicks) and BN_CLICKED to
// the parent.
#include <vector>

#include "platform/ui/controls/control.h"

namespace platform::ui {

namespace {

// Messages come in through handle(), which changes check_, pushed_ and tracking_; the paint
// methods read that state back and change none of it. A state change therefore needs an
// InvalidateRect to show.
class Button : public Control {
 public:
  using Control::Control;
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  DWORD type() const { return style() & BS_TYPEMASK; }
  bool is_radio() const { return type() == BS_RADIOBUTTON || type() == BS_AUTORADIOBUTTON; }
  void set_pushed(bool on);
  void click();
  void paint(HDC dc);
  void paint_push(HDC dc, const RECT& r);
  void paint_mark(HDC dc, const RECT& r);
  void paint_group(HDC dc, const RECT& r);
  void draw_label(HDC dc, RECT r, UINT format);

  // BM_SETCHECK is the one writer and keeps this at 0, 1 or 2, which the modulo step in click()
  // counts on.
  WPARAM check_ = BST_UNCHECKED;
  // Also means "pointer is inside" during a mouse press: WM_LBUTTONUP decides from it whether to
  // click.
  bool pushed_ = false;
  bool tracking_ = false;  // a press holds the capture
  // Borrowed handle: the class does not delete it, and BM_SETIMAGE hands the former one back to
  // its sender.
  HGDIOBJ image_ = nullptr;
};

// The buttons of the dialog group that `hwnd` is in, in z-order.
std::vector<HWND> group_of(HWND hwnd) {
  HWND p = GetParent(hwnd);
  std::vector<HWND> all;
  for (HWND c = GetWindow(p, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) all.push_back(c);
  std::size_t at = 0;
  while (at < all.size() && all[at] != hwnd) ++at;
  // A window that is not among its parent's children counts as a group of its own.
  if (at == all.size()) return {hwnd};
  // Goes back to the nearest sibling with WS_GROUP, or to the first child if there is none. With
  // A(group) B C(group) D and `hwnd` = B, first goes from 1 to 0 and the loop below stops at C,
  // giving {A, B}.
  std::size_t first = at;
  while (first > 0 && !(GetWindowLongPtrA(all[first], GWL_STYLE) & WS_GROUP)) --first;
  // The first member goes in untested, since its own WS_GROUP would end the loop at once.
  std::vector<HWND> out{all[first]};
  for (std::size_t i = first + 1; i < all.size() && !(GetWindowLongPtrA(all[i], GWL_STYLE) & WS_GROUP); ++i)
    out.push_back(all[i]);
  return out;
}

void Button::set_pushed(bool on) {
  // Mouse moves call this again and again; without the early return each one would repaint the
  // button.
  if (pushed_ == on) return;
  pushed_ = on;
  InvalidateRect(hwnd(), nullptr, TRUE);
}

// The automatic kinds change their check state here, through BM_SETCHECK. BS_CHECKBOX,
// BS_RADIOBUTTON and BS_3STATE fall to the default case and just notify, so the parent has to set
// their state.
void Button::click() {
  switch (type()) {
    // An indeterminate box (2) is not BST_CHECKED, so a click makes it checked.
    case BS_AUTOCHECKBOX: SendMessageA(hwnd(), BM_SETCHECK, check_ == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0); break;
    // Runs 0, 1, 2 and back to 0.
    case BS_AUTO3STATE: SendMessageA(hwnd(), BM_SETCHECK, (check_ + 1) % 3, 0); break;
    case BS_AUTORADIOBUTTON:
      // Clears the others before this one is set. Each BM_SETCHECK also drops WS_TABSTOP, which
      // leaves the chosen button as the tab stop among them.
      for (HWND b : group_of(hwnd())) {
        if (b == hwnd()) continue;
        char cls[16] = {};
        GetClassNameA(b, cls, sizeof(cls));
        // The class is tested first because the low style bits mean other things elsewhere: an
        // edit with ES_CENTER | ES_UPPERCASE also has 0x9 there.
        if (std::string_view(cls) == WC_BUTTONA && (GetWindowLongPtrA(b, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
          SendMessageA(b, BM_SETCHECK, BST_UNCHECKED, 0);
      }
      SendMessageA(hwnd(), BM_SETCHECK, BST_CHECKED, 0);
      break;
    default: break;
  }
  // Sent last, so a parent that asks for BM_GETCHECK in its handler gets the new state.
  command(BN_CLICKED);
}

LRESULT Button::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PaintScope ps(hwnd(), wp);
      paint(ps.dc());
      return 0;
    }
    // Claims the background as erased and leaves the filling to the paint methods, which avoids a
    // flash between the two.
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDBLCLK:
      // The second press of a double click then falls through as an ordinary press, so two quick
      // clicks on a check box toggle it twice.
      if (is_radio() || type() == BS_OWNERDRAW || (style() & BS_NOTIFY)) command(BN_DOUBLECLICKED);
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      if (!enabled()) return 0;
      SetFocus(hwnd());
      // The capture keeps moves and the release coming here when the pointer has left the button;
      // WM_MOUSEMOVE needs that to see it go out.
      SetCapture(hwnd());
      tracking_ = true;
      set_pushed(true);
      return 0;
    case WM_MOUSEMOVE:
      if (tracking_) {
        const RECT r = client();
        // Dragging out lifts the button and dragging back presses it again. The right and bottom
        // edges are outside: at a width of 75, x = 74 is the last one in.
        set_pushed(PtInRect(&r, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}) != FALSE);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!tracking_) return 0;
      // Must be cleared before ReleaseCapture, whose WM_CAPTURECHANGED would otherwise be taken
      // for a cancelled press. pushed_ is likewise read before set_pushed(false) wipes it.
      tracking_ = false;
      const bool inside = pushed_;
      set_pushed(false);
      if (GetCapture() == hwnd()) ReleaseCapture();
      if (inside) click();
      return 0;
    }
    case WM_CAPTURECHANGED:
      // The capture was taken away in mid-press, so the press ends without a click.
      if (tracking_) tracking_ = false, set_pushed(false);
      return 0;
    case WM_KEYDOWN:
      if (wp == VK_SPACE && enabled()) set_pushed(true);
      return 0;
    case WM_KEYUP:
      // Without the pushed_ test, a space key pressed in another window and released here would
      // click.
      if (wp == VK_SPACE && pushed_) {
        set_pushed(false);
        click();
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Drops a space-key press, so that the later key-up does not click; a mouse press is left to
      // the capture. Set directly because the repaint below is due anyway.
      if (msg == WM_KILLFOCUS && pushed_ && !tracking_) pushed_ = false;
      if (style() & BS_NOTIFY) command(msg == WM_SETFOCUS ? BN_SETFOCUS : BN_KILLFOCUS);
      InvalidateRect(hwnd(), nullptr, TRUE);
      return 0;
    case WM_ENABLE: InvalidateRect(hwnd(), nullptr, TRUE); return 0;
    case WM_SETTEXT: {
      // The default handling has to store the new text before the repaint reads it.
      const LRESULT r = default_proc(msg, wp, lp);
      InvalidateRect(hwnd(), nullptr, TRUE);
      return r;
    }
    case WM_GETDLGCODE:
      if (type() == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type() == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (is_radio()) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      return DLGC_BUTTON;
    case BM_GETCHECK: return static_cast<LRESULT>(check_);
    case BM_SETCHECK: {
      WPARAM next = wp;
      if (type() == BS_PUSHBUTTON || type() == BS_DEFPUSHBUTTON || type() == BS_OWNERDRAW || type() == BS_GROUPBOX)
        next = check_;  // push buttons have no check state
      // A value out of range counts as checked: 5 becomes 1.
      if (next > BST_INDETERMINATE) next = BST_CHECKED;
      if (next != check_) {
        check_ = next;
        InvalidateRect(hwnd(), nullptr, TRUE);
      }
      if (is_radio()) {
        // A checked radio button is the group's tab stop.
        const auto s = static_cast<DWORD>(GetWindowLongPtrA(hwnd(), GWL_STYLE));
        // Done even when check_ did not change, so clearing an unchecked radio button still takes
        // its tab stop away.
        SetWindowLongPtrA(hwnd(), GWL_STYLE, static_cast<LONG_PTR>(check_ ? (s | WS_TABSTOP) : (s & ~WS_TABSTOP)));
      }
      return 0;
    }
    case BM_GETSTATE:
      // The check value fills the low two bits, so the flags 0x4 and 0x8 can be added: checked
      // with focus gives 9.
      return static_cast<LRESULT>(check_) | (pushed_ ? BST_PUSHED : 0) | (focused() ? BST_FOCUS : 0);
    case BM_SETSTATE: set_pushed(wp != 0); return 0;
    case BM_SETSTYLE: {
      const auto s = static_cast<DWORD>(GetWindowLongPtrA(hwnd(), GWL_STYLE));
      // Replaces the button's own low 16 bits and keeps the WS_ bits above: 0x50010001 with wParam
      // 0 becomes 0x50010000.
      SetWindowLongPtrA(hwnd(), GWL_STYLE, static_cast<LONG_PTR>((s & 0xFFFF0000u) | (static_cast<DWORD>(wp) & 0xFFFF)));
      if (lp) InvalidateRect(hwnd(), nullptr, TRUE);
      return 0;
    }
    case BM_CLICK:
      // Clicks without the pressed look, the capture or a change of focus.
      if (enabled()) click();
      return 0;
    case BM_SETIMAGE: {
      HGDIOBJ old = image_;
      // The image type in wParam is not looked at; a null lParam removes the image.
      image_ = reinterpret_cast<HGDIOBJ>(lp);
      InvalidateRect(hwnd(), nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE: return reinterpret_cast<LRESULT>(image_);
    default: return default_proc(msg, wp, lp);
  }
}

void Button::paint(HDC dc) {
  const RECT r = client();
  if (type() == BS_OWNERDRAW) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = static_cast<UINT>(id());
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = (pushed_ ? ODS_SELECTED : 0) | (focused() ? ODS_FOCUS : 0) | (enabled() ? 0 : ODS_DISABLED) |
                    (check_ ? ODS_CHECKED : 0);
    dis.hwndItem = hwnd();
    dis.hDC = dc;
    dis.rcItem = r;
    // The parent draws everything, label and focus mark included. `dis` lives on this stack frame,
    // so the parent must not keep the pointer after it returns.
    SendMessageA(parent(), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    return;
  }
  // Lets the paint methods change font, colours and background mode without putting each one back.
  const int saved = SaveDC(dc);
  select_font(dc);
  if (type() == BS_PUSHBUTTON || type() == BS_DEFPUSHBUTTON || (style() & BS_PUSHLIKE)) {
    paint_push(dc, r);
  } else if (type() == BS_GROUPBOX) {
    paint_group(dc, r);
  } else {
    paint_mark(dc, r);
  }
  RestoreDC(dc, saved);
}

void Button::draw_label(HDC dc, RECT r, UINT format) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, enabled() ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT));
  const std::string t = text();
  DrawTextA(dc, t.c_str(), static_cast<int>(t.size()), &r, format);
}

void Button::paint_push(HDC dc, const RECT& r) {
  HBRUSH brush = ctl_color(dc, WM_CTLCOLORBTN);
  FillRect(dc, &r, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
  // A push-like check box or radio button stays down while it has any check state, indeterminate
  // included.
  const bool down = pushed_ || (check_ && (style() & BS_PUSHLIKE));
  RECT edge = r;
  if (type() == BS_DEFPUSHBUTTON) {
    frame_solid(dc, r, GetSysColor(COLOR_WINDOWFRAME));
    // Leaves the one-pixel default frame visible around the 3D edge.
    InflateRect(&edge, -1, -1);
  }
  draw_edge_3d(dc, edge, down);
  if (image_) {
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, image_);
    BITMAP bm{};
    GetObjectA(image_, sizeof(bm), &bm);
    // `down` adds one pixel when pressed, as the label's offset does: a 15-wide bitmap in a
    // 75-wide button goes to x = 30, or 31.
    BitBlt(dc, (r.right - bm.bmWidth) / 2 + down, (r.bottom - bm.bmHeight) / 2 + down, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
    // The bitmap is taken out of the memory DC again so that its owner can select or delete it.
    SelectObject(mem, old);
    DeleteDC(mem);
  }
  RECT t = r;
  if (down) OffsetRect(&t, 1, 1);
  draw_label(dc, t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (focused()) {
    RECT f = r;
    InflateRect(&f, -4, -4);
    draw_focus_rect(dc, f);
  }
}

void Button::paint_mark(HDC dc, const RECT& r) {
  HBRUSH brush = ctl_color(dc, WM_CTLCOLORSTATIC);
  if (brush) FillRect(dc, &r, brush);
  constexpr int kBox = 13;
  const bool left_text = (style() & BS_LEFTTEXT) != 0;
  // Centres the box: a height of 21 gives (21 - 13) / 2 = 4 pixels above it.
  const LONG top = r.top + (r.bottom - r.top - kBox) / 2;
  const LONG left = left_text ? r.right - kBox : r.left;
  RECT box{left, top, left + kBox, top + kBox};
  const COLORREF face = pushed_ || !enabled() ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW);
  const COLORREF ink = enabled() ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT);
  if (is_radio()) {
    HBRUSH b = CreateSolidBrush(face);
    HPEN p = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, p);
    Ellipse(dc, box.left, box.top, box.right, box.bottom);
    if (check_) {
      HBRUSH dot = CreateSolidBrush(ink);
      SelectObject(dc, dot);
      SelectObject(dc, GetStockObject(NULL_PEN));
      // Four pixels in from each side leaves a dot 5 wide in the 13-wide circle; the null pen
      // keeps an outline off it.
      Ellipse(dc, box.left + 4, box.top + 4, box.right - 4, box.bottom - 4);
      // The dot brush must be out of the DC before it is deleted.
      SelectObject(dc, ob);
      DeleteObject(dot);
    }
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(b);
    DeleteObject(p);
  } else {
    fill_solid(dc, box, face);
    frame_solid(dc, box, GetSysColor(COLOR_BTNSHADOW));
    if (check_ == BST_CHECKED) {
      // A tick of two strokes, three pixels thick.
      for (int i = 0; i < 3; ++i) {
        // Each fill is a column one pixel wide and three high. The tops go 5, 6, 7 in columns 3 to
        // 5, then 7, 5, 3 in columns 6 to 8; column 9 follows after the loop.
        fill_solid(dc, RECT{box.left + 3 + i, box.top + 5 + i, box.left + 4 + i, box.top + 8 + i}, ink);
        fill_solid(dc, RECT{box.left + 6 + i, box.top + 7 - 2 * i, box.left + 7 + i, box.top + 10 - 2 * i}, ink);
      }
      fill_solid(dc, RECT{box.left + 9, box.top + 3, box.left + 10, box.top + 6}, ink);
    } else if (check_ == BST_INDETERMINATE) {
      fill_solid(dc, RECT{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3}, GetSysColor(COLOR_GRAYTEXT));
    }
  }
  RECT t = r;
  if (left_text) {
    t.right = box.left - 4;
  } else {
    // Four pixels of gap: with the box at 0 the label starts at 17.
    t.left = box.right + 4;
  }
  draw_label(dc, t, (left_text ? DT_RIGHT : DT_LEFT) | DT_VCENTER | DT_SINGLELINE);
  if (focused()) {
    RECT f = t;
    InflateRect(&f, 1, 0);
    draw_focus_rect(dc, f);
  }
}

void Button::paint_group(HDC dc, const RECT& r) {
  HBRUSH brush = ctl_color(dc, WM_CTLCOLORSTATIC);
  if (brush) FillRect(dc, &r, brush);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  // The frame's top line runs through the middle of the caption: a text height of 16 puts it 8
  // pixels down.
  const LONG mid = r.top + tm.tmHeight / 2;
  frame_solid(dc, RECT{r.left, mid, r.right, r.bottom}, GetSysColor(COLOR_BTNSHADOW));
  const std::string t = text();
  if (t.empty()) return;
  SIZE sz{};
  GetTextExtentPoint32A(dc, t.c_str(), static_cast<int>(t.size()), &sz);
  // Four pixels wider than the text, which with the shift of 2 below leaves two on either side.
  RECT label{r.left + 8, r.top, r.left + 12 + sz.cx, r.top + tm.tmHeight};
  // Covers the frame line behind the caption, so it has to come after the frame and before the
  // text.
  fill_solid(dc, label, brush ? GetBkColor(dc) : GetSysColor(COLOR_BTNFACE));
  label.left += 2;
  draw_label(dc, label, DT_LEFT | DT_TOP | DT_SINGLELINE);
}

}  // namespace

void register_button_class() { register_control_class(WC_BUTTONA, &control_proc<Button>); }

}  // namespace platform::ui
