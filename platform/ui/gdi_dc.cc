// Device contexts: window DCs over the top-level window's pixels, memory DCs
// over bitmaps; their drawing state and clipping.
#include <map>
#include <utility>

#include "platform/ui/display.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/window_internal.h"

namespace platform::ui {

namespace {

// Hands out numeric HDC handles for shared DcObject records, each of which pairs a pixel surface
// with an origin, a visible region and a drawing state. Window DCs work out their origin and
// visible region once, at creation, in the pixel coordinates of the top-level window; memory DCs
// take surface and bounds from the selected bitmap. Drawing code looks the handle up with
// dc_object, maps coordinates with dc_to_surface and limits itself to dc_clip. Releasing a window
// DC is what reports its area as changed. The table's mutex guards only the handle map, not the
// state inside a DC.
struct DcTable {
  std::mutex mutex;
  std::map<std::uintptr_t, DcPtr> dcs;
  std::uintptr_t next = 0x30010;
};

// Allocated once and never freed, so a DC call made during static destruction still finds a live
// table.
DcTable& dcs() {
  static DcTable* t = new DcTable;
  return *t;
}

HDC add_dc(DcPtr dc) {
  std::lock_guard lock(dcs().mutex);
  const auto id = dcs().next;
  // Ids only go up, so the handle of a deleted DC finds nothing instead of somebody else's newer
  // DC.
  dcs().next += 4;
  dcs().dcs[id] = std::move(dc);
  return reinterpret_cast<HDC>(id);
}

// One 1x1 monochrome bitmap, made on first use and shared by all memory DCs until they select
// their own.
HBITMAP default_bitmap() {
  static HBITMAP b = CreateBitmap(1, 1, 1, 1, nullptr);
  return b;
}

// The state keeps each object twice: the handle, to give back from SelectObject, and a shared
// pointer, which drawing uses and which keeps the object alive while selected.
void default_objects(DcState& s) {
  s.brush_handle = GetStockObject(WHITE_BRUSH);
  s.brush = gdi_object_as<BrushObject>(s.brush_handle, GdiKind::kBrush);
  s.pen_handle = GetStockObject(BLACK_PEN);
  s.pen = gdi_object_as<PenObject>(s.pen_handle, GdiKind::kPen);
  s.font_handle = GetStockObject(SYSTEM_FONT);
  s.font = gdi_object_as<FontObject>(s.font_handle, GdiKind::kFont);
}

cairo_rectangle_int_t to_cairo(const RECT& r) {
  // An inverted rectangle becomes an empty one here, because negative sizes are raised to 0.
  return cairo_rectangle_int_t{r.left, r.top, std::max<LONG>(0, r.right - r.left), std::max<LONG>(0, r.bottom - r.top)};
}

// Logical -> device units (the mapping mode is always MM_TEXT).
POINT to_device(const DcState& s, int x, int y) {
  // With window_org.x 10 and viewport_org.x 3, logical x 15 becomes device x 8.
  return POINT{x - s.window_org.x + s.viewport_org.x, y - s.window_org.y + s.viewport_org.y};
}

// Gives a fresh copy to edit. States stored by SaveDC share the user_clip pointer, so changing the
// region in place would alter them too. Without a user clip, the starting point is all that the DC
// can draw on.
std::shared_ptr<RegionData> current_clip(const DcObject& dc) {
  if (dc.s.user_clip) return std::make_shared<RegionData>(*dc.s.user_clip);
  return std::make_shared<RegionData>(dc_clip(dc));
}

}  // namespace

// The returned pointer keeps the DC alive after the lock is dropped, even if another thread
// deletes the handle meanwhile. An unknown handle gives null.
DcPtr dc_object(HDC dc) {
  std::lock_guard lock(dcs().mutex);
  auto it = dcs().dcs.find(reinterpret_cast<std::uintptr_t>(dc));
  return it == dcs().dcs.end() ? nullptr : it->second;
}

// Starts from the window's own rectangle and cuts it down by limit_client, ancestors, siblings,
// children and region. The window lock is held throughout, so the tree cannot change halfway. The
// result is a snapshot: a window moved or hidden later does not alter an existing DC.
HDC create_window_dc(HWND hwnd, bool whole_window, const RegionData* limit_client) {
  auto dc = std::make_shared<DcObject>();
  dc->hwnd = hwnd;
  HFONT window_font = nullptr;
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(hwnd);
    if (!w) return nullptr;
    WindowPtr root = find_locked(root_locked(hwnd));
    if (!root || !root->surface) return nullptr;
    dc->surface = root->surface;
    const POINT ro = screen_origin_locked(*root);
    const POINT wo = screen_origin_locked(*w);
    // The window's corner within the top-level surface. With the root at screen (100,100) and the
    // window at (130,150) this is (30,50); a client area starting at (2,20) then puts the DC's
    // origin at (32,70).
    const POINT win{wo.x - ro.x, wo.y - ro.y};
    RECT area = whole_window ? RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top} : w->client;
    dc->origin = POINT{win.x + area.left, win.y + area.top};
    OffsetRect(&area, win.x, win.y);
    // A window that is not seen (it or a parent hidden) draws nothing: its
    // pixels belong to whatever the screen shows there now, such as the page
    // shown in place of its own.
    auto vis = visible_chain_locked(*w) ? std::make_shared<RegionData>(to_cairo(area)) : std::make_shared<RegionData>();
    if (limit_client) {
      RegionData l(*limit_client);
      // The limit arrives in client coordinates, so it is shifted by the client corner even for a
      // whole-window DC.
      cairo_region_translate(l.r, win.x + w->client.left, win.y + w->client.top);
      cairo_region_intersect(vis->r, l.r);
    }
    // Each ancestor's client area clips in turn, up to and including the first window that is not
    // a child itself.
    for (WindowPtr p = w; (p->style & WS_CHILD) && p->parent;) {
      p = find_locked(p->parent);
      if (!p) break;
      RECT pc = screen_client_locked(*p);
      OffsetRect(&pc, -ro.x, -ro.y);
      RegionData l(to_cairo(pc));
      cairo_region_intersect(vis->r, l.r);
    }
    // A child that clips its siblings leaves alone those above it in the
    // z-order (its parent's children before it).
    if ((w->style & WS_CLIPSIBLINGS) && (w->style & WS_CHILD) && w->parent) {
      if (WindowPtr p = find_locked(w->parent)) {
        const RECT pc = screen_client_locked(*p);
        for (HWND sibling : p->children) {
          // The list runs from the top of the z-order down, so the siblings from here on lie below
          // this window and take nothing from it.
          if (sibling == hwnd) break;
          WindowPtr sw = find_locked(sibling);
          if (!sw || !(sw->style & WS_VISIBLE)) continue;
          RECT sr = sw->rect;
          // A sibling's rect is relative to the parent's client area; this moves it into surface
          // coordinates.
          OffsetRect(&sr, pc.left - ro.x, pc.top - ro.y);
          RegionData l(to_cairo(sr));
          cairo_region_subtract(vis->r, l.r);
        }
      }
    }
    // Only a client DC leaves the children out; a whole-window DC may draw across them.
    if (!whole_window && (w->style & WS_CLIPCHILDREN)) {
      for (HWND c : w->children) {
        WindowPtr cw = find_locked(c);
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        RECT cr = cw->rect;
        OffsetRect(&cr, win.x + w->client.left, win.y + w->client.top);
        RegionData l(to_cairo(cr));
        cairo_region_subtract(vis->r, l.r);
      }
    }
    // The top-level window's own region is not applied here; it is cut out when the window is
    // composed for display.
    if (w->region && w != root) {
      RegionData shaped(*w->region);
      cairo_region_translate(shaped.r, win.x, win.y);
      cairo_region_intersect(vis->r, shaped.r);
    }
    dc->visible = vis;
    window_font = w->font;
  }
  // Runs after the window lock is released, so neither the GDI object lookups nor add_dc's table
  // lock nest inside it.
  default_objects(dc->s);
  // If the window's handle yields no font object, the SYSTEM_FONT chosen above stays.
  if (auto f = gdi_object_as<FontObject>(window_font, GdiKind::kFont)) {
    dc->s.font_handle = window_font;
    dc->s.font = f;
  }
  return add_dc(dc);
}

