// The header class ("SysHeader32"): column captions with widths, formats and
// order, drawn as buttons with a separator line at each right edge; a click
// on an item notifies HDN_ITEMCLICK.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/ui/controls/control.h"

namespace platform::ui {

namespace {

// One caption with its own copy of the text, so the caller's buffer need not outlive the message
// that delivered it.
struct HeaderItem {
  std::string text;
  int width = 0;
  int fmt = HDF_LEFT | HDF_STRING;
  LPARAM param = 0;
};

// The index in items_ is also the left-to-right position: there is no separate order table. That
// is why HDM_ORDERTOINDEX returns its argument and HDI_ORDER reports the item's own index.
class Header : public Control {
 public:
  using Control::Control;
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  RECT item_rect(std::size_t i) const;
  void paint(HDC dc);
  void set(HeaderItem& item, const HDITEMA& in);

  std::vector<HeaderItem> items_;
  // Index of the item held down by the left button, or -1 for none. paint() darkens that item.
  int pressed_ = -1;
};

// Left edges are not stored but summed from the widths before item i, so a width change needs no
// other update. With widths 50, 80 and 30, item 2 spans x 130 to 160. The index is not checked
// here, so i must be below items_.size().
RECT Header::item_rect(std::size_t i) const {
  LONG x = 0;
  for (std::size_t k = 0; k < i; ++k) x += items_[k].width;
  return RECT{x, 0, x + items_[i].width, client().bottom};
}

// Copies just the fields named in the mask. The same code can therefore fill a new item, where the
// rest keep their defaults, and patch an existing one, where the rest keep their values.
void Header::set(HeaderItem& item, const HDITEMA& in) {
  if ((in.mask & HDI_TEXT) && in.pszText) item.text = in.pszText;
  // A negative width would move the following items to the left over this one, so it becomes zero.
  if (in.mask & HDI_WIDTH) item.width = std::max(in.cxy, 0);
  if (in.mask & HDI_FORMAT) item.fmt = in.fmt;
  if (in.mask & HDI_LPARAM) item.param = in.lParam;
}

LRESULT Header::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PaintScope ps(hwnd(), wp);
      paint(ps.dc());
      return 0;
    }
    // Claims the erase as done, because paint() fills the whole client area itself and a separate
    // erase would flicker.
    case WM_ERASEBKGND: return 1;
    case HDM_GETITEMCOUNT: return static_cast<LRESULT>(items_.size());
    case HDM_INSERTITEMA: {
      if (!lp) return -1;
      // An index past the end appends: with three items, 10 becomes 3. The reply is the position
      // really used.
      const std::size_t at = std::min<std::size_t>(wp, items_.size());
      HeaderItem item;
      set(item, *reinterpret_cast<const HDITEMA*>(lp));
      items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), item);
      InvalidateRect(hwnd(), nullptr, TRUE);
      return static_cast<LRESULT>(at);
    }
    case HDM_DELETEITEM:
      if (wp >= items_.size()) return FALSE;
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(wp));
      InvalidateRect(hwnd(), nullptr, TRUE);
      return TRUE;
    case HDM_SETITEMA:
      if (wp >= items_.size() || !lp) return FALSE;
      set(items_[wp], *reinterpret_cast<const HDITEMA*>(lp));
      InvalidateRect(hwnd(), nullptr, TRUE);
      return TRUE;
    case HDM_GETITEMA: {
      auto* out = reinterpret_cast<HDITEMA*>(lp);
      if (wp >= items_.size() || !out) return FALSE;
      const HeaderItem& item = items_[wp];
      if ((out->mask & HDI_TEXT) && out->pszText && out->cchTextMax > 0) {
        // cchTextMax counts the terminator, so a buffer of 5 receives at most 4 characters and a
        // zero byte.
        const std::size_t n = std::min<std::size_t>(item.text.size(), static_cast<std::size_t>(out->cchTextMax - 1));
        std::memcpy(out->pszText, item.text.data(), n);
        out->pszText[n] = '\0';
      }
      if (out->mask & HDI_WIDTH) out->cxy = item.width;
      if (out->mask & HDI_FORMAT) out->fmt = item.fmt;
      if (out->mask & HDI_LPARAM) out->lParam = item.param;
      if (out->mask & HDI_ORDER) out->iOrder = static_cast<int>(wp);
      return TRUE;
    }
    case HDM_GETITEMRECT:
      if (wp >= items_.size() || !lp) return FALSE;
      *reinterpret_cast<RECT*>(lp) = item_rect(wp);
      return TRUE;
    case HDM_ORDERTOINDEX: return static_cast<LRESULT>(wp);
    case WM_LBUTTONDOWN: {
      const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      pressed_ = -1;
      // PtInRect leaves out the right and bottom edges, so a point on a border belongs to the
      // right-hand item: with widths 50 and 80, x = 50 presses item 1. An item of zero width
      // cannot be hit.
      for (std::size_t i = 0; i < items_.size(); ++i) {
        const RECT r = item_rect(i);
        if (PtInRect(&r, p)) pressed_ = static_cast<int>(i);
      }
      if (pressed_ >= 0) {
        // With the capture held, the button release arrives here even when the mouse has left the
        // window.
        SetCapture(hwnd());
        InvalidateRect(hwnd(), nullptr, TRUE);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      if (pressed_ < 0) return 0;
      // The press is cleared before the repaint and the notification, so both see the header as
      // released.
      const int item = std::exchange(pressed_, -1);
      if (GetCapture() == hwnd()) ReleaseCapture();
      InvalidateRect(hwnd(), nullptr, TRUE);
      const RECT r = item_rect(static_cast<std::size_t>(item));
      // A click counts only when the button comes up over the item it went down on; dragging off
      // cancels it.
      if (PtInRect(&r, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)})) {
        NMHEADERA nm{};
        nm.iItem = item;
        notify(&nm.hdr, HDN_ITEMCLICKA);
      }
      return 0;
    }
    default: return default_proc(msg, wp, lp);
  }
}

void Header::paint(HDC dc) {
  const RECT all = client();
  // The font, colour and background mode set below are undone together by RestoreDC.
  const int saved = SaveDC(dc);
  select_font(dc);
  fill_solid(dc, all, GetSysColor(COLOR_BTNFACE));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  for (std::size_t i = 0; i < items_.size(); ++i) {
    RECT r = item_rect(i);
    if (static_cast<int>(i) == pressed_) fill_solid(dc, r, GetSysColor(COLOR_BTNSHADOW));
    // The separator: a shadow line at the right edge of every item.
    fill_solid(dc, RECT{r.right - 1, r.top + 2, r.right, r.bottom - 2}, GetSysColor(COLOR_BTNSHADOW));
    RECT t{r.left + 6, r.top, r.right - 6, r.bottom};
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
    // The low two bits of the format hold the alignment. Left needs no flag, since DT_LEFT is
    // zero.
    if ((items_[i].fmt & 3) == HDF_CENTER) format |= DT_CENTER;
    if ((items_[i].fmt & 3) == HDF_RIGHT) format |= DT_RIGHT;
    DrawTextA(dc, items_[i].text.c_str(), static_cast<int>(items_[i].text.size()), &t, format);
  }
  // Drawn last, so that the fill of a pressed item does not cover the bottom line.
  fill_solid(dc, RECT{all.left, all.bottom - 1, all.right, all.bottom}, GetSysColor(COLOR_BTNSHADOW));
  RestoreDC(dc, saved);
}

}  // namespace

void register_header_class() { register_control_class(WC_HEADERA, &control_proc<Header>); }

}  // namespace platform::ui
