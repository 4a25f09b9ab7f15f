#include "app/skin/bitmap_buttons.h"

BEGIN_MESSAGE_MAP(CxBitmapButton, CBitmapButton)
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CxBitmapButtonHover, CBitmapButton)
  ON_WM_CREATE()
  ON_WM_MOUSEMOVE()
  ON_WM_MOUSELEAVE()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void DrawBackground(CDC* dc, CBitmap& bitmap, int width, int height) {
  CDC memory;
  memory.CreateCompatibleDC(dc);
  CBitmap* old = memory.SelectObject(&bitmap);
  dc->BitBlt(0, 0, width, height, &memory, 0, 0, SRCCOPY);
  memory.SelectObject(old);
}

void DrawTransparentBitmap(HBITMAP bitmap, HDC dc, int x, int y, COLORREF mask) {
  BITMAP bm{};
  if (!bitmap || !GetObjectA(bitmap, sizeof(bm), &bm)) return;
  HDC image = CreateCompatibleDC(dc), mono = CreateCompatibleDC(dc);
  HGDIOBJ old_image = SelectObject(image, bitmap);
  const COLORREF old_bk = SetBkColor(dc, RGB(255, 255, 255));
  const COLORREF old_text = SetTextColor(dc, RGB(0, 0, 0));
  HBITMAP mask_bitmap = CreateBitmap(bm.bmWidth, bm.bmHeight, 1, 1, nullptr);
  HGDIOBJ old_mono = SelectObject(mono, mask_bitmap);
  // 1 where the picture has the mask colour.
  SetBkColor(image, mask);
  BitBlt(mono, 0, 0, bm.bmWidth, bm.bmHeight, image, 0, 0, SRCCOPY);
  BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, image, 0, 0, SRCINVERT);
  BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mono, 0, 0, SRCAND);
  BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, image, 0, 0, SRCINVERT);
  SetBkColor(dc, old_bk);
  SetTextColor(dc, old_text);
  SelectObject(mono, old_mono);
  SelectObject(image, old_image);
  DeleteObject(mask_bitmap);
  DeleteDC(mono);
  DeleteDC(image);
}

CxBitmapButtonHover::CxBitmapButtonHover() { m_tme = {sizeof(TRACKMOUSEEVENT), TME_LEAVE, nullptr, 0}; }

int CxBitmapButtonHover::OnCreate(LPCREATESTRUCT cs) {
  m_tme = {sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
  return CBitmapButton::OnCreate(cs);
}

void CxBitmapButtonHover::SetHoverBitmap(UINT id) {
  m_nHoverID = id;
  if (!id) return;
  m_bitmapHover.DeleteObject();
  m_bitmapHover.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(id)));
}

void CxBitmapButtonHover::OnMouseMove(UINT flags, CPoint p) {
  if (!m_bHover) {
    m_tme.hwndTrack = m_hWnd;
    TrackMouseEvent(&m_tme);
    m_bHover = true;
    Invalidate(FALSE);
  }
  CBitmapButton::OnMouseMove(flags, p);
}

void CxBitmapButtonHover::OnMouseLeave() {
  m_bHover = false;
  Invalidate(FALSE);
  CBitmapButton::OnMouseLeave();
}

// The faces are see-through in different places (a close box shows its
// plate only with the focus, hovered or pressed): drawn over the last face,
// the new one would keep what the old one showed there. Without a backdrop
// the parent paints its own picture under the button again, and the button
// after it (a parent that does not clip its children repaints them too).
void CxBitmapButtonHover::RepaintUnder() {
  CWnd* parent = GetParent();
  if (parent == nullptr || (parent->GetStyle() & WS_CLIPCHILDREN)) return;
  CRect place;
  GetWindowRect(&place);
  parent->ScreenToClient(&place);
  parent->InvalidateRect(&place, TRUE);
}

void CxBitmapButtonHover::DrawItem(LPDRAWITEMSTRUCT dis) {
  CBitmap* pick = &m_bitmap;
  // Pressed, then focus, then disabled; hover only replaces the normal face,
  // so the focus picture wins over hover.
  if ((dis->itemState & ODS_SELECTED) && m_bitmapSel.m_hObject) pick = &m_bitmapSel;
  else if ((dis->itemState & ODS_FOCUS) && m_bitmapFocus.m_hObject) pick = &m_bitmapFocus;
  else if ((dis->itemState & ODS_DISABLED) && m_bitmapDisabled.m_hObject) pick = &m_bitmapDisabled;
  else if (m_bHover && m_bitmapHover.m_hObject) pick = &m_bitmapHover;
  if (m_pBackdrop == nullptr && m_lastFace != nullptr && m_lastFace != pick->m_hObject) RepaintUnder();
  m_lastFace = pick->m_hObject;
  if (m_pBackdrop != nullptr && m_pBackdrop->m_hObject != nullptr && GetParent() != nullptr) {
    CRect place;
    GetWindowRect(&place);
    GetParent()->ScreenToClient(&place);
    CDC* dc = CDC::FromHandle(dis->hDC);
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap* old = memory.SelectObject(m_pBackdrop);
    dc->BitBlt(dis->rcItem.left, dis->rcItem.top, place.Width(), place.Height(), &memory, place.left, place.top,
               SRCCOPY);
    memory.SelectObject(old);
  }
  DrawTransparentBitmap(*pick, dis->hDC, dis->rcItem.left, dis->rcItem.top, m_crMask);
}
