// The list view's item messages: insert, delete, texts, state, search,
// rectangles, hit test and scroll requests.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/ui/controls/list_view_control.h"

namespace platform::ui {

// Handlers that take a row in wp cast it to int first, so -1 turns negative and fails the range
// test or, where supported, means every row. count is read once on entry, so after an insert or
// erase it still holds the old number of rows.
LRESULT ListView::item_message(UINT msg, WPARAM wp, LPARAM lp) {
  const int count = static_cast<int>(rows_.size());
  auto* item = reinterpret_cast<LVITEMA*>(lp);
  switch (msg) {
    case LVM_GETITEMCOUNT: return count;
    case LVM_INSERTITEMA: {
      if (!item) return -1;
      // An index outside the list is pulled to its nearest end: with 3 rows, 10 appends at 3 and
      // -5 inserts at 0. The caller gets the position really used as the return value.
      const int at = std::clamp(item->iItem, 0, count);
      ListRow r;
      // A row has at least one slot even before any column exists, which keeps texts[0] and
      // images[0] valid. Both vectors get the same length, because later handlers check only
      // texts.size() before they index either one.
      r.texts.assign(std::max<std::size_t>(columns_.size(), 1), std::string());
      r.images.assign(r.texts.size(), -1);
      if ((item->mask & LVIF_TEXT) && item->pszText) r.texts[0] = item->pszText;
      if (item->mask & LVIF_IMAGE) r.images[0] = item->iImage;
      if (item->mask & LVIF_PARAM) r.param = item->lParam;
      if (item->mask & LVIF_STATE) r.state = item->state & item->stateMask;
      // With check boxes on, a row that brings no state image starts with image 1, the empty box.
      // paint_row draws the mark for image 2.
      if ((ex_style_ & LVS_EX_CHECKBOXES) && !(r.state & LVIS_STATEIMAGEMASK)) r.state |= INDEXTOSTATEIMAGEMASK(1);
      rows_.insert(rows_.begin() + at, r);
      // focus_ is an index, so it moves with its row: inserting at 2 while row 2 has the focus
      // makes it 3. A value of -1 stays, since at is never negative.
      if (focus_ >= at) ++focus_;
      update_scroll();
      InvalidateRect(hwnd(), nullptr, TRUE);
      NMLISTVIEW nm{};
      nm.iItem = at;
      notify(&nm.hdr, LVN_INSERTITEM);
      return at;
    }
    case LVM_DELETEITEM: {
      if (static_cast<int>(wp) < 0 || static_cast<int>(wp) >= count) return FALSE;
      NMLISTVIEW nm{};
      nm.iItem = static_cast<int>(wp);
      nm.lParam = rows_[wp].param;
      // The parent is told before the erase, so its handler can still query the row under this
      // index.
      notify(&nm.hdr, LVN_DELETEITEM);
      rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(wp));
      // The focus goes away with its own row and follows a row that shifts up: with focus_ at 5,
      // deleting row 2 leaves 4.
      if (focus_ == static_cast<int>(wp)) focus_ = -1;
      else if (focus_ > static_cast<int>(wp)) --focus_;
      update_scroll();
      InvalidateRect(hwnd(), nullptr, TRUE);
      return TRUE;
    }
    case LVM_DELETEALLITEMS: {
      NMLISTVIEW nm{};
      // An index of -1 stands for the whole list; no LVN_DELETEITEM is sent here for the single
      // rows.
      nm.iItem = -1;
      notify(&nm.hdr, LVN_DELETEALLITEMS);
      rows_.clear();
      focus_ = mark_ = -1;
      top_ = 0;
      update_scroll();
      InvalidateRect(hwnd(), nullptr, TRUE);
      return TRUE;
    }
    case LVM_SETITEMA:
    case LVM_GETITEMA: {
      if (!item || item->iItem < 0 || item->iItem >= count) return FALSE;
      ListRow& r = rows_[static_cast<std::size_t>(item->iItem)];
      // A negative subitem counts as column 0, and one beyond the row's slots makes the call fail.
      const auto sub = static_cast<std::size_t>(std::max(item->iSubItem, 0));
      if (sub >= r.texts.size()) return FALSE;
      if (msg == LVM_SETITEMA) {
        if ((item->mask & LVIF_TEXT) && item->pszText) r.texts[sub] = item->pszText;
        if (item->mask & LVIF_IMAGE) r.images[sub] = item->iImage;
        // The param and the state belong to the whole row, so they are taken only through column
        // 0, while text and image are kept per column.
        if ((item->mask & LVIF_PARAM) && sub == 0) r.param = item->lParam;
        if ((item->mask & LVIF_STATE) && sub == 0) set_state(item->iItem, item->state, item->stateMask);
        InvalidateRect(hwnd(), nullptr, TRUE);
        return TRUE;
      }
      if ((item->mask & LVIF_TEXT) && item->pszText && item->cchTextMax > 0) {
        // One byte is kept for the terminator: a buffer of 4 receives "Hel" from "Hello".
        const std::size_t n = std::min<std::size_t>(r.texts[sub].size(), static_cast<std::size_t>(item->cchTextMax - 1));
        std::memcpy(item->pszText, r.texts[sub].data(), n);
        item->pszText[n] = '\0';
      }
      if (item->mask & LVIF_IMAGE) item->iImage = r.images[sub];
      if (item->mask & LVIF_PARAM) item->lParam = r.param;
      if (item->mask & LVIF_STATE) item->state = r.state & item->stateMask;
      return TRUE;
    }
    case LVM_SETITEMTEXTA: {
      if (!item || static_cast<int>(wp) < 0 || static_cast<int>(wp) >= count) return FALSE;
      ListRow& r = rows_[wp];
      const auto sub = static_cast<std::size_t>(std::max(item->iSubItem, 0));
      if (sub >= r.texts.size()) return FALSE;
      // A null text clears the cell here, whereas LVM_SETITEMA leaves the old text in place.
      r.texts[sub] = item->pszText ? item->pszText : "";
      InvalidateRect(hwnd(), nullptr, TRUE);
      return TRUE;
    }
    case LVM_GETITEMTEXTA: {
      if (!item || static_cast<int>(wp) < 0 || static_cast<int>(wp) >= count || !item->pszText || item->cchTextMax <= 0)
        return 0;
      const ListRow& r = rows_[wp];
      const auto sub = static_cast<std::size_t>(std::max(item->iSubItem, 0));
      // A column without a slot reads as empty text. Either branch yields a temporary string,
      // which the const reference keeps alive until the end of the block.
      const std::string& t = sub < r.texts.size() ? r.texts[sub] : std::string();
      const std::size_t n = std::min<std::size_t>(t.size(), static_cast<std::size_t>(item->cchTextMax - 1));
      std::memcpy(item->pszText, t.data(), n);
      item->pszText[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case LVM_SETITEMSTATE: {
      if (!item) return FALSE;
      // Index -1 applies the change to every row and returns before the single-focus rule below.
      if (static_cast<int>(wp) == -1) {
        for (int i = 0; i < count; ++i) set_state(i, item->state, item->stateMask);
        return TRUE;
      }
      if (static_cast<int>(wp) < 0 || static_cast<int>(wp) >= count) return FALSE;
      set_state(static_cast<int>(wp), item->state, item->stateMask);
      // Only one row should hold the focus bit, so giving it to this row takes it from the others.
      // The bit must be set in both state and mask; clearing it does not touch other rows.
      if ((item->state & item->stateMask & LVIS_FOCUSED)) {
        for (int i = 0; i < count; ++i)
          if (i != static_cast<int>(wp)) set_state(i, 0, LVIS_FOCUSED);
      }
      return TRUE;
    }
    case LVM_GETITEMSTATE:
      if (static_cast<int>(wp) < 0 || static_cast<int>(wp) >= count) return 0;
      return static_cast<LRESULT>(rows_[wp].state & static_cast<UINT>(lp));
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(rows_.begin(), rows_.end(), [](const ListRow& r) { return (r.state & LVIS_SELECTED) != 0; });
    case LVM_GETNEXTITEM: {
      const UINT flags = static_cast<UINT>(LOWORD(lp));
      // The search begins after wp, so -1 starts at row 0. If both flags are given a row must have
      // both, and with neither the next row matches.
      for (int i = static_cast<int>(wp) + 1; i < count; ++i) {
        const UINT want = flags & (LVNI_SELECTED | LVNI_FOCUSED);
        if ((rows_[static_cast<std::size_t>(i)].state & want) == want) return i;
      }
      return -1;
    }
    case LVM_GETITEMRECT:
    case LVM_GETSUBITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r || static_cast<int>(wp) < 0 || static_cast<int>(wp) >= count) return FALSE;
      // The caller's rectangle is also the input: left holds the LVIR code and, for a subitem
      // request, top holds the column. Both must be read before the result overwrites them.
      const int code = msg == LVM_GETITEMRECT ? r->left : r->left;
      const int sub = msg == LVM_GETSUBITEMRECT ? r->top : 0;
      if (msg == LVM_GETSUBITEMRECT && sub > 0) {
        if (sub >= static_cast<int>(columns_.size())) return FALSE;
        *r = cell_rect(static_cast<int>(wp), sub);
        return TRUE;
      }
      RECT b = row_rect(static_cast<int>(wp));
      if (code == LVIR_LABEL && !columns_.empty()) {
        b = cell_rect(static_cast<int>(wp), 0);
        if (small_) {
          int cx = 0, cy = 0;
          ImageList_GetIconSize(small_, &cx, &cy);
          // The label begins where the icon ends: with 16-pixel icons and a cell starting at 0,
          // left becomes 16.
          b.left += cx;
        }
      } else if (code == LVIR_ICON) {
        // Without an image list the width stays 0, so the icon rectangle is empty rather than an
        // error.
        int cx = 0, cy = 0;
        if (small_) ImageList_GetIconSize(small_, &cx, &cy);
        b.right = b.left + cx;
      }
      *r = b;
      return TRUE;
    }
    case LVM_HITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(lp);
      if (!info) return -1;
      bool check = false;
      info->iItem = hit_row(info->pt, &info->iSubItem, &check);
      info->flags = info->iItem < 0 ? LVHT_NOWHERE : (check ? LVHT_ONITEMSTATEICON : LVHT_ONITEMLABEL);
      return info->iItem;
    }
    case LVM_ENSUREVISIBLE:
      if (static_cast<int>(wp) >= 0 && static_cast<int>(wp) < count) ensure_visible(static_cast<int>(wp));
      return TRUE;
    case LVM_SCROLL: {
      // dy is in pixels; the view moves by whole rows, rounded toward the move.
      const int dy = static_cast<int>(lp), h = row_height();
      // With rows of 20 pixels, 25 gives (25 + 19) / 20 = 2 rows and -5 gives -1, so even a small
      // request moves the view. A dy of 0 gives 0 and is skipped below.
      const int rows = dy >= 0 ? (dy + h - 1) / h : -((-dy + h - 1) / h);
      if (wp) scroll_pixels(x_ + static_cast<int>(static_cast<LONG_PTR>(wp)));
      if (rows) scroll_rows(top_ + rows);
      return TRUE;
    }
    case LVM_GETTOPINDEX: return top_;
    case LVM_GETCOUNTPERPAGE: return rows_per_page();
    case LVM_GETSELECTIONMARK: return mark_;
    // The caller gets the previous mark back.
    case LVM_SETSELECTIONMARK: return std::exchange(mark_, static_cast<int>(lp));
    default: return 0;
  }
}

}  // namespace platform::ui