// For code that will draw; code that only reads or measures uses dc_surface_to_read, since a
// bitmap has separate calls for the two. Null when a memory DC has no bitmap.
SurfacePtr dc_surface(const DcObject& dc) {
  if (dc.memory) return dc.s.bitmap ? dc.s.bitmap->pixels_to_write() : nullptr;
  return dc.surface;
}

SurfacePtr dc_surface_to_read(const DcObject& dc) {
  if (dc.memory) return dc.s.bitmap ? dc.s.bitmap->pixels_to_read() : nullptr;
  return dc.surface;
}

// The result is in surface coordinates. The user clip can only narrow the bitmap bounds or visible
// region, never widen them, and a DC with neither gets an empty region.
RegionData dc_clip(const DcObject& dc) {
  RegionData out;
  if (dc.memory) {
    if (auto s = dc_surface_to_read(dc)) {
      cairo_rectangle_int_t all{0, 0, s->width(), s->height()};
      cairo_region_union_rectangle(out.r, &all);
    }
  } else if (dc.visible) {
    cairo_region_union(out.r, dc.visible->r);
  }
  if (dc.s.user_clip) cairo_region_intersect(out.r, dc.s.user_clip->r);
  return out;
}

POINT dc_to_surface(const DcObject& dc, int x, int y) {
  POINT d = to_device(dc.s, x, y);
  // With no window origin, viewport origin 10 and DC origin 32, logical x 5 lands on surface x 47.
  return POINT{d.x + dc.origin.x, d.y + dc.origin.y};
}

