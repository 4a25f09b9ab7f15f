/*
 * Paints a report list, its header and an owner-drawn list box in the program's own look, and
 * keeps two separate bar windows in step with the list. The list needs its window and a parent
 * before InitScrollBars, which takes over the header and creates and places the bars;
 * FitLastColumn comes once the rows are in. From then on the key, wheel, erase and paint handlers
 * go through UpdateThumbs, which moves the thumbs and shows or hides the bars.
 */
#include "app/skin/skin_list.h"

#include <filesystem>

#include "app/skin/memory_dc.h"

// --- header -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSkinHeaderCtrl, CHeaderCtrl)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CSkinHeaderCtrl::OnPaint() {
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  CMemoDC dc(client, &paint);
  dc.FillSolidRect(&client, 0xEBEBEB);
  CBitmap strip, left, right;
  strip.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(279)));
  left.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(280)));
  right.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(278)));
  CDC mem;
  mem.CreateCompatibleDC(&dc);
  CBitmap* old = mem.SelectObject(&strip);
  dc.StretchBlt(2, 0, client.Width(), 17, &mem, 0, 0, 1, 17, SRCCOPY);
  CFont font;
  font.CreateFont(10, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 0, "MS PGothic");
  CFont* old_font = dc.SelectObject(&font);
  dc.SetBkMode(TRANSPARENT);
  for (int i = 0; i < GetItemCount(); ++i) {
    char text[256] = {};
    HDITEM item{};
    // HDI_ORDER is needed because iOrder gives the place on screen, which differs from the index
    // once columns have been rearranged; the leftmost column gets the left edge picture.
    item.mask = HDI_TEXT | HDI_FORMAT | HDI_ORDER;
    item.pszText = text;
    item.cchTextMax = 255;
    GetItem(i, &item);
    CRect r;
    GetItemRect(i, &r);
    if (item.iOrder == 0) {
      mem.SelectObject(&left);
      dc.BitBlt(r.left, r.top, 2, 17, &mem, 0, 0, SRCCOPY);
    } else {
      // The divider before a column: the strip's own colour, so the
      // previous column's right edge is the only line.
      mem.SelectObject(&strip);
      dc.StretchBlt(r.left - 1, r.top, 2, 17, &mem, 0, 0, 1, 17, SRCCOPY);
      dc.BitBlt(r.left + 1, r.top, 1, 17, &mem, 0, 0, SRCCOPY);
    }
    mem.SelectObject(&strip);
    // Two pixels at both ends are left for the edges: a column from 0 to 100 has its left edge at
    // 0-1, the body at 2-97 and the right edge at 98-99.
    dc.StretchBlt(r.left + 2, 0, r.Width() - 4, 17, &mem, 0, 0, 1, 17, SRCCOPY);
    mem.SelectObject(&right);
    dc.BitBlt(r.right - 2, 0, 2, 17, &mem, 0, 0, SRCCOPY);
    CRect t = r;
    t.DeflateRect(2, 2);
    dc.DrawText(text, -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  // A GDI object must not be deleted while a DC holds it, so the old font and bitmap go back
  // before the destructors run.
  dc.SelectObject(old_font);
  mem.SelectObject(old);
}

// --- lists --------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSkinListBase, CListCtrl)
  ON_WM_NCCALCSIZE()
  ON_WM_MOUSEWHEEL()
  ON_WM_KEYDOWN()
  ON_WM_KEYUP()
  ON_WM_ERASEBKGND()
  ON_WM_PAINT()
  ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
END_MESSAGE_MAP()

CSkinListBase::CSkinListBase(CListVerticalScrollbar& vbar, CListHorizontalScrollbar& hbar, COLORREF back)
    : m_clrSelectedText(back), vbar_(vbar), hbar_(hbar), back_(back) {}

// Takes effect once: PreSubclassWindow calls it for a list that already has a header,
// InitScrollBars for one that had none yet, and a header already taken over ends the call.
void CSkinListBase::BindHeader() {
  if (m_SkinHeaderCtrl.m_hWnd || !m_hWnd) return;
  if (HWND header = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER))) m_SkinHeaderCtrl.SubclassWindow(header);
}

void CSkinListBase::PreSubclassWindow() { BindHeader(); }

void CSkinListBase::InitScrollBars() {
  BindHeader();  // a list made in code has its header only now
  InitializeFlatSB(m_hWnd);
  FlatSB_EnableScrollBar(m_hWnd, SB_BOTH, ESB_DISABLE_BOTH);
  CWnd* parent = GetParent();
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_NOTIFY;
  // The bars are children of the list's parent, so they can lie outside the list's rectangle. They
  // start empty, and m_pList is set before PositionScrollBars because that already updates the
  // thumbs.
  vbar_.Create("", style, CRect(0, 0, 0, 0), parent, 0xFFFF);
  hbar_.Create("", style, CRect(0, 0, 0, 0), parent, 0xFFFF);
  vbar_.m_pList = this;
  hbar_.m_pList = this;
  PositionScrollBars();
}

