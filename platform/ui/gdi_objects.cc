// The GDI object table: bitmaps, brushes, pens, fonts and regions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/ui/gdi_internal.h"

namespace platform::ui {

namespace {

// Keeps the table that maps handles to shared bitmaps, brushes, pens, fonts and regions, and
// implements the calls that create, query, combine and delete them, along with plain rectangle
// arithmetic. Creators build an object and pass it to add_gdi_object for a handle; users get a
// shared pointer back through gdi_object, so an object outlives its handle while someone holds it.
// One mutex guards the object map, the next handle value and the stock handles, and it is not
// recursive, so it must be released before calling another function that takes it. Bitmap pixels
// are copied on write, and region changes replace the data instead of editing it.
struct ObjectTable {
  std::mutex mutex;
  std::map<std::uintptr_t, std::shared_ptr<GdiObject>> objects;
  std::uintptr_t next = 0x20010;
  std::map<int, HGDIOBJ> stock;
};

ObjectTable& table() {
  // Allocated once and never freed, so the table can still be used while other static objects are
  // destroyed at exit.
  static ObjectTable* t = new ObjectTable;
  return *t;
}

std::shared_ptr<RegionObject> region_obj(HRGN h) { return gdi_object_as<RegionObject>(h, GdiKind::kRegion); }

HRGN new_region(const RegionData& d) {
  auto o = std::make_shared<RegionObject>();
  // A new RegionObject starts with empty data, so the union amounts to a copy of d.
  cairo_region_union(o->data->r, d.r);
  return add_gdi_object(o);
}

// Rasterises an ellipse inscribed in (l, t, r, b) as rows of pixels whose
// centres lie inside it.
void add_ellipse_rows(RegionData& d, double cx, double cy, double rx, double ry, int top, int bottom, int left,
                      int right) {
  // A box without height never enters the loop, which also avoids dividing by a zero ry.
  for (int y = top; y < bottom; ++y) {
    // Measures from the middle of the pixel row, hence the 0.5, in units of the vertical radius;
    // beyond 1 the row misses the ellipse.
    const double dy = (y + 0.5 - cy) / ry;
    if (dy * dy > 1.0) continue;
    const double half = rx * std::sqrt(1.0 - dy * dy);
    // First and one-past-last pixel whose centres lie within half of cx. In a 4 by 4 box, row 0
    // has dy = -0.75 and half about 1.32, so x0 = 1 and x1 = 3; row 1 has half about 1.94 and
    // covers 0 to 4.
    int x0 = static_cast<int>(std::ceil(cx - half - 0.5));
    int x1 = static_cast<int>(std::floor(cx + half - 0.5)) + 1;
    // Rounding must not push a row outside the box.
    x0 = std::max(x0, left);
    x1 = std::min(x1, right);
    if (x1 <= x0) continue;
    cairo_rectangle_int_t row{x0, y, x1 - x0, 1};
    cairo_region_union_rectangle(d.r, &row);
  }
}

// Builds the region as a full-width band plus one shortened row for each line in the corner zones.
// ew and eh are the full width and height of the corner ellipse, limited to the box, so corners as
// large as the box give an ellipse.
RegionData round_rect_region(int l, int t, int r, int b, int ew, int eh) {
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  RegionData d;
  ew = std::min(std::abs(ew), r - l);
  eh = std::min(std::abs(eh), b - t);
  // With a corner ellipse under two pixels either way there is nothing to round, and the plain
  // rectangle is returned. This also keeps zero radii out of the divisions below.
  if (ew < 2 || eh < 2) {
    cairo_rectangle_int_t all{l, t, r - l, b - t};
    cairo_region_union_rectangle(d.r, &all);
    return d;
  }
  const double rx = ew / 2.0, ry = eh / 2.0;
  // Middle band, then the rounded rows at the top and bottom.
  cairo_rectangle_int_t band{l, t + static_cast<int>(ry), r - l, std::max(0, (b - t) - 2 * static_cast<int>(ry))};
  cairo_region_union_rectangle(d.r, &band);
  for (int y = t; y < b; ++y) {
    // The truncated radius must match the one used for the band, so that band and corner rows meet
    // without a gap. An eh of 5 gives ry = 2.5 and two corner rows at each end.
    const bool top_row = y < t + static_cast<int>(ry);
    const bool bottom_row = y >= b - static_cast<int>(ry);
    if (!top_row && !bottom_row) continue;
    const double cy = top_row ? t + ry : b - ry;
    const double dy = (y + 0.5 - cy) / ry;
    if (dy * dy > 1.0) continue;
    const double half = rx * std::sqrt(1.0 - dy * dy);
    // The left arc is centred on l + rx and the right arc on r - rx, with everything between them
    // filled. For a box from 0 to 10 with 4 by 4 corners, the top row runs from x0 = 1 to x1 = 9,
    // losing one pixel at each end.
    int x0 = static_cast<int>(std::ceil(l + rx - half - 0.5));
    int x1 = static_cast<int>(std::floor(r - rx + half - 0.5)) + 1;
    x0 = std::max(x0, l);
    x1 = std::min(x1, r);
    if (x1 <= x0) continue;
    cairo_rectangle_int_t row{x0, y, x1 - x0, 1};
    cairo_region_union_rectangle(d.r, &row);
  }
  return d;
}

}  // namespace

// Returns a shared pointer, so the caller's object stays valid even if the handle is deleted
// meanwhile. Unknown and null handles give nullptr.
std::shared_ptr<GdiObject> gdi_object(HGDIOBJ h) {
  std::lock_guard lock(table().mutex);
  auto it = table().objects.find(reinterpret_cast<std::uintptr_t>(h));
  return it == table().objects.end() ? nullptr : it->second;
}

HGDIOBJ add_gdi_object(std::shared_ptr<GdiObject> o) {
  std::lock_guard lock(table().mutex);
  const auto id = table().next;
  // Handles grow in steps of 4 and are not handed out again after deletion, so a stale handle does
  // not find a newer object.
  table().next += 4;
  table().objects[id] = std::move(o);
  return reinterpret_cast<HGDIOBJ>(id);
}

// Hands out the current data without copying. Changing a region swaps in new data, so a holder of
// this pointer keeps the shape as it was when fetched.
std::shared_ptr<RegionData> region_data(HRGN region) {
  auto o = region_obj(region);
  return o ? o->data : nullptr;
}

bool region_contains(const RegionData& r, int x, int y) { return cairo_region_contains_point(r.r, x, y); }

// Cairo keeps a region as non-overlapping rectangles, so the count is enough: none is empty, one
// is a plain rectangle, and an L shape needs at least two.
int region_kind(const RegionData& r) {
  const int n = cairo_region_num_rectangles(r.r);
  return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int region_copy_into(HRGN dest, const RegionData& src) {
  auto o = region_obj(dest);
  if (!o) return ERROR_REGION;
  // Replaces the data rather than editing it, because callers of region_data may still hold the
  // old shape.
  o->data = std::make_shared<RegionData>(src);
  return region_kind(*o->data);
}

namespace {

// Row by row into pixels of their own: every pixel made opaque, and a
// monochrome source turned into the default text (black) and background
// (white) colours of a fresh DC.
SurfacePtr copy_opaque(Surface& in, bool mono) {
  // The new surface is unpainted, so the loops must write every pixel. It needs no lock, as nobody
  // else has it yet.
  auto out = std::make_shared<Surface>(in.width(), in.height(), Surface::Unpainted{});
  {
    std::lock_guard lock(in.mutex());
    const std::uint32_t* src = in.pixels();
    const int src_stride = in.stride_pixels();
    std::uint32_t* dst = out->pixels();
    const int dst_stride = out->stride_pixels();
    for (int y = 0; y < in.height(); ++y) {
      const std::uint32_t* row = src + static_cast<std::size_t>(y) * src_stride;
      std::uint32_t* to = dst + static_cast<std::size_t>(y) * dst_stride;
      if (mono) {
        // Any colour other than black counts as a set bit; alpha is ignored.
        for (int x = 0; x < in.width(); ++x) to[x] = (row[x] & 0xFFFFFFu) ? 0xFFFFFFFFu : 0xFF000000u;
      } else {
        for (int x = 0; x < in.width(); ++x) to[x] = row[x] | 0xFF000000u;
      }
    }
  }
  cairo_surface_mark_dirty(out->cairo());
  return out;
}

bool all_opaque(Surface& s) {
  std::lock_guard lock(s.mutex());
  const std::uint32_t* px = s.pixels();
  const int stride = s.stride_pixels();
  for (int y = 0; y < s.height(); ++y) {
    const std::uint32_t* row = px + static_cast<std::size_t>(y) * stride;
    // ANDs a whole row together, so one pixel with alpha below 0xFF clears a bit that stays
    // cleared. The test then runs once per row instead of once per pixel.
    std::uint32_t all = 0xFF000000u;
    for (int x = 0; x < s.width(); ++x) all &= row[x];
    if ((all & 0xFF000000u) != 0xFF000000u) return false;
  }
  return true;
}

}  // namespace

// Returns pixels that may be changed in place. If they are not shared this is just the current
// surface; otherwise a private copy is made and installed. Fetch the surface anew for each drawing
// operation, since share_opaque_pixels can mark the current one as shared later.
SurfacePtr BitmapObject::pixels_to_write() {
  SurfacePtr shared;
  {
    std::lock_guard lock(mutex_);
    if (!shared_) return surface_;
    shared = surface_;
  }
  // Holders of the shared pixels only ever read them, so they are copied as
  // they are, alpha included; without this bitmap's lock, which a drawing
  // call may take while it holds a surface's.
  auto own = std::make_shared<Surface>(shared->width(), shared->height(), Surface::Unpainted{});
  {
    std::lock_guard pixels(shared->mutex());
    // Cairo may have drawing pending that must reach memory before the pixels are read directly.
    cairo_surface_flush(shared->cairo());
    const std::uint32_t* src = shared->pixels();
    std::uint32_t* dst = own->pixels();
    const std::size_t row_bytes = static_cast<std::size_t>(shared->width()) * sizeof(std::uint32_t);
    // Copies by row, because the two surfaces need not have the same stride.
    for (int y = 0; y < shared->height(); ++y)
      std::memcpy(dst + static_cast<std::size_t>(y) * own->stride_pixels(),
                  src + static_cast<std::size_t>(y) * shared->stride_pixels(), row_bytes);
  }
  cairo_surface_mark_dirty(own->cairo());
  std::lock_guard lock(mutex_);
  // The lock was released during the copy, so the state is checked again. If another thread has
  // already replaced the surface, this copy is dropped and the installed one is returned.
  if (shared_ && surface_ == shared) {
    surface_ = std::move(own);
    shared_ = false;
  }
  return surface_;
}

// Returns opaque pixels that several bitmaps can hold at once, reusing the last result while the
// pixels are unchanged.
SurfacePtr BitmapObject::share_opaque_pixels() {
  SurfacePtr current;
  {
    std::lock_guard lock(mutex_);
    // Must be set before the lock is released: from here on pixels_to_write makes a copy instead
    // of writing into the surface being read below.
    shared_ = true;
    // Comparing pointers is enough, since a write after sharing moves the bitmap to a new surface.
    // opaque_from_ also keeps the old surface alive, so its address cannot be reused for a
    // different one.
    if (opaque_from_ == surface_) return opaque_;
    current = surface_;
  }
  // Nobody writes `current` in place any more: it is read without this
  // bitmap's lock.
  SurfacePtr opaque = bits != 1 && all_opaque(*current) ? current : copy_opaque(*current, bits == 1);
  std::lock_guard lock(mutex_);
  opaque_from_ = current;
  opaque_ = opaque;
  return opaque;
}

// Makes a new 32-bit bitmap handle over shared pixels, even for a monochrome source. Whichever of
// the two bitmaps is written first takes its own copy then. The caller gets a separate handle to
// delete.
HBITMAP copy_bitmap(HBITMAP source) {
  auto from = gdi_object_as<BitmapObject>(source, GdiKind::kBitmap);
  if (!from) return nullptr;
  return static_cast<HBITMAP>(add_gdi_object(std::make_shared<BitmapObject>(from->share_opaque_pixels())));
}

// COLORREF holds red in its lowest byte, while a pixel holds blue there and alpha at the top.
// RGB(51, 153, 255) is 0x00FF9933 as a COLORREF and becomes 0xFF3399FF.
std::uint32_t to_pixel(COLORREF c) {
  return 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
         GetBValue(c);
}

// The inverse of to_pixel for the colour bytes; alpha is dropped.
COLORREF from_pixel(std::uint32_t p) {
  return RGB(static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p));
}

}  // namespace platform::ui

