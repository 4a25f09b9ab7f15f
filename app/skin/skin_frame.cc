/*
 * Computes the geometry of a skinned window from plain numbers and rectangles. caption_rects
 * leaves the boxes a window lacks empty, and caption_box_at relies on that to skip them. The
 * region made here belongs to the caller until it is given to a window.
 */
#include "app/skin/skin_frame.h"

namespace corvala::skin {

CaptionRects caption_rects(const RECT& w, CSize box, bool has_max, bool has_min, bool has_fourth) {
  CaptionRects r;
  r.close = CRect(w.right - 36, w.top + 9, w.right - 36 + box.cx, w.top + 9 + box.cy);
  if (has_max) r.max = CRect(w.right - 62, w.top + 9, w.right - 62 + box.cx, w.top + 9 + box.cy);
  if (has_min) {
    // Left of the maximise box, or of the close box when there is none.
    const LONG right = (has_max ? r.max.left : r.close.left) - 5;
    r.min = CRect(right - box.cx, w.top + 9, right, w.top + 9 + box.cy);
  }
  if (has_fourth && has_min) r.fourth = CRect(w.right - 164, w.top + 9, w.right - 139, w.top + 9 + box.cy);
  r.band = CRect(w.left, w.top, w.right, w.top + 38);
  return r;
}

int caption_box_at(const CaptionRects& r, POINT p) {
  if (r.close.PtInRect(p)) return kCloseBox;
  if (!r.max.IsRectEmpty() && r.max.PtInRect(p)) return kMaxBox;
  if (!r.min.IsRectEmpty() && r.min.PtInRect(p)) return kMinBox;
  if (!r.fourth.IsRectEmpty() && r.fourth.PtInRect(p)) return kFourthBox;
  return kNoBox;
}

HRGN make_frame_region(int width, int height, bool maximised) {
  if (maximised) return CreateRectRgn(9, 9, width - 8, height - 8);
  const int right = width + 1;
  HRGN region = CreateRectRgn(0, 0, right, height + 1);
  // Each top corner loses the part of its 7 x 7 square outside the ellipse.
  struct Corner { int sl, el; } const corners[] = {{0, 0}, {right - 7, right - 14}};
  // With a width of 400, right is 401: the second square spans 394 to 401 and its ellipse 387 to
  // 401, so just the outer corner is cut away.
  for (const Corner& c : corners) {
    HRGN square = CreateRectRgn(c.sl, 0, c.sl + 7, 7);
    HRGN ellipse = CreateEllipticRgn(c.el, 0, c.el + 14, 14);
    CombineRgn(square, square, ellipse, RGN_DIFF);
    CombineRgn(region, region, square, RGN_DIFF);
    DeleteObject(square);
    DeleteObject(ellipse);
  }
  return region;
}

// Default handling takes off the system's caption and frame afterwards, so only the difference is
// applied here. With a skin caption of 38, a system caption of 19 and a frame of 4, the top moves
// down by 15.
void skin_nc_calc(RECT* r, int caption, int left, int right, int bottom) {
  const int frame = GetSystemMetrics(SM_CXFRAME);
  if (caption) r->top += caption - GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYFRAME);
  if (left) r->left += left - frame;
  if (right) r->right -= right - frame;
  if (bottom) r->bottom -= bottom - frame;
}

}  // namespace corvala::skin
