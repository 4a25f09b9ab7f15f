/*
 * Drives a report-style list: columns under a header child window, with rows that can be selected,
 * focused and ticked. Input is turned into a row by hit_row(), and state changes go through
 * set_state(), which stores them, repaints and notifies the parent. Column edits are applied to
 * the list's own columns, to each row's cells and to the header, so one index fits all three.
 * Whatever alters fonts, images, columns or size must end in layout(), which drops the cached row
 * height, places the header and then corrects the scroll positions.
 */
#include "platform/ui/controls/list_view.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/ui/controls/list_view_control.h"

namespace platform::ui {


// The header is created even under LVS_NOCOLUMNHEADER, only hidden, so column changes can be
// mirrored in either case. It starts with no size; layout() gives it one.
void ListView::create() {
  back_ = GetSysColor(COLOR_WINDOW);
  text_back_ = back_;
  text_ = GetSysColor(COLOR_WINDOWTEXT);
  const DWORD hs = WS_CHILD | ((style() & LVS_NOCOLUMNHEADER) ? 0 : WS_VISIBLE);
  header_ = CreateWindowExA(0, WC_HEADERA, "", hs, 0, 0, 0, 0, hwnd(), nullptr, nullptr, nullptr);
  layout();
}

// Rows begin below this height. A hidden header counts as zero, which lets the rows start at the
// top of the client area.
int ListView::header_height() const {
  if (!header_ || !IsWindowVisible(header_)) return 0;
  RECT r{};
  GetClientRect(header_, &r);
  return r.bottom;
}

// Measured on first use after layout() has reset the cache. Text 16 pixels high gives rows of 20,
// and a small image list 32 pixels high raises that to 32. The result is at least 1, as callers
// divide by it.
int ListView::row_height() const {
  if (row_h_ > 0) return row_h_;
  HDC dc = GetDC(hwnd());
  HGDIOBJ old = select_font(dc);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(hwnd(), dc);
  int h = tm.tmHeight + 4;
  int cx = 0, cy = 0;
  if (small_ && ImageList_GetIconSize(small_, &cx, &cy)) h = std::max(h, cy);
  row_h_ = std::max(h, 1);
  return row_h_;
}

// Counts whole rows below the header: 250 pixels with a header of 24 and rows of 20 give 11. The
// minimum of one keeps paging moving in a tiny window.
int ListView::rows_per_page() const {
  const RECT c = client();
  return std::max(1, static_cast<int>((c.bottom - header_height()) / row_height()));
}

int ListView::total_width() const {
  int w = 0;
  for (const ListColumn& c : columns_) w += c.width;
  return w;
}

// Client coordinates after both scrolls. With a header of 24, rows of 20 and top_ 3, row 5 spans y
// 64 to 84. The rectangle is as wide as the columns together, not as the window.
RECT ListView::row_rect(int row) const {
  const int h = row_height();
  const LONG y = header_height() + (row - top_) * h;
  return RECT{-x_, y, -x_ + total_width(), y + h};
}

// Sums the widths before col, so col must be an existing column; it is not checked here.
RECT ListView::cell_rect(int row, int col) const {
  RECT r = row_rect(row);
  LONG x = r.left;
  for (int c = 0; c < col; ++c) x += columns_[static_cast<std::size_t>(c)].width;
  return RECT{x, r.top, x + columns_[static_cast<std::size_t>(col)].width, r.bottom};
}

// Returns the row under a point, or -1 over the header or below the last row. Both outputs are
// optional and are reset first, so they hold defined values on each way out.
int ListView::hit_row(POINT p, int* col, bool* on_check) const {
  if (col) *col = -1;
  if (on_check) *on_check = false;
  if (p.y < header_height()) return -1;
  // The header test above keeps the difference from going negative, where division would round
  // toward zero and yield the top row.
  const int row = top_ + (p.y - header_height()) / row_height();
  if (row < 0 || row >= static_cast<int>(rows_.size())) return -1;
  LONG x = -x_;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (p.x >= x && p.x < x + columns_[c].width && col) *col = static_cast<int>(c);
    x += columns_[c].width;
  }
  // After the loop x is the right edge of the last column. Without LVS_EX_FULLROWSELECT a point
  // beyond it misses the row, but only for callers that ask for the column; those passing null
  // still get the row.
  if (p.x >= x && !(ex_style_ & LVS_EX_FULLROWSELECT) && col && *col < 0) return -1;
  // The check box area is 16 pixels wide and starts 2 pixels into the row, so it scrolls sideways
  // with the columns.
  if (on_check && (ex_style_ & LVS_EX_CHECKBOXES)) *on_check = p.x >= -x_ + 2 && p.x < -x_ + 18;
  return row;
}

