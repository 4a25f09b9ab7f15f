// Block transfers on our own pixels: raster operations, stretching (nearest
// pixel, as COLORONCOLOR), colour keys, monochrome conversion, DIBs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/ui/gdi_internal.h"

namespace platform::ui {

namespace {

// The source rectangle of a transfer (width x height, by which a stretch is
// scaled), of which only the part that lands inside the destination's clip
// is copied: cols x rows pixels from (x0, y0) of it. Pixels outside the
// source's surface (or, for a window DC, outside its visible part) are
// missing.
struct SourceImage {
  int width = 0;
  int height = 0;
  int x0 = 0, y0 = 0, cols = 0, rows = 0;
  std::vector<std::uint32_t> px;
  std::vector<bool> present;  // empty: every pixel is there
  bool mono = false;
  COLORREF bk = 0;  // the source DC's background colour (colour -> mono)
  // The pixel at (u, v) of the source rectangle; false when it is missing.
  bool get(int u, int v, std::uint32_t* out) const {
    u -= x0;
    v -= y0;
    if (u < 0 || v < 0 || u >= cols || v >= rows) return false;
    const std::size_t i = static_cast<std::size_t>(v) * cols + u;
    if (!present.empty() && !present[i]) return false;
    *out = px[i];
    return true;
  }
};

bool uses_source(DWORD rop) {
  const unsigned c = (rop >> 16) & 0xFF;
  return ((c >> 2) ^ c) & 0x33;
}

// Copies `part` (in the source rectangle's own coordinates) of the source
// rectangle at (sx, sy), sw x sh, row by row from the pixels the source DC
// may read.
SourceImage snapshot(const DcObject& src, int sx, int sy, int sw, int sh, const cairo_rectangle_int_t& part) {
  SourceImage img;
  img.width = sw;
  img.height = sh;
  img.x0 = part.x;
  img.y0 = part.y;
  img.cols = part.width;
  img.rows = part.height;
  img.px.assign(static_cast<std::size_t>(img.cols) * img.rows, 0);
  img.present.assign(img.px.size(), false);
  img.mono = src.memory && src.s.bitmap && src.s.bitmap->bits == 1;
  img.bk = src.s.bk;
  SurfacePtr s = dc_surface_to_read(src);
  if (!s) return img;
  std::lock_guard lock(s->mutex());
  const POINT o = dc_to_surface(src, sx + part.x, sy + part.y);
  // What may be read: the surface, and of a window DC its visible part.
  RegionData readable(cairo_rectangle_int_t{0, 0, s->width(), s->height()});
  if (!src.memory) {
    RegionData clip = dc_clip(src);
    cairo_region_intersect(readable.r, clip.r);
  }
  const cairo_rectangle_int_t wanted{o.x, o.y, img.cols, img.rows};
  cairo_region_intersect_rectangle(readable.r, &wanted);
  if (cairo_region_contains_rectangle(readable.r, &wanted) == CAIRO_REGION_OVERLAP_IN)
    img.present.clear();  // every pixel is there
  const std::uint32_t* px = s->pixels();
  const int stride = s->stride_pixels();
  const int n = cairo_region_num_rectangles(readable.r);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(readable.r, i, &r);
    for (int y = r.y; y < r.y + r.height; ++y) {
      const std::size_t at = static_cast<std::size_t>(y - o.y) * img.cols + static_cast<std::size_t>(r.x - o.x);
      std::memcpy(img.px.data() + at, px + static_cast<std::size_t>(y) * stride + r.x,
                  static_cast<std::size_t>(r.width) * sizeof(std::uint32_t));
      if (!img.present.empty()) std::fill_n(img.present.begin() + static_cast<std::ptrdiff_t>(at), r.width, true);
    }
  }
  return img;
}

// The destination rectangle after the DC's world transform (GM_ADVANCED):
// axis-aligned transforms only, which turn into mirrored transfers.
void transform_dest(const DcObject& d, int& x, int& y, int& w, int& h) {
  if (d.s.graphics_mode != GM_ADVANCED) return;
  const XFORM& t = d.s.xform;
  auto map = [&](double px, double py, double& ox, double& oy) {
    ox = px * t.eM11 + py * t.eM21 + t.eDx;
    oy = px * t.eM12 + py * t.eM22 + t.eDy;
  };
  double ax, ay, bx, by;
  map(x, y, ax, ay);
  map(x + w, y + h, bx, by);
  x = static_cast<int>(std::lround(ax));
  y = static_cast<int>(std::lround(ay));
  w = static_cast<int>(std::lround(bx - ax));
  h = static_cast<int>(std::lround(by - ay));
}

struct BlitRequest {
  int x, y, w, h;  // destination, logical; negative sizes mirror
  DWORD rop;
  std::optional<COLORREF> key;
};

// Source column or row `d` of `n` destination ones for `size` source ones:
// the nearest pixel, mirrored when asked.
int source_index(int d, int n, int size, bool flip) {
  const int i = n == size ? d : static_cast<int>((static_cast<long long>(d) * 2 + 1) * size / (2LL * n));
  return flip ? size - 1 - i : i;
}

// SRCCOPY of colour pixels (a video frame's case): the source pixel made
// opaque, what the raster operation gives, without its per-pixel work.
// `r` holds the top-left corner already unmirrored and the signed sizes.
void copy_source(DcObject& d, const SourceImage& src, const BlitRequest& r) {
  const bool flip_x = r.w < 0, flip_y = r.h < 0;
  const int w = std::abs(r.w), h = std::abs(r.h);
  const POINT origin = dc_to_surface(d, r.x, r.y);
  if (!flip_x && !flip_y && w == src.width && h == src.height && src.present.empty()) {
    // One to one from a source read whole: straight rows.
    for_each_run(d, surface_rect(d, r.x, r.y, r.x + w, r.y + h), [&](int y, int x0, int x1, std::uint32_t* row) {
      const int u0 = x0 - origin.x - src.x0, v = y - origin.y - src.y0;
      if (v < 0 || v >= src.rows || u0 < 0 || u0 + (x1 - x0) > src.cols) return;
      const std::uint32_t* from = src.px.data() + static_cast<std::size_t>(v) * src.cols + u0;
      for (int x = x0; x < x1; ++x) row[x] = *from++ | 0xFF000000u;
    });
    return;
  }
  for_each_run(d, surface_rect(d, r.x, r.y, r.x + w, r.y + h), [&](int y, int x0, int x1, std::uint32_t* row) {
    const int v = source_index(y - origin.y, h, src.height, flip_y);
    if (v < 0 || v >= src.height) return;
    for (int x = x0; x < x1; ++x) {
      const int u = source_index(x - origin.x, w, src.width, flip_x);
      std::uint32_t p = 0;
      if (src.get(u, v, &p)) row[x] = p | 0xFF000000u;
    }
  });
}

void transfer(DcObject& d, const SourceImage* src, const BlitRequest& r) {
  if (r.w == 0 || r.h == 0) return;
  const bool flip_x = r.w < 0, flip_y = r.h < 0;
  const int w = std::abs(r.w), h = std::abs(r.h);
  const int left = flip_x ? r.x + r.w : r.x, top = flip_y ? r.y + r.h : r.y;
  const POINT origin = dc_to_surface(d, left, top);
  const bool dst_mono = d.memory && d.s.bitmap && d.s.bitmap->bits == 1;
  COLORREF pc = 0;
  dc_brush_color(d, &pc);
  const std::uint32_t pattern = to_pixel(pc);
  const std::uint32_t text = to_pixel(d.s.text), bk = to_pixel(d.s.bk);
  if (src && r.rop == SRCCOPY && !r.key && !src->mono && !dst_mono) {
    copy_source(d, *src, BlitRequest{left, top, r.w, r.h, r.rop, std::nullopt});
    return;
  }
  for_each_run(d, surface_rect(d, left, top, left + w, top + h), [&](int y, int x0, int x1, std::uint32_t* row) {
    const int dy = y - origin.y;
    for (int x = x0; x < x1; ++x) {
      std::uint32_t s = 0;
      if (src) {
        const int u = source_index(x - origin.x, w, src->width, flip_x);
        const int v = source_index(dy, h, src->height, flip_y);
        if (!src->get(u, v, &s)) continue;
        s |= 0xFF000000u;
        if (r.key && (s & 0xFFFFFFu) == (to_pixel(*r.key) & 0xFFFFFFu)) continue;
        if (src->mono && !dst_mono) {
          s = (s & 0xFFFFFFu) ? bk : text;
        } else if (!src->mono && dst_mono) {
          s = (s & 0xFFFFFFu) == (to_pixel(src->bk) & 0xFFFFFFu) ? 0xFFFFFFFFu : 0xFF000000u;
        }
      }
      std::uint32_t out = apply_rop(r.rop, pattern, s, row[x]);
      if (dst_mono) out = (out & 0xFFFFFFu) == 0xFFFFFFu ? 0xFFFFFFFFu : 0xFF000000u;
      row[x] = out;
    }
  });
}

// The part of a sw x sh source rectangle that lands inside the
// destination's clip (in the source rectangle's coordinates): a repaint of
// a small area through a large picture (a page background under one
// label) reads only what it paints. False when nothing lands.
bool source_part(const DcObject& d, const BlitRequest& r, int sw, int sh, cairo_rectangle_int_t* part) {
  if (r.w == 0 || r.h == 0) return false;
  const bool flip_x = r.w < 0, flip_y = r.h < 0;
  const int w = std::abs(r.w), h = std::abs(r.h);
  const int left = flip_x ? r.x + r.w : r.x, top = flip_y ? r.y + r.h : r.y;
  const POINT origin = dc_to_surface(d, left, top);
  SurfacePtr surface = dc_surface_to_read(d);
  if (!surface) return false;
  RegionData area = surface_rect(d, left, top, left + w, top + h);
  RegionData clip = dc_clip(d);
  cairo_region_intersect(area.r, clip.r);
  const cairo_rectangle_int_t all{0, 0, surface->width(), surface->height()};
  cairo_region_intersect_rectangle(area.r, &all);
  if (cairo_region_is_empty(area.r)) return false;
  cairo_rectangle_int_t e;
  cairo_region_get_extents(area.r, &e);
  const int u0 = source_index(e.x - origin.x, w, sw, flip_x), u1 = source_index(e.x + e.width - 1 - origin.x, w, sw, flip_x);
  const int v0 = source_index(e.y - origin.y, h, sh, flip_y), v1 = source_index(e.y + e.height - 1 - origin.y, h, sh, flip_y);
  const int ul = std::clamp(std::min(u0, u1), 0, sw - 1), ur = std::clamp(std::max(u0, u1), 0, sw - 1);
  const int vt = std::clamp(std::min(v0, v1), 0, sh - 1), vb = std::clamp(std::max(v0, v1), 0, sh - 1);
  *part = cairo_rectangle_int_t{ul, vt, ur - ul + 1, vb - vt + 1};
  return true;
}

bool blit(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop,
          std::optional<COLORREF> key) {
  DcPtr d = dc_object(dest);
  if (!d || !dc_surface_to_read(*d)) return false;
  transform_dest(*d, x, y, w, h);
  if (!uses_source(rop) && !key) {
    transfer(*d, nullptr, BlitRequest{x, y, w, h, rop, key});
    return true;
  }
  DcPtr s = dc_object(src);
  if (!s || !dc_surface_to_read(*s)) return false;
  // A negative source size mirrors into the same destination rectangle.
  if (sw < 0) sx += sw, sw = -sw, x += w, w = -w;
  if (sh < 0) sy += sh, sh = -sh, y += h, h = -h;
  if (sw == 0 || sh == 0) return false;
  cairo_rectangle_int_t part{};
  if (!source_part(*d, BlitRequest{x, y, w, h, rop, key}, sw, sh, &part)) return true;  // nothing to paint
  SourceImage img = snapshot(*s, sx, sy, sw, sh, part);
  transfer(*d, &img, BlitRequest{x, y, w, h, rop, key});
  return true;
}

}  // namespace

}  // namespace platform::ui

