// Fills, lines and shapes. Rectangles and regions are filled on our own
// pixels; shapes are rasterised as regions so they match the regions of the
// same shape pixel for pixel.
#include <cmath>
#include <cstdlib>

#include "platform/ui/gdi_internal.h"

namespace platform::ui {

// Draws fills, frames, lines, polygons and single pixels into the surface behind a device context.
// Typically an entry point looks up the DC, turns logical coordinates into a region in surface
// coordinates and passes it to for_each_run, which clips it and holds the surface lock while the
// pixels are written. Polygon's fill goes through cairo instead and takes that lock itself. LineTo
// starts at the position stored in the DC, which MoveToEx sets and LineTo then moves on.
RegionData surface_rect(const DcObject& dc, int left, int top, int right, int bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const POINT a = dc_to_surface(dc, left, top);
  return RegionData(cairo_rectangle_int_t{a.x, a.y, right - left, bottom - top});
}

// Small values are not handles but a system colour index plus one: 6 means index 5, which
// GetSysColor reports as white. Real handles start at 0x20010, so the two ranges cannot meet. A
// hollow or unknown brush gives false and leaves *out untouched.
bool brush_color(HBRUSH brush, COLORREF* out) {
  const auto v = reinterpret_cast<std::uintptr_t>(brush);
  if (v > 0 && v <= 64) {
    *out = GetSysColor(static_cast<int>(v) - 1);
    return true;
  }
  auto b = gdi_object_as<BrushObject>(brush, GdiKind::kBrush);
  if (!b || b->null) return false;
  *out = b->color;
  return true;
}

// On false *out keeps its old value; PatBlt relies on this for its black default.
bool dc_brush_color(const DcObject& dc, COLORREF* out) {
  if (!dc.s.brush || dc.s.brush->null) return false;
  *out = dc.s.brush->color;
  return true;
}

// Builds the result bitwise as an OR of the selected combinations. SRCCOPY has code 0xCC, bits 2,
// 3, 6 and 7, which are exactly the combinations with S set, so the result is s whatever p and d
// hold.
std::uint32_t apply_rop(DWORD rop, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  const unsigned code = (rop >> 16) & 0xFF;
  std::uint32_t out = 0;
  // Bit (P<<2 | S<<1 | D) of the code gives the result for that combination.
  for (unsigned i = 0; i < 8; ++i) {
    if (!(code & (1u << i))) continue;
    const std::uint32_t mp = (i & 4) ? p : ~p, ms = (i & 2) ? s : ~s, md = (i & 1) ? d : ~d;
    out |= mp & ms & md;
  }
  // The complements above also flip the alpha byte, so it is dropped and the pixel made opaque.
  return 0xFF000000u | (out & 0xFFFFFFu);
}

namespace {

void fill_region(const DcObject& dc, const RegionData& area, COLORREF color) {
  const std::uint32_t v = to_pixel(color);
  for_each_run(dc, area, [v](int, int x0, int x1, std::uint32_t* row) { std::fill(row + x0, row + x1, v); });
}

// Works on a copy because the input may be the live data of a region handle. DC coordinates differ
// from surface coordinates only by an offset here, so moving by the image of (0, 0) is enough.
RegionData logical_region_to_surface(const DcObject& dc, const RegionData& logical) {
  RegionData out(logical);
  const POINT o = dc_to_surface(dc, 0, 0);
  cairo_region_translate(out.r, o.x, o.y);
  return out;
}

// Draws a shape given as a region maker: the pen's ring, then the brush inside.
template <class MakeRegion>
void draw_shape(HDC dc, int l, int t, int r, int b, MakeRegion make) {
  DcPtr d = dc_object(dc);
  if (!d) return;
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  const bool pen = d->s.pen && d->s.pen->style != PS_NULL;
  // A width of 0 stands for no pen, and the brush then covers the whole shape.
  const int pw = pen ? d->s.pen->width : 0;
  RegionData outer = make(l, t, r, b, 0);
  // The same shape shrunk by the pen width on each side. If the pen is too thick for the box, the
  // makers return an empty region and the ring becomes the whole shape.
  RegionData inner = pw ? make(l + pw, t + pw, r - pw, b - pw, pw) : RegionData(outer);
  COLORREF c;
  if (dc_brush_color(*d, &c)) fill_region(*d, logical_region_to_surface(*d, inner), c);
  if (pen) {
    // Taking the inside away leaves only the ring, so the pen never paints over the brush's
    // pixels.
    cairo_region_subtract(outer.r, inner.r);
    fill_region(*d, logical_region_to_surface(*d, outer), d->s.pen->color);
  }
}

// Takes ownership of the handle: the pixels are copied out and the handle is deleted, so the
// temporary region does not stay in the object table.
RegionData from_handle(HRGN h) {
  auto data = region_data(h);
  RegionData out;
  if (data) cairo_region_union(out.r, data->r);
  DeleteObject(h);
  return out;
}

// Bresenham's algorithm in logical coordinates. From (0, 0) to (3, 1) it visits (0, 0), (1, 0) and
// (2, 1). A line whose ends coincide draws nothing.
void plot_line(const DcObject& dc, int x0, int y0, int x1, int y1, int width, COLORREF color) {
  RegionData pts;
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  // Centres the square dot for odd widths: width 3 covers x0 - 1 to x0 + 1. Width 2 covers x0 and
  // x0 + 1.
  const int half = (width - 1) / 2;
  // The end point is not drawn, as in GDI.
  while (x0 != x1 || y0 != y1) {
    cairo_rectangle_int_t dot{x0 - half, y0 - half, width, width};
    // Dots of a wide line overlap; collecting them in a region first means one fill under one
    // lock.
    cairo_region_union_rectangle(pts.r, &dot);
    // Both tests must see the error from before this step, since the first one changes err.
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
  fill_region(dc, logical_region_to_surface(dc, pts), color);
}

}  // namespace

}  // namespace platform::ui

using namespace platform::ui;

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  DcPtr d = dc_object(dc);
  COLORREF c;
  if (!d || !rect || !brush_color(brush, &c)) return 0;
  fill_region(*d, surface_rect(*d, rect->left, rect->top, rect->right, rect->bottom), c);
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  DcPtr d = dc_object(dc);
  COLORREF c;
  if (!d || !rect || !brush_color(brush, &c)) return 0;
  RegionData ring = surface_rect(*d, rect->left, rect->top, rect->right, rect->bottom);
  // The inside starts one pixel in from each edge. For 0 to 10 it spans 1 to 9; for a rectangle
  // one pixel wide std::max makes it empty, so the frame fills the rectangle.
  RegionData inner = surface_rect(*d, rect->left + 1, rect->top + 1, std::max(rect->left + 1, rect->right - 1),
                                  std::max(rect->top + 1, rect->bottom - 1));
  cairo_region_subtract(ring.r, inner.r);
  fill_region(*d, ring, c);
  return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  if (!dc_object(dc)) return FALSE;
  draw_shape(dc, left, top, right, bottom, [](int l, int t, int r, int b, int) {
    // A box shrunk past its middle would have a negative size: 10 wide with a pen of 6 gives -2,
    // which becomes 0.
    return RegionData(cairo_rectangle_int_t{l, t, std::max(0, r - l), std::max(0, b - t)});
  });
  return TRUE;
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
  if (!dc_object(dc)) return FALSE;
  draw_shape(dc, left, top, right, bottom, [width, height](int l, int t, int r, int b, int inset) {
    // This check must come first, because CreateRoundRectRgn swaps reversed edges and would turn
    // an overshrunk box back into a visible shape.
    if (r <= l || b <= t) return RegionData();
    // The corner ellipse shrinks with the box: width 20 and a pen of 3 give an inner corner width
    // of 14.
    return from_handle(CreateRoundRectRgn(l, t, r, b, width - 2 * inset, height - 2 * inset));
  });
  return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
  if (!dc_object(dc)) return FALSE;
  draw_shape(dc, left, top, right, bottom, [](int l, int t, int r, int b, int) {
    // As in RoundRect, reversed edges must not reach the region maker, which would swap them.
    if (r <= l || b <= t) return RegionData();
    return from_handle(CreateEllipticRgn(l, t, r, b));
  });
  return TRUE;
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) {
  DcPtr d = dc_object(dc);
  auto data = region_data(region);
  COLORREF c;
  if (!d || !data || !brush_color(brush, &c)) return FALSE;
  fill_region(*d, logical_region_to_surface(*d, *data), c);
  return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old) {
  DcPtr d = dc_object(dc);
  if (!d) return FALSE;
  if (old) *old = d->s.pos;
  d->s.pos = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  DcPtr d = dc_object(dc);
  if (!d) return FALSE;
  // Without a visible pen nothing is drawn, but the position below still moves.
  if (d->s.pen && d->s.pen->style != PS_NULL)
    plot_line(*d, d->s.pos.x, d->s.pos.y, x, y, d->s.pen->width, d->s.pen->color);
  d->s.pos = POINT{x, y};
  return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
  DcPtr d = dc_object(dc);
  if (!d || !points || count < 2) return FALSE;
  COLORREF c;
  if (dc_brush_color(*d, &c)) {
    SurfacePtr s = dc_surface(*d);
    std::lock_guard lock(s->mutex());
    cairo_t* cr = dc_cairo(*d);
    // Without antialiasing a pixel is either filled with the brush colour or left alone, with no
    // blended edge.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_move_to(cr, points[0].x, points[0].y);
    for (int i = 1; i < count; ++i) cairo_line_to(cr, points[i].x, points[i].y);
    cairo_close_path(cr);
    set_source_color(cr, c);
    cairo_fill(cr);
    cairo_destroy(cr);
  }
  if (d->s.pen && d->s.pen->style != PS_NULL) {
    for (int i = 0; i < count; ++i) {
      // The modulo joins the last point to the first. Each edge leaves out its end pixel, which
      // the next edge draws as its start.
      const POINT a = points[i], b = points[(i + 1) % count];
      plot_line(*d, a.x, a.y, b.x, b.y, d->s.pen->width, d->s.pen->color);
    }
  }
  return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  DcPtr d = dc_object(dc);
  if (!d) return CLR_INVALID;
  bool inside = false;
  // The callback runs only if the pixel survives the clip and the surface bounds, so inside tells
  // whether anything was written.
  for_each_run(*d, surface_rect(*d, x, y, x + 1, y + 1), [&](int, int x0, int, std::uint32_t* row) {
    row[x0] = to_pixel(color);
    inside = true;
  });
  return inside ? (color & 0xFFFFFF) : CLR_INVALID;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  DcPtr d = dc_object(dc);
  if (!d) return CLR_INVALID;
  COLORREF out = CLR_INVALID;
  for_each_run_to_read(*d, surface_rect(*d, x, y, x + 1, y + 1),
                       [&](int, int x0, int, const std::uint32_t* row) { out = from_pixel(row[x0]); });
  return out;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  DcPtr d = dc_object(dc);
  if (!d) return FALSE;
  COLORREF c = 0;
  // With a hollow or missing brush c stays black, so operations that ignore the pattern still
  // work.
  dc_brush_color(*d, &c);
  const std::uint32_t p = to_pixel(c);
  for_each_run(*d, surface_rect(*d, x, y, x + width, y + height), [&](int, int x0, int x1, std::uint32_t* row) {
    for (int i = x0; i < x1; ++i) row[i] = apply_rop(rop, p, 0, row[i]);
  });
  return TRUE;
}

BOOL GdiFlush() { return TRUE; }
