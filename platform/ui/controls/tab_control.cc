// The tab-control class ("SysTabControl32"): a row of tabs along the top;
// a click asks TCN_SELCHANGING (a non-zero answer keeps the selection) and
// tells TCN_SELCHANGE. TCM_SETCURSEL changes the selection silently.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ui/controls/control.h"

namespace platform::ui {

namespace {

struct Tab {
  std::string text;
  // The caller's own value, stored and returned unchanged.
  LPARAM param = 0;
};

class TabControl : public Control {
 public:
  using Control::Control;
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  int tab_height() const;
  RECT tab_rect(std::size_t i) const;
  int hit(POINT p) const;
  void paint(HDC dc);

  std::vector<Tab> tabs_;
  // Index of the selected tab, or -1 when there are no tabs.
  int current_ = -1;
};

// Measures the control's font on each call, so a changed font needs no cached value updated. A
// font 13 pixels high gives tabs of 21.
int TabControl::tab_height() const {
  HDC dc = GetDC(hwnd());
  HGDIOBJ old = select_font(dc);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  // The previous font goes back into the DC before it is released.
  SelectObject(dc, old);
  ReleaseDC(hwnd(), dc);
  return tm.tmHeight + 8;
}

// Adds up the tabs from the left, since each one starts where the one before it ends. Text widths
// of 30 and 40 give 2 to 48 and 48 to 104, with 16 pixels of padding each. An index past the end
// yields the last tab's rectangle, and a control without tabs an empty one.
RECT TabControl::tab_rect(std::size_t i) const {
  HDC dc = GetDC(hwnd());
  HGDIOBJ old = select_font(dc);
  LONG x = 2;
  RECT r{};
  for (std::size_t k = 0; k <= i && k < tabs_.size(); ++k) {
    SIZE sz{};
    GetTextExtentPoint32A(dc, tabs_[k].text.c_str(), static_cast<int>(tabs_[k].text.size()), &sz);
    r = RECT{x, 2, x + sz.cx + 16, 2 + tab_height()};
    x = r.right;
  }
  SelectObject(dc, old);
  ReleaseDC(hwnd(), dc);
  return r;
}

int TabControl::hit(POINT p) const {
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    const RECT r = tab_rect(i);
    // PtInRect leaves out the right and bottom edges, so a point on the shared border of two tabs
    // belongs to the right one.
    if (PtInRect(&r, p)) return static_cast<int>(i);
  }
  return -1;
}

LRESULT TabControl::handle(UINT msg, WPARAM wp, LPARAM lp) {
  auto* item = reinterpret_cast<TCITEMA*>(lp);
  switch (msg) {
    case TCM_GETITEMCOUNT: return static_cast<LRESULT>(tabs_.size());
    case TCM_INSERTITEMA: {
      if (!item) return -1;
      // An index past the end appends; the answer is the index really used.
      const std::size_t at = std::min<std::size_t>(wp, tabs_.size());
      Tab t;
      if ((item->mask & TCIF_TEXT) && item->pszText) t.text = item->pszText;
      if (item->mask & TCIF_PARAM) t.param = item->lParam;
      tabs_.insert(tabs_.begin() + static_cast<std::ptrdiff_t>(at), t);
      // The first tab inserted becomes the selected one. Later inserts at or before the selected
      // tab move current_ along with it: with tab 1 selected, an insert at 0 makes it 2. No
      // notification is sent for either.
      if (current_ < 0) current_ = 0;
      else if (static_cast<int>(at) <= current_ && tabs_.size() > 1) ++current_;
      InvalidateRect(hwnd(), nullptr, TRUE);
      return static_cast<LRESULT>(at);
    }
    case TCM_SETITEMA:
    case TCM_GETITEMA: {
      if (!item || wp >= tabs_.size()) return FALSE;
      Tab& t = tabs_[wp];
      if (msg == TCM_SETITEMA) {
        if ((item->mask & TCIF_TEXT) && item->pszText) t.text = item->pszText;
        if (item->mask & TCIF_PARAM) t.param = item->lParam;
        InvalidateRect(hwnd(), nullptr, TRUE);
        return TRUE;
      }
      if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
        // One character is kept for the terminator: "Settings" read into a buffer of 5 comes back
        // as "Sett".
        const std::size_t n = std::min<std::size_t>(t.text.size(), static_cast<std::size_t>(item->cchTextMax - 1));
        std::memcpy(item->pszText, t.text.data(), n);
        item->pszText[n] = '\0';
      }
      if (item->mask & TCIF_PARAM) item->lParam = t.param;
      return TRUE;
    }
    case TCM_DELETEITEM:
      if (wp >= tabs_.size()) return FALSE;
      tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(wp));
      if (current_ >= static_cast<int>(tabs_.size())) current_ = static_cast<int>(tabs_.size()) - 1;
      InvalidateRect(hwnd(), nullptr, TRUE);
      return TRUE;
    case TCM_DELETEALLITEMS:
      tabs_.clear();
      current_ = -1;
      InvalidateRect(hwnd(), nullptr, TRUE);
      return TRUE;
    case TCM_GETITEMRECT:
      if (wp >= tabs_.size() || !lp) return FALSE;
      *reinterpret_cast<RECT*>(lp) = tab_rect(wp);
      return TRUE;
    case TCM_GETCURSEL: return current_;
    case TCM_SETCURSEL: {
      const int old = current_;
      // A bad index leaves the selection alone. Otherwise the answer is the index selected before.
      if (static_cast<int>(wp) < 0 || wp >= tabs_.size()) return -1;
      current_ = static_cast<int>(wp);
      InvalidateRect(hwnd(), nullptr, TRUE);
      return old;
    }
    case TCM_HITTEST: {
      auto* info = reinterpret_cast<TCHITTESTINFO*>(lp);
      return info ? hit(info->pt) : -1;
    }
    case TCM_ADJUSTRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r) return 0;
      // The same height that paint() uses for the top of the page, so the area computed here lies
      // below the tabs; change both together.
      const int h = tab_height() + 2;
      // Non-zero wParam turns a page area into the control rectangle around it, zero does the
      // reverse. With a 13 pixel font h is 23, so a control of 0, 0, 200, 100 has the page area 2,
      // 23, 198, 98.
      if (wp) {
        r->top -= h, r->left -= 2, r->right += 2, r->bottom += 2;
      } else {
        r->top += h, r->left += 2, r->right -= 2, r->bottom -= 2;
      }
      return 0;
    }
    case WM_PAINT: {
      PaintScope ps(hwnd(), wp);
      paint(ps.dc());
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN: {
      const int at = hit(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      // A click beside the tabs or on the selected one sends no notification.
      if (at < 0 || at == current_) return 0;
      NMHDR nm{};
      // Asked before anything changes, so TCM_GETCURSEL still answers the old tab here and a
      // refusal has nothing to undo.
      if (notify(&nm, TCN_SELCHANGING)) return 0;
      // Set before TCN_SELCHANGE, because the parent usually reads the new tab with TCM_GETCURSEL
      // in that handler.
      current_ = at;
      InvalidateRect(hwnd(), nullptr, TRUE);
      notify(&nm, TCN_SELCHANGE);
      return 0;
    }
    default: return default_proc(msg, wp, lp);
  }
}

