// GDI objects and device contexts behind their handles.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/surface.h"

namespace platform::ui {

// A set of pixels as integer rectangles.
struct RegionData {
  RegionData() : r(cairo_region_create()) {}
  explicit RegionData(const cairo_rectangle_int_t& rect) : r(cairo_region_create_rectangle(&rect)) {}
  RegionData(const RegionData& o) : r(cairo_region_copy(o.r)) {}
  RegionData& operator=(const RegionData&) = delete;
  ~RegionData() { cairo_region_destroy(r); }
  cairo_region_t* r;
};

enum class GdiKind { kBitmap, kBrush, kPen, kFont, kRegion };

struct GdiObject {
  explicit GdiObject(GdiKind k) : kind(k) {}
  virtual ~GdiObject() = default;
  GdiKind kind;
};

// A bitmap's pixels may be shared with other bitmaps (every copy of a loaded
// skin picture shares the picture's pixels): a bitmap that shares them takes
// a copy of its own before its first write, so a write never shows through
// another holder, and a copy that is only ever read costs no pixels.
class BitmapObject : public GdiObject {
 public:
  // Every maker of a bitmap writes all its pixels, so none is painted first.
  BitmapObject(int w, int h, int bpp)
      : GdiObject(GdiKind::kBitmap), bits(bpp), surface_(std::make_shared<Surface>(w, h, Surface::Unpainted{})) {}
  // A 32-bit bitmap over `shared` pixels, which nobody may write in place.
  explicit BitmapObject(SurfacePtr shared)
      : GdiObject(GdiKind::kBitmap), bits(32), surface_(std::move(shared)), shared_(true) {}

  // The pixels as they are, to read.
  SurfacePtr pixels_to_read() const {
    std::lock_guard lock(mutex_);
    return surface_;
  }
  // The pixels to write into: this bitmap's own.
  SurfacePtr pixels_to_write();
  // The pixels as an opaque colour picture (what a SRCCOPY of them into a
  // colour bitmap gives), to be shared: made once for each version of the
  // pixels, and this bitmap's next write goes to a copy of its own.
  SurfacePtr share_opaque_pixels();

  const int bits;  // 1 for monochrome masks, 32 otherwise

 private:
  mutable std::mutex mutex_;
  SurfacePtr surface_;
  bool shared_ = false;
  SurfacePtr opaque_from_, opaque_;  // the last opaque picture and what it was made from
};

struct BrushObject : GdiObject {
  BrushObject(COLORREF c, bool hollow) : GdiObject(GdiKind::kBrush), color(c), null(hollow) {}
  COLORREF color;
  bool null;
};

struct PenObject : GdiObject {
  PenObject(int s, int w, COLORREF c) : GdiObject(GdiKind::kPen), style(s), width(w), color(c) {}
  int style;
  int width;
  COLORREF color;
};

struct FontObject : GdiObject {
  explicit FontObject(const LOGFONTA& l) : GdiObject(GdiKind::kFont), lf(l) {}
  LOGFONTA lf;
};

struct RegionObject : GdiObject {
  RegionObject() : GdiObject(GdiKind::kRegion), data(std::make_shared<RegionData>()) {}
  std::shared_ptr<RegionData> data;
};

struct DcState {
  std::shared_ptr<BitmapObject> bitmap;  // memory DCs
  std::shared_ptr<BrushObject> brush;
  std::shared_ptr<PenObject> pen;
  std::shared_ptr<FontObject> font;
  HGDIOBJ bitmap_handle = nullptr, brush_handle = nullptr, pen_handle = nullptr, font_handle = nullptr;
  COLORREF text = RGB(0, 0, 0);
  COLORREF bk = RGB(255, 255, 255);
  int bk_mode = OPAQUE;
  int stretch_mode = BLACKONWHITE;
  int graphics_mode = GM_COMPATIBLE;
  XFORM xform{1, 0, 0, 1, 0, 0};
  POINT pos{0, 0};
  POINT window_org{0, 0};
  POINT viewport_org{0, 0};
  std::shared_ptr<RegionData> user_clip;  // in surface coordinates, null: none
};

struct DcObject {
  HWND hwnd = nullptr;          // window DCs
  bool memory = false;
  SurfacePtr surface;           // window DCs: the top-level window's pixels
  POINT origin{0, 0};           // where device (0, 0) lies in the surface
  std::shared_ptr<RegionData> visible;  // window DCs: the window's visible pixels (surface coordinates)
  DcState s;
  std::vector<DcState> saved;
};

using DcPtr = std::shared_ptr<DcObject>;

std::shared_ptr<GdiObject> gdi_object(HGDIOBJ h);
template <class T>
std::shared_ptr<T> gdi_object_as(HGDIOBJ h, GdiKind kind) {
  auto o = gdi_object(h);
  return o && o->kind == kind ? std::static_pointer_cast<T>(o) : nullptr;
}
HGDIOBJ add_gdi_object(std::shared_ptr<GdiObject> o);
DcPtr dc_object(HDC dc);

// Window side. limit_client: the part of the client area the DC may paint
// (a paint's update region), none for all of it.
HDC create_window_dc(HWND hwnd, bool whole_window, const RegionData* limit_client);
std::shared_ptr<RegionData> region_data(HRGN region);
bool region_contains(const RegionData& r, int x, int y);
int region_copy_into(HRGN dest, const RegionData& src);
int region_kind(const RegionData& r);

// Drawing side: the surface a DC draws into, its effective clip in surface
// coordinates, and logical -> surface coordinates.
// dc_surface is for drawing (a memory DC's bitmap gets pixels of its own
// first); dc_surface_to_read for reading pixels or sizes only.
SurfacePtr dc_surface(const DcObject& dc);
SurfacePtr dc_surface_to_read(const DcObject& dc);
RegionData dc_clip(const DcObject& dc);
POINT dc_to_surface(const DcObject& dc, int x, int y);
// A cairo context on the DC's surface with its clip and coordinate offset
// applied (logical units). The caller holds the surface lock.
cairo_t* dc_cairo(const DcObject& dc);
void set_source_color(cairo_t* cr, COLORREF c);
std::uint32_t to_pixel(COLORREF c);
COLORREF from_pixel(std::uint32_t p);

}  // namespace platform::ui

