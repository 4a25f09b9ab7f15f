// Drawing the list view's rows in the custom-draw stages: the parent may
// change a row's colours (and state) before it is drawn and draw after it.
#include <algorithm>

#include "platform/ui/controls/list_view_control.h"

namespace platform::ui {

// The parent's answer to the first stage steers the rest: it can stop the drawing, ask for a
// notification per row, or ask for one at the end. The DC is saved first and restored on both ways
// out, so changes made by handlers do not leak.
void ListView::paint(HDC dc) {
  const RECT c = client();
  const int saved = SaveDC(dc);
  select_font(dc);
  // The header's strip is cut out of the clip region, so neither the rows nor a handler's drawing
  // through this DC lands on it.
  ExcludeClipRect(dc, 0, 0, c.right, header_height());
  NMLVCUSTOMDRAW cd{};
  cd.nmcd.dwDrawStage = CDDS_PREPAINT;
  cd.nmcd.hdc = dc;
  cd.nmcd.rc = c;
  const LRESULT pre = notify(&cd.nmcd.hdr, NM_CUSTOMDRAW);
  if (pre & CDRF_SKIPDEFAULT) {
    RestoreDC(dc, saved);
    return;
  }
  painting_ = true;
  // One row beyond the full page is drawn to cover a partly visible one at the bottom. With top_
  // 10, 5 rows per page and 100 rows, the loop draws 10 to 15.
  const int last = std::min(static_cast<int>(rows_.size()), top_ + rows_per_page() + 1);
  for (int row = top_; row < last; ++row) {
    ListRow& r = rows_[static_cast<std::size_t>(row)];
    NMLVCUSTOMDRAW item{};
    item.nmcd.hdc = dc;
    item.nmcd.rc = row_rect(row);
    item.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
    item.nmcd.uItemState = ((r.state & LVIS_SELECTED) ? CDIS_SELECTED : 0) | ((r.state & LVIS_FOCUSED) ? CDIS_FOCUS : 0);
    item.nmcd.lItemlParam = r.param;
    // The colours are set afresh for each row, so a handler's change reaches paint_row for this
    // row only.
    item.clrText = text_;
    item.clrTextBk = text_back_;
    LRESULT res = CDRF_DODEFAULT;
    // Row stages are sent only if the parent asked for them in its first answer; otherwise res
    // keeps the default and the row is drawn normally.
    if (pre & CDRF_NOTIFYITEMDRAW) {
      item.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
      res = notify(&item.nmcd.hdr, NM_CUSTOMDRAW);
    }
    if (!(res & CDRF_SKIPDEFAULT)) {
      // The row's state is read again: a handler may have changed it.
      const bool selected = (rows_[static_cast<std::size_t>(row)].state & LVIS_SELECTED) &&
                            (focused() || (style() & LVS_SHOWSELALWAYS));
      paint_row(dc, row, item, selected);
    }
    // This does not depend on the skip test above, so a handler that draws the row itself can
    // still get the post-paint stage.
    if (res & CDRF_NOTIFYPOSTPAINT) {
      item.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
      notify(&item.nmcd.hdr, NM_CUSTOMDRAW);
    }
  }
  painting_ = false;
  if (pre & CDRF_NOTIFYPOSTPAINT) {
    cd.nmcd.dwDrawStage = CDDS_POSTPAINT;
    notify(&cd.nmcd.hdr, NM_CUSTOMDRAW);
  }
  RestoreDC(dc, saved);
}

void ListView::paint_row(HDC dc, int row, const NMLVCUSTOMDRAW& cd, bool selected) {
  const ListRow& r = rows_[static_cast<std::size_t>(row)];
  const RECT bounds = row_rect(row);
  // The system highlight colour wins over a handler's text colour while the row is shown as
  // selected. CLR_DEFAULT falls back to the control's own colour.
  const COLORREF ink = selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : (cd.clrText == CLR_DEFAULT ? text_ : cd.clrText);
  if (selected) {
    // Without full-row select only the first column is highlighted; with no columns there is no
    // cell to measure, so the row's bounds serve.
    RECT hl = (ex_style_ & LVS_EX_FULLROWSELECT) || columns_.empty() ? bounds : cell_rect(row, 0);
    fill_solid(dc, hl, GetSysColor(COLOR_HIGHLIGHT));
  } else if (cd.clrTextBk != CLR_NONE && cd.clrTextBk != CLR_DEFAULT) {
    fill_solid(dc, bounds, cd.clrTextBk);
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ink);
  int image_w = 0, image_h = 0;
  if (small_) ImageList_GetIconSize(small_, &image_w, &image_h);
  for (std::size_t col = 0; col < columns_.size(); ++col) {
    RECT cell = cell_rect(row, static_cast<int>(col));
    RECT t = cell;
    t.left += col == 0 ? 2 : 6;
    t.right -= 6;
    if (col == 0 && (ex_style_ & LVS_EX_CHECKBOXES)) {
      // The 13-pixel box is centred in the cell: a height of 20 leaves (20 - 13) / 2 = 3 pixels
      // above it.
      const LONG top = cell.top + (cell.bottom - cell.top - 13) / 2;
      RECT box{cell.left + 3, top, cell.left + 16, top + 13};
      fill_solid(dc, box, GetSysColor(COLOR_WINDOW));
      frame_solid(dc, box, GetSysColor(COLOR_BTNSHADOW));
      // State image 2 means checked, shown as a 7-pixel square inset by 3 on each side.
      if ((r.state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2))
        fill_solid(dc, RECT{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3}, GetSysColor(COLOR_WINDOWTEXT));
      t.left = box.right + 2;
    }
    const int image = col < r.images.size() ? r.images[col] : -1;
    if (small_ && image >= 0 && (col == 0 || (ex_style_ & LVS_EX_SUBITEMIMAGES))) {
      ImageList_Draw(small_, image, dc, t.left, cell.top + (cell.bottom - cell.top - image_h) / 2, 0);
      t.left += image_w + 2;
    } else if (small_ && col == 0) {
      // A row without an image still leaves the icon's width free in the first column, so its text
      // stays clear of the icon area.
      t.left += image_w;
    }
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
    if (columns_[col].fmt == LVCFMT_CENTER) format |= DT_CENTER;
    if (columns_[col].fmt == LVCFMT_RIGHT) format |= DT_RIGHT;
    const std::string& s = col < r.texts.size() ? r.texts[col] : std::string();
    DrawTextA(dc, s.c_str(), static_cast<int>(s.size()), &t, format);
    if (ex_style_ & LVS_EX_GRIDLINES) fill_solid(dc, RECT{cell.right - 1, cell.top, cell.right, cell.bottom}, RGB(0xD0, 0xD0, 0xD0));
  }
  if (ex_style_ & LVS_EX_GRIDLINES) fill_solid(dc, RECT{bounds.left, bounds.bottom - 1, bounds.right, bounds.bottom}, RGB(0xD0, 0xD0, 0xD0));
  // The focus frame comes last so that no cell fill or grid line covers it.
  if ((r.state & LVIS_FOCUSED) && focused()) draw_focus_rect(dc, bounds);
}

}  // namespace platform::ui