// The header has to be sized before update_scroll(), because the number of rows on a page depends
// on its height.
void ListView::layout() {
  row_h_ = 0;  // the font or the image list may have changed
  const RECT c = client();
  if (header_) {
    HDC dc = GetDC(hwnd());
    HGDIOBJ old = select_font(dc);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(hwnd(), dc);
    // The header is shifted left by x_ and widened by the same amount, so it still reaches the
    // right edge: a client width of 300 scrolled by 50 needs at least 350.
    MoveWindow(header_, -x_, 0, std::max<int>(c.right + x_, total_width() + 200), tm.tmHeight + 8, TRUE);
  }
  update_scroll();
}

// Brings both scroll positions into range and then hands them to the bars. Callers may store an
// out-of-range value in top_ or x_ and rely on this to correct it.
void ListView::update_scroll() {
  const RECT c = client();
  const int per_page = rows_per_page();
  const int count = static_cast<int>(rows_.size());
  // 50 rows at 10 per page allow a top row of at most 40; fewer rows than a page force 0.
  top_ = std::clamp(top_, 0, std::max(0, count - per_page));
  SCROLLINFO v{sizeof(v), SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, count - 1), static_cast<UINT>(per_page), top_, 0};
  SetScrollInfo(hwnd(), SB_VERT, &v, TRUE);
  // Columns 500 pixels wide in a client width of 300 can scroll by at most 200.
  x_ = std::clamp(x_, 0, std::max(0, total_width() - static_cast<int>(c.right)));
  SCROLLINFO h{sizeof(h), SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, total_width() - 1),
               static_cast<UINT>(std::max<LONG>(c.right, 0)), x_, 0};
  SetScrollInfo(hwnd(), SB_HORZ, &h, TRUE);
}

void ListView::scroll_rows(int top) {
  const int old = top_;
  top_ = top;
  update_scroll();
  // Compared after the clamp, so scrolling further at either end does not repaint.
  if (top_ != old) InvalidateRect(hwnd(), nullptr, TRUE);
}

void ListView::scroll_pixels(int x) {
  const int old = x_;
  x_ = x;
  update_scroll();
  if (x_ != old) {
    // The header is a window of its own and does not move with the painted rows, so it has to be
    // placed again.
    layout();
    InvalidateRect(hwnd(), nullptr, TRUE);
  }
}

// Changes only the bits in mask and returns whether anything changed. With just LVIS_FOCUSED set,
// a state and mask of LVIS_SELECTED give both bits. The row must exist. An unchanged state returns
// before the repaint and the notification.
bool ListView::set_state(int row, UINT state, UINT mask) {
  ListRow& r = rows_[static_cast<std::size_t>(row)];
  const UINT next = (r.state & ~mask) | (state & mask);
  if (next == r.state) return false;
  NMLISTVIEW nm{};
  nm.iItem = row;
  nm.uOldState = r.state;
  nm.uNewState = next;
  nm.uChanged = LVIF_STATE;
  nm.lParam = r.param;
  // Stored before notify(), so a handler that asks for the row's state sees the new one.
  r.state = next;
  // Only a row gaining the focus moves focus_; clearing the bit here leaves it as it is.
  if ((next & LVIS_FOCUSED) && !(nm.uOldState & LVIS_FOCUSED)) focus_ = row;
  // State changes a custom-draw handler makes while the rows are painted are
  // part of that painting: they neither repaint nor notify.
  if (painting_) return true;
  InvalidateRect(hwnd(), nullptr, TRUE);
  notify(&nm.hdr, LVN_ITEMCHANGED);
  return true;
}