namespace platform::ui {

// The clipped runs of `area` (surface coordinates) in `surface`, which the
// DC draws on or reads, under the surface lock: fn(y, x0, x1, row).
template <class Fn>
void visit_runs(Surface& s, const DcObject& dc, const RegionData& area, Fn&& fn) {
  std::lock_guard lock(s.mutex());
  RegionData clip = dc_clip(dc);
  cairo_region_intersect(clip.r, area.r);
  std::uint32_t* px = s.pixels();
  const int stride = s.stride_pixels();
  const int n = cairo_region_num_rectangles(clip.r);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(clip.r, i, &r);
    const int x0 = std::max(r.x, 0), x1 = std::min(r.x + r.width, s.width());
    for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, s.height()); ++y)
      if (x1 > x0) fn(y, x0, x1, px + static_cast<std::size_t>(y) * stride);
  }
}

// Pixel access under the surface lock. The area is in surface coordinates;
// fn(y, x0, x1, row) is called for each clipped run of pixels of a row.
template <class Fn>
void for_each_run(const DcObject& dc, const RegionData& area, Fn&& fn) {
  SurfacePtr s = dc_surface(dc);
  if (!s) return;
  visit_runs(*s, dc, area, fn);
  cairo_surface_mark_dirty(s->cairo());
}

// The same for reading only: fn(y, x0, x1, const row).
template <class Fn>
void for_each_run_to_read(const DcObject& dc, const RegionData& area, Fn&& fn) {
  SurfacePtr s = dc_surface_to_read(dc);
  if (!s) return;
  visit_runs(*s, dc, area, [&](int y, int x0, int x1, const std::uint32_t* row) { fn(y, x0, x1, row); });
}

// Logical rectangle -> region in surface coordinates.
RegionData surface_rect(const DcObject& dc, int left, int top, int right, int bottom);
// The colour of a brush handle, which may also be a system colour index + 1.
bool brush_color(HBRUSH brush, COLORREF* out);
// The colour of the brush selected into a DC (which lives on while selected,
// even when its handle was deleted).
bool dc_brush_color(const DcObject& dc, COLORREF* out);
// The ternary raster operation on 24-bit colours.
std::uint32_t apply_rop(DWORD rop, std::uint32_t pattern, std::uint32_t src, std::uint32_t dst);

}  // namespace platform::ui
