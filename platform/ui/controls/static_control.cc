// The static class: text (wrapped, aligned), bitmap and owner-drawn statics,
// coloured by the parent through WM_CTLCOLORSTATIC.
#include "platform/ui/controls/control.h"

namespace platform::ui {

namespace {

class Static : public Control {
 public:
  using Control::Control;
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void paint(HDC dc);
  // Not owned: nothing here deletes it. STM_SETIMAGE hands the previous handle back, so the caller
  // can dispose of it.
  HGDIOBJ image_ = nullptr;
};

LRESULT Static::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PaintScope ps(hwnd(), wp);
      paint(ps.dc());
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_SETTEXT: {
      const LRESULT r = default_proc(msg, wp, lp);
      // The default procedure has already stored the new text, so the repaint reads it through
      // text().
      InvalidateRect(hwnd(), nullptr, TRUE);
      return r;
    }
    case WM_LBUTTONDOWN:
      if (style() & SS_NOTIFY) command(STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (style() & SS_NOTIFY) command(STN_DBLCLK);
      return 0;
    case WM_GETDLGCODE: return DLGC_STATIC;
    // Without SS_NOTIFY the static steps aside in hit testing, and the window beneath gets the
    // mouse.
    case WM_NCHITTEST: return (style() & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case STM_SETIMAGE: {
      HGDIOBJ old = image_;
      image_ = reinterpret_cast<HGDIOBJ>(lp);
      InvalidateRect(hwnd(), nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE: return reinterpret_cast<LRESULT>(image_);
    default: return default_proc(msg, wp, lp);
  }
}

void Static::paint(HDC dc) {
  const RECT r = client();
  const DWORD type = style() & SS_TYPEMASK;
  // The parent draws the whole item, so no colours, font or edge are prepared for it.
  if (type == SS_OWNERDRAW) {
    DRAWITEMSTRUCT dis{ODT_STATIC, static_cast<UINT>(id()), 0, ODA_DRAWENTIRE, 0, hwnd(), dc, r, 0};
    SendMessageA(parent(), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    return;
  }
  // Saved so that the colours, font and background mode set below don't leak into the caller's DC,
  // which may come in with WM_PAINT.
  const int saved = SaveDC(dc);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  // Asked after the default colours are set, so the parent's handler can replace them.
  HBRUSH brush = ctl_color(dc, WM_CTLCOLORSTATIC);
  if (brush) FillRect(dc, &r, brush);
  if (type == SS_BITMAP) {
    if (image_) {
      BITMAP bm{};
      GetObjectA(image_, sizeof(bm), &bm);
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, image_);
      int x = 0, y = 0;
      // A 40 pixel wide bitmap in a 100 pixel client area starts at x = 30. One of 140 pixels
      // starts at -20 and loses 20 pixels on each side.
      if (style() & SS_CENTERIMAGE) x = (r.right - bm.bmWidth) / 2, y = (r.bottom - bm.bmHeight) / 2;
      BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
      // The bitmap has to leave the memory DC before that DC is deleted; the caller's handle stays
      // usable.
      SelectObject(mem, old);
      DeleteDC(mem);
    }
  } else {
    select_font(dc);
    SetBkMode(dc, TRANSPARENT);
    // Comes after ctl_color(), so the grey of a disabled static wins over a text colour chosen by
    // the parent.
    if (!enabled()) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    UINT format = (style() & SS_NOPREFIX) ? DT_NOPREFIX : 0;
    if (type == SS_CENTER) format |= DT_CENTER;
    if (type == SS_RIGHT) format |= DT_RIGHT;
    // For text, SS_CENTERIMAGE means one vertically centred line; otherwise the text wraps at
    // words from the top.
    format |= (style() & SS_CENTERIMAGE) ? (DT_SINGLELINE | DT_VCENTER) : DT_WORDBREAK;
    const std::string t = text();
    RECT tr = r;
    DrawTextA(dc, t.c_str(), static_cast<int>(t.size()), &tr, format);
  }
  if (style() & SS_SUNKEN) draw_edge_3d(dc, r, true);
  RestoreDC(dc, saved);
}

}  // namespace

void register_static_class() { register_control_class(WC_STATICA, &control_proc<Static>); }

}  // namespace platform::ui