// The other rows are cleared first, so the parent hears of deselections before the new selection.
// With -1 the whole selection goes but LVIS_FOCUSED is left out of the mask, so the keyboard keeps
// its starting row.
void ListView::select_only(int row) {
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i)
    if (i != row) set_state(i, 0, LVIS_SELECTED | (row >= 0 ? LVIS_FOCUSED : 0));
  if (row >= 0) {
    set_state(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    mark_ = row;
  }
}

// Scrolls just far enough. With 10 rows per page and top_ 0, row 12 makes the top 3, so it becomes
// the last whole row.
void ListView::ensure_visible(int row) {
  if (row < top_) scroll_rows(row);
  else if (row >= top_ + rows_per_page()) scroll_rows(row - rows_per_page() + 1);
}

// Copies column i to the header item with the same index. columns_ must already hold the new
// values, since they are read from there.
void ListView::mirror_column(std::size_t i, bool insert) {
  if (!header_) return;
  const ListColumn& c = columns_[i];
  HDITEMA hd{};
  hd.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
  // The header copies the text while the message is handled, so the pointer need not stay valid
  // afterwards, and inserting or setting does not write through it.
  hd.pszText = const_cast<char*>(c.text.c_str());
  hd.cxy = c.width;
  // The alignment is translated by name, as the two controls have their own sets of constants.
  hd.fmt = HDF_STRING | (c.fmt == LVCFMT_CENTER ? HDF_CENTER : c.fmt == LVCFMT_RIGHT ? HDF_RIGHT : HDF_LEFT);
  SendMessageA(header_, insert ? HDM_INSERTITEMA : HDM_SETITEMA, i, reinterpret_cast<LPARAM>(&hd));
}

LRESULT ListView::column_message(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case LVM_INSERTCOLUMNA: {
      const auto* in = reinterpret_cast<const LVCOLUMNA*>(lp);
      if (!in) return -1;
      const std::size_t at = std::min<std::size_t>(wp, columns_.size());
      ListColumn c;
      if ((in->mask & LVCF_TEXT) && in->pszText) c.text = in->pszText;
      if (in->mask & LVCF_WIDTH) c.width = std::max(in->cx, 0);
      if (in->mask & LVCF_FMT) c.fmt = in->fmt & 3;
      columns_.insert(columns_.begin() + static_cast<std::ptrdiff_t>(at), c);
      for (ListRow& r : rows_) {
        // A row may hold fewer texts or images than there are columns, so the position is limited
        // to each vector's own size: a row with one text takes an insert at 3 as its second.
        r.texts.insert(r.texts.begin() + static_cast<std::ptrdiff_t>(std::min(at, r.texts.size())), std::string());
        r.images.insert(r.images.begin() + static_cast<std::ptrdiff_t>(std::min(at, r.images.size())), -1);
      }
      // Has to follow the insertion into columns_, from which the new header item is filled.
      mirror_column(at, true);
      layout();
      InvalidateRect(hwnd(), nullptr, TRUE);
      return static_cast<LRESULT>(at);
    }
    case LVM_DELETECOLUMN:
      if (wp >= columns_.size()) return FALSE;
      columns_.erase(columns_.begin() + static_cast<std::ptrdiff_t>(wp));
      for (ListRow& r : rows_) {
        // A row too short to have a cell in this column has nothing to remove.
        if (wp < r.texts.size()) r.texts.erase(r.texts.begin() + static_cast<std::ptrdiff_t>(wp));
        if (wp < r.images.size()) r.images.erase(r.images.begin() + static_cast<std::ptrdiff_t>(wp));
      }
      if (header_) SendMessageA(header_, HDM_DELETEITEM, wp, 0);
      layout();
      InvalidateRect(hwnd(), nullptr, TRUE);
      return TRUE;
    case LVM_GETCOLUMNA:
    case LVM_SETCOLUMNA: {
      auto* io = reinterpret_cast<LVCOLUMNA*>(lp);
      if (wp >= columns_.size() || !io) return FALSE;
      ListColumn& c = columns_[wp];
      if (msg == LVM_SETCOLUMNA) {
        if ((io->mask & LVCF_TEXT) && io->pszText) c.text = io->pszText;
        if (io->mask & LVCF_WIDTH) c.width = std::max(io->cx, 0);
        if (io->mask & LVCF_FMT) c.fmt = io->fmt & 3;
        mirror_column(wp, false);
        layout();
        InvalidateRect(hwnd(), nullptr, TRUE);
        return TRUE;
      }
      // From here on the message is LVM_GETCOLUMNA; the set branch has returned. Text is cut to
      // the caller's buffer, with one place kept for the terminator.
      if ((io->mask & LVCF_TEXT) && io->pszText && io->cchTextMax > 0) {
        const std::size_t n = std::min<std::size_t>(c.text.size(), static_cast<std::size_t>(io->cchTextMax - 1));
        std::memcpy(io->pszText, c.text.data(), n);
        io->pszText[n] = '\0';
      }
      if (io->mask & LVCF_WIDTH) io->cx = c.width;
      if (io->mask & LVCF_FMT) io->fmt = c.fmt;
      if (io->mask & LVCF_SUBITEM) io->iSubItem = static_cast<int>(wp);
      return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: return wp < columns_.size() ? columns_[wp].width : 0;
    case LVM_SETCOLUMNWIDTH:
      if (wp >= columns_.size()) return FALSE;
      // The low word is read as signed, so 0xFFFF is -1 and ends as 0 rather than as a width of
      // 65535.
      columns_[wp].width = std::max(static_cast<int>(static_cast<short>(LOWORD(lp))), 0);
      mirror_column(wp, false);
      layout();
      InvalidateRect(hwnd(), nullptr, TRUE);
      return TRUE;
    default: return 0;
  }
}