using namespace platform::ui;

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
  return blit(dest, x, y, width, height, src, sx, sy, width, height, rop, std::nullopt) ? TRUE : FALSE;
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, int swidth, int sheight,
                DWORD rop) {
  return blit(dest, x, y, width, height, src, sx, sy, swidth, sheight, rop, std::nullopt) ? TRUE : FALSE;
}

BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, int swidth, int sheight,
                    UINT key) {
  if (width < 0 || height < 0 || swidth < 0 || sheight < 0) return FALSE;  // no mirroring here, as on Win32
  return blit(dest, x, y, width, height, src, sx, sy, swidth, sheight, SRCCOPY, static_cast<COLORREF>(key & 0xFFFFFF))
             ? TRUE
             : FALSE;
}

namespace {

// The source rectangle of a DIB as opaque pixels, top row first. A rectangle
// inside the picture (the usual case) is copied row by row and needs no
// per-pixel record of what is there.
SourceImage dib_source(const BYTE* base, int iw, int ih, int bpp, bool bottom_up, int sx, int sy, int sw, int sh) {
  const std::size_t stride = (static_cast<std::size_t>(iw) * bpp + 3) & ~static_cast<std::size_t>(3);
  const bool inside = sx >= 0 && sy >= 0 && sx <= iw - sw && sy <= ih - sh;
  SourceImage img;
  img.width = img.cols = sw;
  img.height = img.rows = sh;
  img.px.resize(static_cast<std::size_t>(sw) * sh);
  if (!inside) img.present.assign(img.px.size(), false);
  for (int v = 0; v < sh; ++v) {
    const int row = sy + v;  // top-down row of the picture
    std::uint32_t* out = img.px.data() + static_cast<std::size_t>(v) * sw;
    if (row < 0 || row >= ih) {
      std::fill(out, out + sw, 0u);
      continue;
    }
    const BYTE* line = base + static_cast<std::size_t>(bottom_up ? ih - 1 - row : row) * stride;
    for (int u = 0; u < sw; ++u) {
      const int col = sx + u;
      if (col < 0 || col >= iw) {
        out[u] = 0;
        continue;
      }
      const BYTE* p = line + static_cast<std::size_t>(col) * bpp;
      out[u] = 0xFF000000u | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
      if (!inside) img.present[static_cast<std::size_t>(v) * sw + u] = true;
    }
  }
  return img;
}

}  // namespace

int StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int swidth, int sheight,
                  const void* bits, const BITMAPINFO* info, UINT, DWORD rop) {
  DcPtr d = dc_object(dc);
  if (!d || !bits || !info) return 0;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB || (h.biBitCount != 32 && h.biBitCount != 24))
    return 0;
  const int iw = std::abs(h.biWidth), ih = std::abs(h.biHeight);
  if (iw == 0 || ih == 0 || swidth == 0 || sheight == 0) return 0;
  const int bpp = h.biBitCount / 8;
  const bool bottom_up = h.biHeight > 0;
  const int sw = std::abs(swidth), sh = std::abs(sheight);
  SourceImage img = dib_source(static_cast<const BYTE*>(bits), iw, ih, bpp, bottom_up, sx, sy, sw, sh);
  int dx = x, dy = y, dw = width, dh = height;
  if (swidth < 0) dw = -dw;
  if (sheight < 0) dh = -dh;
  transform_dest(*d, dx, dy, dw, dh);
  transfer(*d, &img, BlitRequest{dx, dy, dw, dh, rop, std::nullopt});
  return sh;
}