// The caller owns the returned context and must destroy it. The DC must have a surface.
cairo_t* dc_cairo(const DcObject& dc) {
  SurfacePtr s = dc_surface(dc);
  cairo_t* cr = cairo_create(s->cairo());
  RegionData clip = dc_clip(dc);
  const int n = cairo_region_num_rectangles(clip.r);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(clip.r, i, &r);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  }
  // With no rectangles added the path is empty, and clipping to it blocks all drawing.
  cairo_clip(cr);
  const POINT o = dc_to_surface(dc, 0, 0);
  // Comes after the clip because the clip rectangles are in surface coordinates; from here on
  // callers draw in logical ones.
  cairo_translate(cr, o.x, o.y);
  return cr;
}

void set_source_color(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

}  // namespace platform::ui

using namespace platform::ui;

HDC GetDC(HWND hwnd) {
  if (!hwnd) {
    // The screen: something to make compatible DCs and bitmaps from and to
    // ask about; drawing on it reaches nothing.
    static SurfacePtr nowhere = std::make_shared<Surface>(1, 1);
    auto dc = std::make_shared<DcObject>();
    dc->surface = nowhere;
    // The empty visible region makes dc_clip empty, so nothing is drawn and a release reports no
    // damage.
    dc->visible = std::make_shared<RegionData>();
    default_objects(dc->s);
    return add_dc(dc);
  }
  return create_window_dc(hwnd, false, nullptr);
}

// Coordinates start at the window's outer corner, frame included, not at the client area.
HDC GetWindowDC(HWND hwnd) { return create_window_dc(hwnd, true, nullptr); }

// The handle is removed under the lock but the change is reported after it, with `d` keeping the
// DC alive. A second release finds nothing and returns 0.
int ReleaseDC(HWND hwnd, HDC dc) {
  DcPtr d;
  {
    std::lock_guard lock(dcs().mutex);
    auto it = dcs().dcs.find(reinterpret_cast<std::uintptr_t>(dc));
    if (it == dcs().dcs.end()) return 0;
    d = it->second;
    dcs().dcs.erase(it);
  }
  if (!d->memory && d->hwnd && d->visible) {
    // What the DC could draw on: the present costs that much, not the
    // whole window.
    cairo_rectangle_int_t e;
    cairo_region_get_extents(d->visible->r, &e);
    // The bounding box, in top-level coordinates even for a child's DC. Visible pieces of 10x10 at
    // (0,0) and 5x5 at (50,20) give (0,0,55,25).
    const RECT damage{e.x, e.y, e.x + e.width, e.y + e.height};
    if (e.width > 0 && e.height > 0) surface_changed(d->hwnd, &damage);
  }
  (void)hwnd;
  return 1;
}

// The argument plays no part. Until a bitmap is selected, drawing reaches only the shared 1x1 one.
HDC CreateCompatibleDC(HDC) {
  auto dc = std::make_shared<DcObject>();
  dc->memory = true;
  default_objects(dc->s);
  dc->s.bitmap_handle = default_bitmap();
  dc->s.bitmap = gdi_object_as<BitmapObject>(dc->s.bitmap_handle, GdiKind::kBitmap);
  return add_dc(dc);
}