// Sent whether or not a row was hit; off the rows, iItem is -1 and the receiver has to check for
// it.
void ListView::click_notify(UINT code, LPARAM lp) {
  NMITEMACTIVATE nm{};
  nm.ptAction = POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  nm.iItem = hit_row(nm.ptAction, &nm.iSubItem, nullptr);
  notify(&nm.hdr, code);
}

void ListView::key_down(UINT vk) {
  // The NMHDR comes first, so the receiver can get from the header pointer it is given to the key
  // that follows.
  struct {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
  } kd{};
  kd.wVKey = static_cast<WORD>(vk);
  notify(&kd.hdr, LVN_KEYDOWN);
  // Counted after the notification, since the parent's handler may have added or removed rows.
  const int count = static_cast<int>(rows_.size());
  if (count == 0) return;
  int next = focus_;
  switch (vk) {
    case VK_UP: next = std::max(0, focus_ - 1); break;
    case VK_DOWN: next = std::min(count - 1, focus_ + 1); break;
    case VK_HOME: next = 0; break;
    case VK_END: next = count - 1; break;
    case VK_PRIOR: next = std::max(0, focus_ - rows_per_page()); break;
    // With no focused row, counting starts from row 0 instead of -1: 10 rows per page lead to row
    // 10, or to the last row if there are fewer.
    case VK_NEXT: next = std::min(count - 1, std::max(focus_, 0) + rows_per_page()); break;
    case VK_SPACE:
      if ((ex_style_ & LVS_EX_CHECKBOXES) && focus_ >= 0) {
        // State image 2 is the ticked box and 1 the empty one. Whatever is not 2 becomes 2, so a
        // row without a state image is ticked by its first toggle.
        const UINT st = rows_[static_cast<std::size_t>(focus_)].state & LVIS_STATEIMAGEMASK;
        set_state(focus_, INDEXTOSTATEIMAGEMASK(st == INDEXTOSTATEIMAGEMASK(2) ? 1 : 2), LVIS_STATEIMAGEMASK);
      }
      return;
    default: return;
  }
  if (next < 0) next = 0;
  select_only(next);
  ensure_visible(next);
}