using namespace platform::ui;

// Removes the table's reference only. If it was the last one, the object is destroyed while the
// table lock is held, so no object destructor may call back into the table. Unknown handles give
// FALSE.
BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard lock(table().mutex);
  for (auto& [i, h] : table().stock)
    if (h == object) return TRUE;  // stock objects are never deleted
  // A DC that still has the object selected keeps it alive until it lets go.
  return table().objects.erase(reinterpret_cast<std::uintptr_t>(object)) ? TRUE : FALSE;
}

// Creates each stock object on first request and returns the same handle from then on.
HGDIOBJ GetStockObject(int index) {
  {
    // This lock covers only the lookup; add_gdi_object below takes the same mutex.
    std::lock_guard lock(table().mutex);
    auto it = table().stock.find(index);
    if (it != table().stock.end()) return it->second;
  }
  std::shared_ptr<GdiObject> o;
  switch (index) {
    case WHITE_BRUSH: o = std::make_shared<BrushObject>(RGB(255, 255, 255), false); break;
    case LTGRAY_BRUSH: o = std::make_shared<BrushObject>(RGB(192, 192, 192), false); break;
    case GRAY_BRUSH: o = std::make_shared<BrushObject>(RGB(128, 128, 128), false); break;
    case DKGRAY_BRUSH: o = std::make_shared<BrushObject>(RGB(64, 64, 64), false); break;
    case BLACK_BRUSH: o = std::make_shared<BrushObject>(RGB(0, 0, 0), false); break;
    case NULL_BRUSH: o = std::make_shared<BrushObject>(0, true); break;
    case WHITE_PEN: o = std::make_shared<PenObject>(PS_SOLID, 1, RGB(255, 255, 255)); break;
    case BLACK_PEN: o = std::make_shared<PenObject>(PS_SOLID, 1, RGB(0, 0, 0)); break;
    case NULL_PEN: o = std::make_shared<PenObject>(PS_NULL, 1, 0); break;
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: {
      LOGFONTA lf{};
      lf.lfHeight = -12;
      lf.lfWeight = FW_NORMAL;
      std::strcpy(lf.lfFaceName, "DejaVu Sans");
      o = std::make_shared<FontObject>(lf);
      break;
    }
    default: return nullptr;
  }
  HGDIOBJ h = add_gdi_object(o);
  std::lock_guard lock(table().mutex);
  auto [it, added] = table().stock.emplace(index, h);
  // Two threads may both have created the object. The first handle entered wins, and the loser's
  // object is removed from the table.
  if (!added) table().objects.erase(reinterpret_cast<std::uintptr_t>(h));
  return it->second;
}

