// What the two skinned dialog bases share: the places of the caption boxes
// in screen coordinates, the window region with rounded top corners, and the
// non-client metrics. Pure functions, so that the hit rectangles can be
// checked without a window.
#pragma once

#include "platform/ui/afxwin.h"

namespace corvala::skin {

// Pressed caption box codes.
enum PressedBox : int { kNoBox = 0, kMinBox = 1, kMaxBox = 2, kCloseBox = 4, kFourthBox = 5 };

struct CaptionRects {
  CRect close, max, min, fourth, band;
};

// From the window rectangle (screen) and the caption-box size (25 x 26):
// close (R - 36, T + 9) - (R - 11, T + 35); maximise 26 further left when the
// window has the box; minimise 30 left of that; the fourth box (child
// dialogs with the minimise box) from R - 164 to R - 139; the band (L, T) -
// (R, T + 38). Rectangles a window lacks stay empty.
CaptionRects caption_rects(const RECT& window, CSize box, bool has_max, bool has_min, bool has_fourth);

// The box under a screen point, kNoBox when none.
int caption_box_at(const CaptionRects& r, POINT screen);

// The window region: (9, 9) - (W - 8, H - 8) when maximised, else
// (0, 0) - (W + 1, H + 1) with both top corners rounded by a 14 x 14 ellipse.
HRGN make_frame_region(int width, int height, bool maximised);

// Moves a proposed window rectangle in to the skin's client area: caption
// height, left, right and bottom frame widths (a zero size leaves its side).
void skin_nc_calc(RECT* r, int caption, int left, int right, int bottom);

}  // namespace corvala::skin
