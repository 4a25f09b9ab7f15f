// The list-box class ("ListBox"): strings or owner-data entries, one
// selection, owner drawing through WM_MEASUREITEM / WM_DRAWITEM, and
// LBN_SELCHANGE / LBN_DBLCLK with LBS_NOTIFY.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#include "platform/ui/controls/control.h"

namespace platform::ui {

namespace {

// Text and item data are separate: LB_SETITEMDATA can attach a value to an entry that also has a
// string.
struct Entry {
  std::string text;
  ULONG_PTR data = 0;
};

// Keeps the entries, one selected index and the index of the top row. Changes to the entries or
// the top row end in scroll_to(), which brings the top row back into range and updates the scroll
// bar. Row geometry comes from one height shared by all rows, measured on first use.
class ListBox : public Control {
 public:
  using Control::Control;
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  bool owner_draw() const { return (style() & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
  // An owner-drawn list without LBS_HASSTRINGS stores the caller's value instead of text, which
  // changes what LB_ADDSTRING and LB_GETTEXT carry.
  bool has_strings() const { return !owner_draw() || (style() & LBS_HASSTRINGS); }
  int item_height();
  // Counts whole rows only: 100 pixels at height 16 give 6. The minimum of one keeps page
  // scrolling moving in a very low window.
  int visible() { return std::max(1, static_cast<int>(client().bottom) / item_height()); }
  // Relative to the top row: with top_ 3 and height 16, entry 5 spans y 32 to 48. Entries above
  // the top row get negative coordinates.
  RECT item_rect(int i) { return RECT{0, (i - top_) * item_height(), client().right, (i - top_ + 1) * item_height()}; }
  LRESULT insert(int at, LPARAM lp);
  void select(int i, bool notify_parent);
  void scroll_to(int top);
  void paint(HDC dc);

  std::vector<Entry> entries_;
  // Selected entry, or -1 for none. insert() and LB_DELETESTRING shift it so that it stays with
  // the same entry.
  int current_ = -1;
  int top_ = 0;
  int height_ = 0;  // 0 until measured
  // Made with a bar of its own: it shows while the entries are more than a
  // page (the style bit comes and goes with it).
  const bool vscroll_ = (style() & WS_VSCROLL) != 0;
};

// Measures once and caches the result, which is at least 1 because other methods divide by it. An
// owner-drawn list asks its parent, offering 16 as the height that stands if the parent does not
// answer.
int ListBox::item_height() {
  if (height_ > 0) return height_;
  if (owner_draw()) {
    MEASUREITEMSTRUCT mis{ODT_LISTBOX, static_cast<UINT>(id()), 0, 0, 16, 0};
    SendMessageA(parent(), WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    height_ = static_cast<int>(std::max<UINT>(mis.itemHeight, 1));
  } else {
    HDC dc = GetDC(hwnd());
    HGDIOBJ old = select_font(dc);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(hwnd(), dc);
    height_ = std::max<int>(tm.tmHeight + 2, 1);
  }
  return height_;
}

// Any position outside the list, such as -1, appends.
LRESULT ListBox::insert(int at, LPARAM lp) {
  Entry e;
  if (has_strings()) {
    e.text = lp ? reinterpret_cast<const char*>(lp) : "";
  } else {
    e.data = static_cast<ULONG_PTR>(lp);  // owner data without strings: lParam is the item data
  }
  if (at < 0 || at > static_cast<int>(entries_.size())) at = static_cast<int>(entries_.size());
  entries_.insert(entries_.begin() + at, e);
  // An entry inserted at or before the selected one pushes it down: with entry 2 selected, an
  // insert at 1 or 2 makes it 3. With no selection, -1 stays below every position and is left
  // alone.
  if (current_ >= at) ++current_;
  // The top row is unchanged, but the call gives the scroll bar its new range.
  scroll_to(top_);
  InvalidateRect(hwnd(), nullptr, TRUE);
  return at;
}

// An index past the end clears the selection. Choosing the current entry again returns early, so
// the parent hears of real changes only. Mouse and keyboard pass true for notify_parent;
// LB_SETCURSEL passes false, as the program already knows what it set.
void ListBox::select(int i, bool notify_parent) {
  if (i >= static_cast<int>(entries_.size())) i = -1;
  if (i == current_) return;
  current_ = i;
  if (i >= 0) {
    // Scrolls no further than needed. With 6 visible rows and top_ 0, selecting entry 10 makes the
    // top 5, which puts it on the last whole row.
    if (i < top_) scroll_to(i);
    else if (i >= top_ + visible()) scroll_to(i - visible() + 1);
  }
  InvalidateRect(hwnd(), nullptr, TRUE);
  if (notify_parent && (style() & LBS_NOTIFY)) command(LBN_SELCHANGE);
}

void ListBox::scroll_to(int top) {
  // The last page stays full: 20 entries with 6 visible allow a top of at most 14. A list shorter
  // than a page stays at 0.
  top_ = std::clamp(top, 0, std::max(0, static_cast<int>(entries_.size()) - visible()));
  if (vscroll_) {
    // The range ends at the last index and the page is the visible count, so the bar's furthest
    // position is 19 - 6 + 1 = 14 for 20 entries, matching the limit above.
    SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, static_cast<int>(entries_.size()) - 1),
                  static_cast<UINT>(visible()), top_, 0};
    SetScrollInfo(hwnd(), SB_VERT, &si, TRUE);
  }
  InvalidateRect(hwnd(), nullptr, TRUE);
}

LRESULT ListBox::handle(UINT msg, WPARAM wp, LPARAM lp) {
  // Worked out for every message, but index and valid mean something only where wParam carries an
  // entry index.
  const int count = static_cast<int>(entries_.size());
  const int index = static_cast<int>(wp);
  const bool valid = index >= 0 && index < count;
  switch (msg) {
    case LB_ADDSTRING: {
      int at = count;
      if ((style() & LBS_SORT) && has_strings() && lp) {
        const std::string s = reinterpret_cast<const char*>(lp);
        // The search needs the entries to be in order already, ignoring case. upper_bound puts a
        // new string after its equals, so adding "BOB" to "apple", "Bob", "cat" places it at 2.
        at = static_cast<int>(std::upper_bound(entries_.begin(), entries_.end(), s,
                                               [](const std::string& a, const Entry& b) { return strcasecmp(a.c_str(), b.text.c_str()) < 0; }) -
                              entries_.begin());
      }
      return insert(at, lp);
    }
    case LB_INSERTSTRING: return insert(index, lp);
    case LB_DELETESTRING:
      if (!valid) return LB_ERR;
      entries_.erase(entries_.begin() + index);
      // Deleting the selected entry leaves no selection; deleting one above it moves the index up
      // by one. Neither notifies the parent.
      if (current_ == index) current_ = -1;
      else if (current_ > index) --current_;
      scroll_to(top_);
      return static_cast<LRESULT>(entries_.size());
    case LB_RESETCONTENT:
      entries_.clear();
      current_ = -1;
      scroll_to(0);
      return 0;
    case LB_SETCURSEL:
      // An invalid index, -1 included, clears the selection and also answers LB_ERR, so that reply
      // does not mean nothing happened.
      select(valid ? index : -1, false);
      return valid ? index : LB_ERR;
    case LB_GETCURSEL: return current_;
    case LB_GETCOUNT: return count;
    case LB_GETTEXT:
      if (!valid || !lp) return LB_ERR;
      if (!has_strings()) {
        // Without strings the "text" is the stored value itself, copied as raw bytes;
        // LB_GETTEXTLEN reports the same size.
        std::memcpy(reinterpret_cast<void*>(lp), &entries_[wp].data, sizeof(ULONG_PTR));
        return sizeof(ULONG_PTR);
      }
      // The terminator is copied too, and the message carries no buffer size: the caller must
      // provide LB_GETTEXTLEN plus one bytes.
      std::memcpy(reinterpret_cast<char*>(lp), entries_[wp].text.c_str(), entries_[wp].text.size() + 1);
      return static_cast<LRESULT>(entries_[wp].text.size());
    case LB_GETTEXTLEN: return valid ? static_cast<LRESULT>(has_strings() ? entries_[wp].text.size() : sizeof(ULONG_PTR)) : LB_ERR;
    case LB_GETITEMDATA: return valid ? static_cast<LRESULT>(entries_[wp].data) : LB_ERR;
    case LB_SETITEMDATA:
      if (!valid) return LB_ERR;
      entries_[wp].data = static_cast<ULONG_PTR>(lp);
      return TRUE;
    case LB_GETTOPINDEX: return top_;
    case LB_SETTOPINDEX: scroll_to(index); return 0;
    case LB_GETITEMRECT:
      if (!valid || !lp) return LB_ERR;
      *reinterpret_cast<RECT*>(lp) = item_rect(index);
      return TRUE;
    // A height set here counts as measured, so item_height() no longer asks the parent.
    case LB_SETITEMHEIGHT: height_ = std::max(1, static_cast<int>(LOWORD(lp))); InvalidateRect(hwnd(), nullptr, TRUE); return 0;
    case LB_GETITEMHEIGHT: return item_height();
    case WM_PAINT: {
      PaintScope ps(hwnd(), wp);
      paint(ps.dc());
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
      // Must come before scroll_to(), which may measure the rows again using the font this message
      // sets.
      default_proc(msg, wp, lp);
      if (!owner_draw()) height_ = 0;  // measured again with the new font
      scroll_to(top_);
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: InvalidateRect(hwnd(), nullptr, TRUE); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(hwnd());
      // With top_ 3 and height 16, a click at y 40 falls on entry 3 + 2 = 5.
      const int at = top_ + GET_Y_LPARAM(lp) / item_height();
      // A click below the last entry takes the focus but leaves the selection as it was.
      if (at >= count) return 0;
      select(at, true);
      // Sent after select(), so a double click that also changes the selection reports
      // LBN_SELCHANGE first.
      if (msg == WM_LBUTTONDBLCLK && (style() & LBS_NOTIFY)) command(LBN_DBLCLK);
      return 0;
    }
    case WM_KEYDOWN: {
      int next = current_;
      switch (wp) {
        case VK_UP: next = std::max(0, current_ - 1); break;
        case VK_DOWN: next = std::min(count - 1, current_ + 1); break;
        case VK_HOME: next = 0; break;
        case VK_END: next = count - 1; break;
        default: return 0;
      }
      // In an empty list Down and End work out -1 and Up and Home 0, none of them an entry. With
      // entries but no selection, Up and Down both start at entry 0.
      if (count > 0) select(next, true);
      return 0;
    }
    case WM_VSCROLL: {
      int top = top_;
      switch (LOWORD(wp)) {
        case SB_LINEUP: --top; break;
        case SB_LINEDOWN: ++top; break;
        case SB_PAGEUP: top -= visible(); break;
        case SB_PAGEDOWN: top += visible(); break;
        case SB_TOP: top = 0; break;
        // One past the last entry is enough here, as scroll_to() cuts it back to the last full
        // page.
        case SB_BOTTOM: top = static_cast<int>(entries_.size()); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: top = HIWORD(wp); break;
        default: return 0;
      }
      scroll_to(top);
      return 0;
    }
    // One notch of 120 moves three rows, upward when positive. Multiplying before dividing keeps
    // finer steps: a delta of 40 still moves one row.
    case WM_MOUSEWHEEL: scroll_to(top_ - 3 * GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA); return 0;
    default: return default_proc(msg, wp, lp);
  }
}

void ListBox::paint(HDC dc) {
  const RECT c = client();
  const int saved = SaveDC(dc);
  select_font(dc);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  HBRUSH brush = ctl_color(dc, WM_CTLCOLORLISTBOX);
  if (brush) {
    FillRect(dc, &c, brush);
  } else {
    fill_solid(dc, c, GetSysColor(COLOR_WINDOW));
  }
  // One row more than the whole ones, so that a row cut off by the bottom edge is drawn as well.
  const int last = std::min(static_cast<int>(entries_.size()), top_ + visible() + 1);
  for (int i = top_; i < last; ++i) {
    const RECT r = item_rect(i);
    const bool selected = i == current_;
    if (owner_draw()) {
      // The parent draws the row completely, highlight and focus included, from the state flags
      // and the item data; the default drawing below is skipped.
      DRAWITEMSTRUCT dis{ODT_LISTBOX, static_cast<UINT>(id()), static_cast<UINT>(i), ODA_DRAWENTIRE,
                         (selected ? ODS_SELECTED : 0u) | (selected && focused() ? ODS_FOCUS : 0u), hwnd(), dc, r,
                         entries_[static_cast<std::size_t>(i)].data};
      SendMessageA(parent(), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
      continue;
    }
    if (selected) fill_solid(dc, r, GetSysColor(COLOR_HIGHLIGHT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT));
    RECT t = r;
    t.left += 2;
    const std::string& s = entries_[static_cast<std::size_t>(i)].text;
    DrawTextA(dc, s.c_str(), static_cast<int>(s.size()), &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (selected && focused()) draw_focus_rect(dc, r);
  }
  RestoreDC(dc, saved);
}

}  // namespace

void register_list_box_class() { register_control_class(WC_LISTBOXA, &control_proc<ListBox>); }

}  // namespace platform::ui