// With a null out the call returns the size needed; a buffer that is too small gives 0 and is not
// written to.
int GetObjectA(HGDIOBJ object, int size, LPVOID out) {
  auto o = gdi_object(object);
  if (!o) return 0;
  if (o->kind == GdiKind::kBitmap) {
    if (!out) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    auto& b = static_cast<BitmapObject&>(*o);
    // Asks for the pixels to read, so querying the size of a bitmap that shares its pixels does
    // not force a copy.
    const SurfacePtr px = b.pixels_to_read();
    BITMAP bm{0, px->width(), px->height(), px->width() * (b.bits == 1 ? 1 : 4) / (b.bits == 1 ? 8 : 1), 1,
              static_cast<WORD>(b.bits), nullptr};
    // Monochrome rows are padded to 16 bits: a width of 17 takes two words, so 4 bytes. This
    // replaces the value computed above.
    if (b.bits == 1) bm.bmWidthBytes = ((px->width() + 15) / 16) * 2;
    std::memcpy(out, &bm, sizeof(bm));
    return sizeof(BITMAP);
  }
  if (o->kind == GdiKind::kFont) {
    if (!out) return sizeof(LOGFONTA);
    if (size < static_cast<int>(sizeof(LOGFONTA))) return 0;
    std::memcpy(out, &static_cast<FontObject&>(*o).lf, sizeof(LOGFONTA));
    return sizeof(LOGFONTA);
  }
  if (o->kind == GdiKind::kBrush) {
    if (!out) return sizeof(LOGBRUSH);
    if (size < static_cast<int>(sizeof(LOGBRUSH))) return 0;
    auto& b = static_cast<BrushObject&>(*o);
    LOGBRUSH lb{b.null ? BS_NULL : BS_SOLID, b.color, 0};
    std::memcpy(out, &lb, sizeof(lb));
    return sizeof(LOGBRUSH);
  }
  return 0;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  // A memory DC holding a monochrome bitmap makes monochrome bitmaps.
  int bits = 32;
  // The header's rule for bits allows just 1 and 32, so every other DC gives a colour bitmap.
  if (auto d = dc_object(dc); d && d->memory && d->s.bitmap && d->s.bitmap->bits == 1) bits = 1;
  auto b = std::make_shared<BitmapObject>(width, height, bits);
  // The constructor leaves the pixels unpainted, so they are filled with opaque black before the
  // handle is given out.
  cairo_t* cr = cairo_create(b->pixels_to_write()->cairo());
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  return add_gdi_object(b);
}