void CSkinListBase::PositionScrollBars() {
  if (!vbar_.m_hWnd || !hbar_.m_hWnd) return;
  CRect r;
  GetWindowRect(&r);
  // Siblings are placed in the parent's client coordinates. A list from (10, 20) to (310, 220)
  // gets a vertical bar at (310, 20), 19 wide and 219 high, corner included, and a horizontal one
  // at (10, 220), 301 wide. Call this again after the list is moved or resized.
  GetParent()->ScreenToClient(&r);
  vbar_.SetWindowPos(nullptr, r.right, r.top, 19, r.Height() + 19, SWP_NOZORDER);
  hbar_.SetWindowPos(nullptr, r.left, r.bottom, r.Width() + 1, 19, SWP_NOZORDER);
  UpdateThumbs();
}

void CSkinListBase::FitLastColumn() {
  CHeaderCtrl* header = GetHeaderCtrl();
  const int columns = header ? header->GetItemCount() : 0;
  if (columns == 0) return;
  CRect client;
  GetClientRect(&client);
  int others = 0;
  for (int i = 0; i + 1 < columns; ++i) others += GetColumnWidth(i);
  // The last column takes the rest of the width, so that it ends where the
  // list ends: no column runs past the edge, and no empty stub follows it.
  const int last = client.Width() - others;
  // With a client width of 300 and other columns of 80 and 120, the last one becomes 100. If the
  // others already fill the width, it keeps its size.
  if (last > 0 && last != GetColumnWidth(columns - 1)) SetColumnWidth(columns - 1, last);
  UpdateThumbs();
}

void CSkinListBase::UpdateThumbs() {
  hbar_.UpdateThumbPosition();
  vbar_.UpdateThumbPosition();
  ShowNeededBars();
}

void CSkinListBase::ShowNeededBars() {
  // A bar shows only while its list has something to scroll that way; an
  // idle bar would only cover what its window draws beside the list.
  struct Bar {
    CWnd* bar;
    int which;
  } const bars[] = {{&vbar_, SB_VERT}, {&hbar_, SB_HORZ}};
  for (const Bar& b : bars) {
    if (b.bar->m_hWnd == nullptr) continue;
    const bool needed = GetScrollLimit(b.which) != 0;
    // The style bit is read rather than IsWindowVisible, which is also false while a parent is
    // hidden. ShowWindow runs on a change alone, because painting the list leads here too.
    const bool shown = (b.bar->GetStyle() & WS_VISIBLE) != 0;
    if (needed != shown) b.bar->ShowWindow(needed ? SW_SHOWNOACTIVATE : SW_HIDE);
  }
}

void CSkinListBase::OnNcCalcSize(BOOL calc, NCCALCSIZE_PARAMS* params) { CListCtrl::OnNcCalcSize(calc, params); }

BOOL CSkinListBase::OnMouseWheel(UINT flags, short delta, CPoint p) {
  UpdateThumbs();
  return CListCtrl::OnMouseWheel(flags, delta, p);
}

void CSkinListBase::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  UpdateThumbs();
  CListCtrl::OnKeyDown(key, repeat, flags);
}

void CSkinListBase::OnKeyUp(UINT key, UINT repeat, UINT flags) {
  UpdateThumbs();
  CListCtrl::OnKeyUp(key, repeat, flags);
}

BOOL CSkinListBase::OnEraseBkgnd(CDC*) {
  UpdateThumbs();
  return FALSE;
}

void CSkinListBase::OnPaint() {
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  CMemoDC mem(client, &paint);
  // The header is child 0 of a list view and paints itself, so its rectangle is cut out of the
  // target DC and the list's picture can't cover it.
  if (CWnd* header = GetDlgItem(0)) {
    CRect hr;
    header->GetWindowRect(&hr);
    ScreenToClient(&hr);
    paint.ExcludeClipRect(&hr);
  }
  CRect clip;
  mem.GetClipBox(&clip);
  mem.FillSolidRect(&clip, back_);
  // Setting the colour repaints the list, so it is set once, not per paint.
  if (!text_back_set_) {
    SetTextBkColor(back_);
    text_back_set_ = true;
  }
  UpdateThumbs();
  // The control draws its rows into the DC passed in wParam, so they land on the background filled
  // above.
  DefWindowProc(WM_PAINT, reinterpret_cast<WPARAM>(mem.m_hDC), 0);
}