void TabControl::paint(HDC dc) {
  const RECT c = client();
  const int saved = SaveDC(dc);
  select_font(dc);
  fill_solid(dc, c, GetSysColor(COLOR_BTNFACE));
  const int h = tab_height() + 2;
  RECT page{c.left, h, c.right, c.bottom};
  // The page edge is drawn before the tabs so that the selected tab can paint over part of it.
  draw_edge_3d(dc, page, false);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    RECT r = tab_rect(i);
    // The selected tab grows by 2 pixels at the left, right and top. The extra pixel at the bottom
    // covers the first row of the page edge, which begins just where the tabs end, so tab and page
    // look joined.
    if (static_cast<int>(i) == current_) {
      InflateRect(&r, 2, 0);
      r.top -= 2;
      r.bottom += 1;
      fill_solid(dc, r, GetSysColor(COLOR_BTNFACE));
    }
    fill_solid(dc, RECT{r.left, r.top, r.right, r.top + 1}, GetSysColor(COLOR_BTNHIGHLIGHT));
    fill_solid(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, GetSysColor(COLOR_BTNHIGHLIGHT));
    fill_solid(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, GetSysColor(COLOR_BTNSHADOW));
    DrawTextA(dc, tabs_[i].text.c_str(), static_cast<int>(tabs_[i].text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  // Also takes the control's font out of the DC again, which is why the result of select_font()
  // isn't kept.
  RestoreDC(dc, saved);
}

}  // namespace

void register_tab_control_class() { register_control_class(WC_TABCONTROLA, &control_proc<TabControl>); }

}  // namespace platform::ui