HBITMAP CreateBitmap(int width, int height, UINT, UINT bits_per_pixel, const void* bits) {
  if (width <= 0 || height <= 0) return nullptr;
  auto b = std::make_shared<BitmapObject>(width, height, bits_per_pixel == 1 ? 1 : 32);
  // The bitmap has no handle yet, so its pixels are written below without taking the surface lock.
  const SurfacePtr surface = b->pixels_to_write();
  std::uint32_t* px = surface->pixels();
  const int stride = surface->stride_pixels();
  const auto* src = static_cast<const BYTE*>(bits);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // This opaque black is what remains when no bits are passed.
      std::uint32_t v = 0xFF000000u;
      if (src && bits_per_pixel == 1) {
        const int row_bytes = ((width + 15) / 16) * 2;
        // The leftmost pixel is the highest bit of each byte, and rows are padded to 16 bits.
        // Pixel x = 9 is in byte 1 under mask 0x40. A set bit becomes white, a clear one black.
        v = (src[y * row_bytes + x / 8] & (0x80 >> (x % 8))) ? 0xFFFFFFFFu : 0xFF000000u;
      } else if (src && bits_per_pixel == 32) {
        std::uint32_t p;
        // Rows of 32-bit input are packed without padding. memcpy is used because the caller's
        // buffer need not be aligned for 32-bit reads.
        std::memcpy(&p, src + (static_cast<std::size_t>(y) * width + x) * 4, 4);
        v = 0xFF000000u | (p & 0xFFFFFFu);
      }
      px[y * stride + x] = v;
    }
  }
  // Cairo has to be told that the pixels were changed behind its back.
  cairo_surface_mark_dirty(surface->cairo());
  return add_gdi_object(b);
}