LRESULT ListView::handle(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg >= LVM_FIRST && msg < LVM_FIRST + 0x100) {
    switch (msg) {
      case LVM_INSERTCOLUMNA:
      case LVM_DELETECOLUMN:
      case LVM_GETCOLUMNA:
      case LVM_SETCOLUMNA:
      case LVM_GETCOLUMNWIDTH:
      case LVM_SETCOLUMNWIDTH: return column_message(msg, wp, lp);
      case LVM_GETHEADER: return reinterpret_cast<LRESULT>(header_);
      case LVM_SETBKCOLOR: back_ = static_cast<COLORREF>(lp); InvalidateRect(hwnd(), nullptr, TRUE); return TRUE;
      case LVM_SETTEXTCOLOR: text_ = static_cast<COLORREF>(lp); InvalidateRect(hwnd(), nullptr, TRUE); return TRUE;
      case LVM_SETTEXTBKCOLOR: text_back_ = static_cast<COLORREF>(lp); InvalidateRect(hwnd(), nullptr, TRUE); return TRUE;
      case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        // A zero wParam means that all style bits are replaced; otherwise only the bits in it
        // change. With mask 4 and value 0, just that bit is cleared.
        const DWORD old = ex_style_, mask = wp ? static_cast<DWORD>(wp) : 0xFFFFFFFFu;
        ex_style_ = (ex_style_ & ~mask) | (static_cast<DWORD>(lp) & mask);
        // Rows that have no state image yet get the empty box, while existing ticks stay. The
        // state is written directly, so switching the style on sends no LVN_ITEMCHANGED for each
        // row.
        if ((ex_style_ & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES))
          for (ListRow& r : rows_)
            if (!(r.state & LVIS_STATEIMAGEMASK)) r.state |= INDEXTOSTATEIMAGEMASK(1);
        InvalidateRect(hwnd(), nullptr, TRUE);
        return static_cast<LRESULT>(old);
      }
      case LVM_GETEXTENDEDLISTVIEWSTYLE: return static_cast<LRESULT>(ex_style_);
      case LVM_SETIMAGELIST: {
        // Every list type other than LVSIL_STATE lands in the small-image slot. The previous list
        // is returned, not destroyed, so it remains the caller's to release.
        HIMAGELIST& slot = wp == static_cast<WPARAM>(LVSIL_STATE) ? state_images_ : small_;
        HIMAGELIST old = std::exchange(slot, reinterpret_cast<HIMAGELIST>(lp));
        layout();
        InvalidateRect(hwnd(), nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
      }
      default: return item_message(msg, wp, lp);
    }
  }
  switch (msg) {
    case WM_CREATE: create(); return 0;
    case WM_SIZE: layout(); return 0;
    case WM_SETFONT:
      default_proc(msg, wp, lp);
      // The header gets the same font before layout(), which derives the header's height from the
      // list's font.
      if (header_) SendMessageA(header_, WM_SETFONT, wp, lp);
      layout();
      return 0;
    case WM_PAINT: {
      PaintScope ps(hwnd(), wp);
      paint(ps.dc());
      return 0;
    }
    case WM_ERASEBKGND: {
      RECT c = client();
      fill_solid(reinterpret_cast<HDC>(wp), c, back_);
      return 1;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      // A list that takes the focus from the keyboard with no row focused
      // focuses its first row, unselected: the keys then have a row to start
      // from, and the row shows where they act (Space ticks it). A click
      // focuses the row it hits instead.
      if (msg == WM_SETFOCUS && !clicked_ && focus_ < 0 && !rows_.empty()) set_state(0, LVIS_FOCUSED, LVIS_FOCUSED);
      NMHDR nm{};
      notify(&nm, msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
      InvalidateRect(hwnd(), nullptr, TRUE);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      // SetFocus sends WM_SETFOCUS before it returns, so the flag is set just around the call to
      // tell that handler the focus came from a click.
      clicked_ = true;
      SetFocus(hwnd());
      clicked_ = false;
      const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      bool on_check = false;
      const int row = hit_row(p, nullptr, &on_check);
      if (row >= 0 && on_check) {
        const UINT st = rows_[static_cast<std::size_t>(row)].state & LVIS_STATEIMAGEMASK;
        // The tick changes first and the row is selected afterwards, so the parent is told of them
        // in that order.
        set_state(row, INDEXTOSTATEIMAGEMASK(st == INDEXTOSTATEIMAGEMASK(2) ? 1 : 2), LVIS_STATEIMAGEMASK);
        select_only(row);
      } else if (row >= 0 && (wp & MK_CONTROL) && !(style() & LVS_SINGLESEL)) {
        // Ctrl toggles this row and leaves the other rows' selection alone. The row takes the
        // focus either way, even when it has just been deselected.
        set_state(row, (rows_[static_cast<std::size_t>(row)].state & LVIS_SELECTED) ? LVIS_FOCUSED : LVIS_SELECTED | LVIS_FOCUSED,
                  LVIS_SELECTED | LVIS_FOCUSED);
      } else {
        select_only(row);
      }
      pressed_ = row;
      SetCapture(hwnd());
      return 0;
    }
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd()) ReleaseCapture();
      pressed_ = -1;
      // The row is looked up at the point of release, which may differ from the row pressed.
      click_notify(NM_CLICK, lp);
      return 0;
    case WM_LBUTTONDBLCLK: {
      // The second press of a pair on a check box ticks it again, as the
      // first did: quick clicks each take.
      bool on_check = false;
      const int row = hit_row(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, nullptr, &on_check);
      if (row >= 0 && on_check) {
        const UINT st = rows_[static_cast<std::size_t>(row)].state & LVIS_STATEIMAGEMASK;
        set_state(row, INDEXTOSTATEIMAGEMASK(st == INDEXTOSTATEIMAGEMASK(2) ? 1 : 2), LVIS_STATEIMAGEMASK);
      }
      click_notify(NM_DBLCLK, lp);
      return 0;
    }
    case WM_RBUTTONDOWN: {
      const int row = hit_row(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, nullptr, nullptr);
      // A right press on a row that is already selected keeps a multiple selection intact; on any
      // other row it selects that row alone.
      if (row >= 0 && !(rows_[static_cast<std::size_t>(row)].state & LVIS_SELECTED)) select_only(row);
      return 0;
    }
    case WM_RBUTTONUP: click_notify(NM_RCLICK, lp); return 0;
    case WM_KEYDOWN: key_down(static_cast<UINT>(wp)); return 0;
    // A notch of 120 moves three rows; scroll_rows() keeps the result in range.
    case WM_MOUSEWHEEL: scroll_rows(top_ - 3 * GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA); return 0;
    case WM_VSCROLL: {
      int top = top_;
      switch (LOWORD(wp)) {
        case SB_LINEUP: --top; break;
        case SB_LINEDOWN: ++top; break;
        case SB_PAGEUP: top -= rows_per_page(); break;
        case SB_PAGEDOWN: top += rows_per_page(); break;
        case SB_TOP: top = 0; break;
        case SB_BOTTOM: top = static_cast<int>(rows_.size()); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: top = HIWORD(wp); break;
        default: return 0;
      }
      scroll_rows(top);
      return 0;
    }
    case WM_HSCROLL: {
      int x = x_;
      const int page = static_cast<int>(client().right);
      switch (LOWORD(wp)) {
        case SB_LINELEFT: x -= 15; break;
        case SB_LINERIGHT: x += 15; break;
        case SB_PAGELEFT: x -= page; break;
        case SB_PAGERIGHT: x += page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: x = HIWORD(wp); break;
        default: return 0;
      }
      scroll_pixels(x);
      return 0;
    }
    // A click on a caption becomes LVN_COLUMNCLICK for the list's own parent. iItem is -1 because
    // no row is involved, and the header's item index serves as the column number.
    // LVS_NOSORTHEADER suppresses it. The code is checked before the cast, since only then does
    // the data have the NMHEADERA layout.
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lp);
      if (hdr && hdr->hwndFrom == header_ && hdr->code == HDN_ITEMCLICKA && !(style() & LVS_NOSORTHEADER)) {
        NMLISTVIEW nm{};
        nm.iItem = -1;
        nm.iSubItem = reinterpret_cast<NMHEADERA*>(lp)->iItem;
        notify(&nm.hdr, LVN_COLUMNCLICK);
      }
      return 0;
    }
    default: return default_proc(msg, wp, lp);
  }
}

void register_list_view_class() { register_control_class(WC_LISTVIEWA, &control_proc<ListView>); }

}  // namespace platform::ui