// Unlike ReleaseDC, this reports no damage for a window DC.
BOOL DeleteDC(HDC dc) {
  std::lock_guard lock(dcs().mutex);
  return dcs().dcs.erase(reinterpret_cast<std::uintptr_t>(dc)) ? TRUE : FALSE;
}

int SaveDC(HDC dc) {
  DcPtr d = dc_object(dc);
  if (!d) return 0;
  // Copies the whole state, clip and selected objects included. The result is the new depth,
  // counted from 1, which RestoreDC accepts.
  d->saved.push_back(d->s);
  return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
  DcPtr d = dc_object(dc);
  if (!d || d->saved.empty()) return FALSE;
  // Negative values count back from the newest. With three states saved, -1 wraps around to index
  // 2, while -4 wraps to a huge index and is refused below; a positive 2 means index 1.
  std::size_t index = saved < 0 ? d->saved.size() + static_cast<std::size_t>(saved) : static_cast<std::size_t>(saved - 1);
  if (saved == 0 || index >= d->saved.size()) return FALSE;
  d->s = d->saved[index];
  // Drops the restored state and all saved after it, so restoring level 2 of 3 leaves one.
  d->saved.resize(index);
  return TRUE;
}

// The answers are the same for every DC: a fixed 96 dpi and 32 bits, with the size of the primary
// display.
int GetDeviceCaps(HDC, int index) {
  RECT b = display_primary_bounds();
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case HORZRES: return b.right - b.left;
    case VERTRES: return b.bottom - b.top;
    case TECHNOLOGY: return DT_RASDISPLAY;
    default: return 0;
  }
}

HWND WindowFromDC(HDC dc) {
  DcPtr d = dc_object(dc);
  return d ? d->hwnd : nullptr;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DcPtr d = dc_object(dc);
  auto o = gdi_object(object);
  if (!d || !o) return nullptr;
  HGDIOBJ old = nullptr;
  switch (o->kind) {
    case GdiKind::kBitmap:
      // A window DC's pixels belong to its top-level window and cannot be swapped.
      if (!d->memory) return nullptr;
      old = std::exchange(d->s.bitmap_handle, object);
      d->s.bitmap = std::static_pointer_cast<BitmapObject>(o);
      return old;
    case GdiKind::kBrush:
      old = std::exchange(d->s.brush_handle, object);
      d->s.brush = std::static_pointer_cast<BrushObject>(o);
      return old;
    case GdiKind::kPen:
      old = std::exchange(d->s.pen_handle, object);
      d->s.pen = std::static_pointer_cast<PenObject>(o);
      return old;
    case GdiKind::kFont:
      old = std::exchange(d->s.font_handle, object);
      d->s.font = std::static_pointer_cast<FontObject>(o);
      return old;
    case GdiKind::kRegion: {
      const int kind = SelectClipRgn(dc, object);
      // For a region the result is its kind, not an earlier handle; ERROR_REGION is 0 and so comes
      // back as null.
      return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(kind));
    }
  }
  return nullptr;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  DcPtr d = dc_object(dc);
  if (!d) return nullptr;
  switch (type) {
    case 1: return d->s.pen_handle;     // OBJ_PEN
    case 2: return d->s.brush_handle;   // OBJ_BRUSH
    case 6: return d->s.font_handle;    // OBJ_FONT
    case OBJ_BITMAP: return d->s.bitmap_handle;
    default: return nullptr;
  }
}

// Each setter returns the previous value, or `invalid` when there is no such DC. The new value is
// stored unchecked.
#define DC_SETTER(name, field, type, invalid)   \
  type name(HDC dc, type value) {               \
    DcPtr d = dc_object(dc);                    \
    if (!d) return invalid;                     \
    return std::exchange(d->s.field, value);    \
  }
DC_SETTER(SetTextColor, text, COLORREF, CLR_INVALID)
DC_SETTER(SetBkColor, bk, COLORREF, CLR_INVALID)
DC_SETTER(SetBkMode, bk_mode, int, 0)
DC_SETTER(SetStretchBltMode, stretch_mode, int, 0)
DC_SETTER(SetGraphicsMode, graphics_mode, int, 0)
#undef DC_SETTER

COLORREF GetTextColor(HDC dc) {
  DcPtr d = dc_object(dc);
  return d ? d->s.text : CLR_INVALID;
}
COLORREF GetBkColor(HDC dc) {
  DcPtr d = dc_object(dc);
  return d ? d->s.bk : CLR_INVALID;
}
int GetBkMode(HDC dc) {
  DcPtr d = dc_object(dc);
  return d ? d->s.bk_mode : 0;
}