// The mask keeps the 24 colour bits and drops the flag byte of a COLORREF.
HBRUSH CreateSolidBrush(COLORREF color) { return add_gdi_object(std::make_shared<BrushObject>(color & 0xFFFFFF, false)); }

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  // A BS_NULL brush is marked hollow, and brush_color then reports no colour for it.
  return add_gdi_object(std::make_shared<BrushObject>(lb->lbColor & 0xFFFFFF, lb->lbStyle == BS_NULL));
}

// A fixed palette. brush_color also reads it, after subtracting one from the small brush value it
// was given.
COLORREF GetSysColor(int index) {
  switch (index) {
    case 5: return RGB(255, 255, 255);   // COLOR_WINDOW
    case 8: return RGB(0, 0, 0);         // COLOR_WINDOWTEXT
    case 13: return RGB(51, 153, 255);   // COLOR_HIGHLIGHT
    case 14: return RGB(255, 255, 255);  // COLOR_HIGHLIGHTTEXT
    case 6: return RGB(100, 100, 100);   // COLOR_WINDOWFRAME
    case 16: return RGB(160, 160, 160);  // COLOR_BTNSHADOW
    case 17: return RGB(109, 109, 109);  // COLOR_GRAYTEXT
    case 18: return RGB(0, 0, 0);        // COLOR_BTNTEXT
    case 20: return RGB(255, 255, 255);  // COLOR_BTNHIGHLIGHT
    case 21: return RGB(105, 105, 105);  // COLOR_3DDKSHADOW
    case 22: return RGB(227, 227, 227);  // COLOR_3DLIGHT
    default: return RGB(240, 240, 240);  // COLOR_BTNFACE and the rest
  }
}

