/*
 * Fills the client area with a solid colour and copies a picture over it unscaled through a
 * temporary memory context.
 */
#include "app/skin/page_background.h"

void PaintPageBackground(CWnd* wnd, CDC* dc, COLORREF back, int bitmap, CPoint at, CSize size) {
  CRect client;
  wnd->GetClientRect(&client);
  dc->FillSolidRect(&client, back);
  CBitmap picture;
  picture.Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(bitmap)));
  if (picture.m_hObject == nullptr) return;
  if (size.cx <= 0 || size.cy <= 0) {
    BITMAP info{};
    picture.GetBitmap(&info);
    size = CSize(info.bmWidth, info.bmHeight);
  }
  CDC memory;
  memory.CreateCompatibleDC(dc);
  CBitmap* old = memory.SelectObject(&picture);
  dc->BitBlt(at.x, at.y, size.cx, size.cy, &memory, 0, 0, SRCCOPY);
  // Deselected before the locals are destroyed, since GDI does not delete a bitmap that is still
  // selected.
  memory.SelectObject(old);
}