BOOL SetWorldTransform(HDC dc, const XFORM* xform) {
  DcPtr d = dc_object(dc);
  // The caller has to switch to GM_ADVANCED first. The matrix is kept apart from the origins:
  // dc_to_surface does not apply it.
  if (!d || !xform || d->s.graphics_mode != GM_ADVANCED) return FALSE;
  d->s.xform = *xform;
  return TRUE;
}

BOOL GetWorldTransform(HDC dc, XFORM* xform) {
  DcPtr d = dc_object(dc);
  if (!d || !xform) return FALSE;
  *xform = d->s.xform;
  return TRUE;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old) {
  DcPtr d = dc_object(dc);
  if (!d) return FALSE;
  if (old) *old = d->s.viewport_org;
  // A user clip already set stays where it is, because it is stored in surface coordinates.
  d->s.viewport_org = POINT{x, y};
  return TRUE;
}

BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old) {
  DcPtr d = dc_object(dc);
  if (!d) return FALSE;
  if (old) *old = d->s.window_org;
  d->s.window_org = POINT{x, y};
  return TRUE;
}

BOOL GetViewportOrgEx(HDC dc, LPPOINT out) {
  DcPtr d = dc_object(dc);
  if (!d || !out) return FALSE;
  *out = d->s.viewport_org;
  return TRUE;
}

BOOL GetWindowOrgEx(HDC dc, LPPOINT out) {
  DcPtr d = dc_object(dc);
  if (!d || !out) return FALSE;
  *out = d->s.window_org;
  return TRUE;
}

int GetMapMode(HDC) { return MM_TEXT; }
int SetMapMode(HDC, int) { return MM_TEXT; }

int GetClipBox(HDC dc, LPRECT rect) {
  DcPtr d = dc_object(dc);
  if (!d || !rect) return ERROR_REGION;
  RegionData clip = dc_clip(*d);
  cairo_rectangle_int_t e;
  cairo_region_get_extents(clip.r, &e);
  // Mapping is a pure shift, so subtracting the position of logical (0,0) undoes it: a clip
  // starting at surface x 40 with o.x 32 reports left 8.
  const POINT o = dc_to_surface(*d, 0, 0);
  *rect = RECT{e.x - o.x, e.y - o.y, e.x - o.x + e.width, e.y - o.y + e.height};
  return region_kind(clip);
}

int SelectClipRgn(HDC dc, HRGN region) {
  DcPtr d = dc_object(dc);
  if (!d) return ERROR_REGION;
  if (!region) {
    // Only the user clip goes; the visible region still limits the DC.
    d->s.user_clip.reset();
  } else {
    auto data = region_data(region);
    if (!data) return ERROR_REGION;
    auto clip = std::make_shared<RegionData>(*data);
    // The region counts as device units, so only the DC's origin is added, not the viewport or
    // window origin. Working on a copy leaves the caller's region untouched and free to change.
    cairo_region_translate(clip->r, d->origin.x, d->origin.y);
    d->s.user_clip = clip;
  }
  return region_kind(dc_clip(*d));
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
  DcPtr d = dc_object(dc);
  if (!d) return ERROR_REGION;
  auto clip = current_clip(*d);
  // Unlike SelectClipRgn, the corners pass through the viewport and window origins too. Reversed
  // corners make an empty rectangle, which cuts nothing.
  const POINT a = dc_to_surface(*d, left, top), b = dc_to_surface(*d, right, bottom);
  RegionData cut(to_cairo(RECT{a.x, a.y, b.x, b.y}));
  cairo_region_subtract(clip->r, cut.r);
  d->s.user_clip = clip;
  return region_kind(dc_clip(*d));
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  DcPtr d = dc_object(dc);
  if (!d) return ERROR_REGION;
  auto clip = current_clip(*d);
  const POINT a = dc_to_surface(*d, left, top), b = dc_to_surface(*d, right, bottom);
  // Reversed corners make `keep` empty here, which leaves nothing to draw on until the clip is
  // reset or an earlier state restored.
  RegionData keep(to_cairo(RECT{a.x, a.y, b.x, b.y}));
  cairo_region_intersect(clip->r, keep.r);
  d->s.user_clip = clip;
  return region_kind(dc_clip(*d));
}