// Keeps one brush per index, so repeated calls return the same handle instead of filling the
// table. Its own mutex is held while CreateSolidBrush takes the table's, so the two must never be
// locked in the opposite order.
HBRUSH GetSysColorBrush(int index) {
  static std::mutex m;
  static std::map<int, HBRUSH> brushes;
  std::lock_guard lock(m);
  auto& b = brushes[index];
  if (!b) b = CreateSolidBrush(GetSysColor(index));
  return b;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  // A width of 0 or less becomes 1, so a visible pen always leaves a mark: plot_line uses the
  // width as the size of its dot.
  return add_gdi_object(std::make_shared<PenObject>(style, std::max(width, 1), color & 0xFFFFFF));
}

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
  if (!lf) return nullptr;
  LOGFONTA copy = *lf;
  // The caller's face name may fill the whole array, so it is cut to make sure it ends in a
  // terminator.
  copy.lfFaceName[LF_FACESIZE - 1] = '\0';
  return add_gdi_object(std::make_shared<FontObject>(copy));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision, DWORD quality,
                  DWORD pitch_and_family, LPCSTR face) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic);
  lf.lfUnderline = static_cast<BYTE>(underline);
  lf.lfStrikeOut = static_cast<BYTE>(strike_out);
  lf.lfCharSet = static_cast<BYTE>(charset);
  lf.lfOutPrecision = static_cast<BYTE>(out_precision);
  lf.lfClipPrecision = static_cast<BYTE>(clip_precision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
  // Copies at most LF_FACESIZE - 1 characters into a zeroed structure, so a longer name is
  // shortened and still terminated. A null face leaves the name empty.
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&lf);
}

// Edges may come in either order: left 10 and right 4 give x = 4 and width 6. Equal edges give an
// empty region.
HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  RegionData d(cairo_rectangle_int_t{left, top, right - left, bottom - top});
  return new_region(d);
}

HRGN CreateRectRgnIndirect(const RECT* r) { return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr; }

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  RegionData d;
  // The centre is kept as a double so that odd sizes stay symmetric: edges 0 and 5 put it at 2.5,
  // the middle of pixel 2.
  add_ellipse_rows(d, (left + right) / 2.0, (top + bottom) / 2.0, (right - left) / 2.0, (bottom - top) / 2.0, top,
                   bottom, left, right);
  return new_region(d);
}

HRGN CreateEllipticRgnIndirect(const RECT* r) {
  return r ? CreateEllipticRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height) {
  return new_region(round_rect_region(left, top, right, bottom, width, height));
}

// dest must already be a region, and its old shape is replaced. For RGN_COPY b is ignored and may
// be null.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
  auto d = region_obj(dest);
  auto ra = region_obj(a);
  auto rb = mode == RGN_COPY ? nullptr : region_obj(b);
  if (!d || !ra || (mode != RGN_COPY && !rb)) return ERROR_REGION;
  // The result is built apart from all the operands, so dest may be the same handle as a or b. An
  // unknown mode returns before dest is touched.
  auto out = std::make_shared<RegionData>(*ra->data);
  switch (mode) {
    case RGN_AND: cairo_region_intersect(out->r, rb->data->r); break;
    case RGN_OR: cairo_region_union(out->r, rb->data->r); break;
    case RGN_XOR: cairo_region_xor(out->r, rb->data->r); break;
    case RGN_DIFF: cairo_region_subtract(out->r, rb->data->r); break;
    case RGN_COPY: break;
    default: return ERROR_REGION;
  }
  d->data = out;
  return region_kind(*out);
}