// The stages build on each other: without CDRF_NOTIFYITEMDRAW the row stages don't arrive, and
// without CDRF_NOTIFYPOSTPAINT the cleared selection would not be put back. One flag is enough,
// since a row's post-paint stage comes before the next row's pre-paint.
void CSkinListBase::OnCustomDraw(NMHDR* nm, LRESULT* result) {
  auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(nm);
  *result = CDRF_DODEFAULT;
  const int row = static_cast<int>(cd->nmcd.dwItemSpec);
  switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT: *result = CDRF_NOTIFYITEMDRAW; break;
    case CDDS_ITEMPREPAINT:
      // The row is drawn in our colours by clearing its selection for the
      // time it is drawn; the list neither repaints nor notifies for
      // changes made while it paints.
      row_was_selected_ = (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
      if (row_was_selected_) {
        cd->clrText = m_clrSelectedText;
        cd->clrTextBk = m_clrSelectedBack;
        SetItemState(row, 0, LVIS_SELECTED);
      }
      *result = CDRF_NOTIFYPOSTPAINT;
      break;
    case CDDS_ITEMPOSTPAINT:
      if (row_was_selected_) SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
      row_was_selected_ = false;
      break;
    default: break;
  }
}

// --- list box -----------------------------------------------------------------

BEGIN_MESSAGE_MAP(COwnerDrawListBox, CListBox)
  AFX_ENTRY(WM_DROPFILES, t_->OnDropFiles(reinterpret_cast<HDROP>(wp_)); return 0;)
END_MESSAGE_MAP()

COwnerDrawListBox::~COwnerDrawListBox() = default;

// Takes over the record: it is attached to the new row or, when AddString fails with a negative
// index, deleted at once. The caller must not use the pointer after a failure.
int COwnerDrawListBox::Add(Item* item) {
  const int index = AddString("");
  if (index < 0) {
    delete item;
    return index;
  }
  SetItemDataPtr(index, item);
  m_pLastItem = item;
  return index;
}

void COwnerDrawListBox::AddItem(const CString& text, HICON icon) { Add(new Item{text, icon, false}); }

// Must run while the list box window still exists, because the records are reached through its
// rows. The rows stay, with null data, so a second call frees nothing and DrawItem still paints
// their background.
void COwnerDrawListBox::FreeItemData() {
  for (int i = 0; i < GetCount(); ++i) {
    auto* item = static_cast<Item*>(GetItemDataPtr(i));
    if (!item) continue;
    if (item->owns_icon && item->icon) DestroyIcon(item->icon);
    delete item;
    SetItemDataPtr(i, nullptr);
  }
  m_pLastItem = nullptr;
}

void COwnerDrawListBox::MeasureItem(LPMEASUREITEMSTRUCT mis) {
  mis->itemHeight = 40;
  mis->itemWidth = 100;
}

void COwnerDrawListBox::DrawItem(LPDRAWITEMSTRUCT dis) {
  CDC* dc = CDC::FromHandle(dis->hDC);
  CRect r(dis->rcItem);
  if (dis->itemAction & ODA_FOCUS) {
    dc->FrameRect(&r, CBrush::FromHandle(static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH))));
    return;
  }
  const auto* item = reinterpret_cast<const Item*>(dis->itemData);
  const bool selected = (dis->itemState & ODS_SELECTED) != 0;
  dc->FillSolidRect(&r, selected ? GetSysColor(COLOR_HIGHLIGHT) : dc->GetBkColor());
  if (!item) return;
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT));
  CRect text = r;
  if (m_nTextLayout == 1 && m_nIconLayout == 0) text = CRect(r.left + 30, r.top, r.left + 170, r.bottom);
  dc->DrawText(item->text, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
}

void COwnerDrawListBox::OnDropFiles(HDROP drop) {
  // Every dropped file that has an icon is added (a program without one is
  // not); a path longer than the shell's 260 characters would be cut into
  // another name, so it is left out.
  const UINT count = DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    char path[261] = {};
    if (DragQueryFileA(drop, i, nullptr, 0) > 260) continue;
    DragQueryFileA(drop, i, path, sizeof(path));
    HICON icon = ExtractIconA(nullptr, path, 0);
    if (!icon) continue;
    // The caption is the file name without folder and last extension, so tool.exe shows as tool;
    // the extracted icon belongs to the record.
    Add(new Item{std::filesystem::path(path).stem().string().c_str(), icon, true});
  }
  // In a box that is still empty the index is -1, which means no selection. DragFinish frees the
  // drop data and so comes after the last query.
  SetCurSel(GetCount() - 1);
  DragFinish(drop);
}
