/*
 * Builds edges and arrows from one-pixel-thick fill_solid strips, each with a brush that lives
 * only for that call, while the focus outline inverts existing pixels so that drawing it twice
 * restores them.
 */
#include "platform/ui/paint_helpers.h"

namespace platform::ui {

void fill_solid(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void frame_solid(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FrameRect(dc, &r, b);
  DeleteObject(b);
}

void draw_edge_3d(HDC dc, const RECT& r, bool sunken) {
  const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF tl = sunken ? dark : light, br = sunken ? light : dark;
  fill_solid(dc, RECT{r.left, r.top, r.right, r.top + 1}, tl);
  fill_solid(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, tl);
  // Drawn last, so the two corners shared with the top and left strips end up in br.
  fill_solid(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, br);
  fill_solid(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, br);
}

void draw_scroll_arrow(HDC dc, const RECT& box, bool vertical, bool back, bool enabled) {
  const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  const int dir = back ? -1 : 1;
  const COLORREF ink = enabled ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT);
  // The strips widen 1, 3, 5, 7 pixels from the tip at offset 2 to the base at -1; dir -1 mirrors
  // them.
  for (int i = 0; i < 4; ++i) {
    const RECT line = vertical ? RECT{cx - i, cy + dir * (2 - i), cx + i + 1, cy + dir * (2 - i) + 1}
                               : RECT{cx + dir * (2 - i), cy - i, cx + dir * (2 - i) + 1, cy + i + 1};
    fill_solid(dc, line, ink);
  }
}

void draw_focus_rect(HDC dc, const RECT& r) {
  // Dotted, as Win32 draws it: every other pixel of the outline inverted.
  for (LONG x = r.left; x < r.right; x += 2) {
    SetPixel(dc, x, r.top, GetPixel(dc, x, r.top) ^ 0xFFFFFF);
    SetPixel(dc, x, r.bottom - 1, GetPixel(dc, x, r.bottom - 1) ^ 0xFFFFFF);
  }
  // The corners belong to the loop above; inverting one twice would bring back its old colour.
  for (LONG y = r.top + 2; y < r.bottom - 1; y += 2) {
    SetPixel(dc, r.left, y, GetPixel(dc, r.left, y) ^ 0xFFFFFF);
    SetPixel(dc, r.right - 1, y, GetPixel(dc, r.right - 1, y) ^ 0xFFFFFF);
  }
}

}  // namespace platform::ui
