/*
 * Device contexts that collect drawing in an off-screen bitmap and copy it to the target on
 * destruction, which avoids flicker. The target must therefore outlive them. When printing,
 * CMemoryDC has no bitmap and borrows the target's handles instead.
 */
#include "app/skin/memory_dc.h"

CMemoDC::CMemoDC(const CRect& rect, CDC* target) : target_(target), rect_(rect) {
  CreateCompatibleDC(target);
  bitmap_.CreateCompatibleBitmap(target, rect.Width(), rect.Height());
  old_ = SelectObject(&bitmap_);
  // Callers draw in the target's coordinates, also when the rectangle does
  // not start at 0, 0.
  SetWindowOrg(rect.left, rect.top);
}

CMemoDC::~CMemoDC() {
  target_->BitBlt(rect_.left, rect_.top, rect_.Width(), rect_.Height(), this, rect_.left, rect_.top, SRCCOPY);
  // Members are destroyed before the base context, so the bitmap has to be deselected here or it
  // would be deleted while still in use.
  if (old_) SelectObject(old_);
}

CMemoryDC::CMemoryDC(CDC* dc, const CRect* rect, bool copy_background)
    : target_(dc), offscreen_(!dc->IsPrinting()) {
  if (rect)
    rect_ = *rect;
  else
    dc->GetClipBox(&rect_);
  if (!offscreen_) {
    // A printer draws directly: share the target's handles.
    m_hDC = dc->m_hDC;
    m_hAttribDC = dc->m_hAttribDC;
    return;
  }
  CreateCompatibleDC(dc);
  CRect device = rect_;
  // The rectangle is in logical units but a bitmap is sized in pixels, so it is converted with the
  // target's mapping first.
  dc->LPtoDP(&device);
  bitmap_.CreateCompatibleBitmap(dc, device.Width(), device.Height());
  old_ = SelectObject(&bitmap_);
  SetMapMode(dc->GetMapMode());
  SetWindowOrg(rect_.left, rect_.top);
  if (copy_background)
    BitBlt(rect_.left, rect_.top, rect_.Width(), rect_.Height(), dc, rect_.left, rect_.top, SRCCOPY);
  else
    FillSolidRect(&rect_, dc->GetBkColor());
}

CMemoryDC::~CMemoryDC() {
  if (!offscreen_) {
    m_hDC = m_hAttribDC = nullptr;  // the target's, not ours
    return;
  }
  target_->BitBlt(rect_.left, rect_.top, rect_.Width(), rect_.Height(), this, rect_.left, rect_.top, SRCCOPY);
  if (old_) SelectObject(old_);
}