int OffsetRgn(HRGN region, int dx, int dy) {
  auto o = region_obj(region);
  if (!o) return ERROR_REGION;
  // Moves a copy, so holders of the old data do not see their region shift.
  auto out = std::make_shared<RegionData>(*o->data);
  cairo_region_translate(out->r, dx, dy);
  o->data = out;
  return region_kind(*out);
}

BOOL PtInRegion(HRGN region, int x, int y) {
  auto o = region_obj(region);
  return o && region_contains(*o->data, x, y) ? TRUE : FALSE;
}

int GetRgnBox(HRGN region, LPRECT rect) {
  auto o = region_obj(region);
  if (!o || !rect) return ERROR_REGION;
  cairo_rectangle_int_t e;
  cairo_region_get_extents(o->data->r, &e);
  *rect = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
  return region_kind(*o->data);
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
  auto o = region_obj(region);
  if (!o) return FALSE;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  // Keeps the handle and swaps its shape, leaving earlier holders of the data with the old one.
  o->data = std::make_shared<RegionData>(cairo_rectangle_int_t{left, top, right - left, bottom - top});
  return TRUE;
}

// Compares the pixels covered, not the handles or how the regions were made. An invalid handle
// gives FALSE, even when both are invalid.
BOOL EqualRgn(HRGN a, HRGN b) {
  auto ra = region_obj(a), rb = region_obj(b);
  return ra && rb && cairo_region_equal(ra->data->r, rb->data->r) ? TRUE : FALSE;
}

BOOL SetRect(LPRECT r, int left, int top, int right, int bottom) {
  if (!r) return FALSE;
  *r = RECT{left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
BOOL CopyRect(LPRECT d, const RECT* s) {
  if (!d || !s) return FALSE;
  *d = *s;
  return TRUE;
}
BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx, r->right += dx, r->top += dy, r->bottom += dy;
  return TRUE;
}
// Negative amounts shrink the rectangle, and the edges may cross: -3 on 0 to 4 gives left 3 and
// right 1, which IsRectEmpty treats as empty.
BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx, r->right += dx, r->top -= dy, r->bottom += dy;
  return TRUE;
}
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top ? TRUE : FALSE; }
BOOL IntersectRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // Computed in a local first, so d may point to a or b. Rectangles that only touch have no common
  // pixel: 0 to 5 and 5 to 9 give left 5 and right 5, so d is zeroed and FALSE returned.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *d = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *d = r;
  return TRUE;
}
BOOL UnionRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // An empty rectangle adds nothing, so its coordinates must not stretch the result. The return
  // value is FALSE when both are empty.
  if (IsRectEmpty(a)) return CopyRect(d, b) && !IsRectEmpty(b);
  if (IsRectEmpty(b)) return CopyRect(d, a);
  *d = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
            std::max(a->bottom, b->bottom)};
  return TRUE;
}
// Left and top belong to the rectangle, right and bottom do not, so neighbours that share an edge
// never both contain a point.
BOOL PtInRect(const RECT* r, POINT p) {
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom ? TRUE : FALSE;
}
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom ? TRUE
                                                                                                               : FALSE;
}
// Returns -1 for a zero denominator or a result that does not fit in an int; a caller cannot tell
// this from a true result of -1.
int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  // The product is taken in 64 bits, so only the final quotient has to fit in an int.
  const long long p = static_cast<long long>(number) * numerator;
  // Rounds half away from zero, as Win32 does.
  const long long half = std::llabs(static_cast<long long>(denominator)) / 2;
  // Works on absolute values and puts the sign back afterwards, since integer division truncates
  // towards zero. 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7 * 1 / 2 gives -4.
  const long long q = (p >= 0) == (denominator > 0) ? (std::llabs(p) + half) / std::llabs(static_cast<long long>(denominator))
                                                    : -((std::llabs(p) + half) / std::llabs(static_cast<long long>(denominator)));
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int>(q);
}
