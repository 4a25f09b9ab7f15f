// Text through Pango: fonts by face and size (fontconfig picks the nearest
// installed face), drawing with the DrawText alignment flags, measuring.
#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/ui/ansi_text.h"
#include "platform/ui/gdi_internal.h"

namespace platform::ui {

namespace {

// Logical font heights above zero are cell heights; Pango wants the em size.
constexpr double kEmPerCell = 0.86;

std::string strip_prefixes(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      if (i + 1 < s.size() && s[i + 1] == '&') out += '&', ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

// Faces the system's windows name that Debian does not ship, and the free
// faces that stand in for them, all of them installed with the program's
// packages, so that text is drawn alike on every machine whatever other
// fonts it has (fontconfig's own choice for a missing face depends on what
// is installed: Nimbus Sans for Arial once the URW fonts are there). The
// Latin faces go to their metric-compatible Liberation faces
// (fonts-liberation2) where there is one, the other sans-serif GUI faces to
// DejaVu Sans (fonts-dejavu-core); the Korean and Japanese GUI faces become
// Nanum Gothic (fonts-nanum), the seven-segment display face DSEG7
// (fonts-dseg). Other names go to fontconfig as they are.
std::string map_face(const std::string& face) {
  static const std::pair<const char*, const char*> kMap[] = {
      {"", "DejaVu Sans"},
      {"Sans", "DejaVu Sans"},
      {"Arial", "Liberation Sans"},
      {"Helvetica", "Liberation Sans"},
      {"Arial Narrow", "Liberation Sans Narrow"},
      {"Times New Roman", "Liberation Serif"},
      {"Times", "Liberation Serif"},
      {"Courier New", "Liberation Mono"},
      {"Courier", "Liberation Mono"},
      {"Tahoma", "DejaVu Sans"},
      {"Verdana", "DejaVu Sans"},
      {"MS Sans Serif", "DejaVu Sans"},
      {"Microsoft Sans Serif", "DejaVu Sans"},
      {"Segoe UI", "DejaVu Sans"},
      {"System", "DejaVu Sans"},
      {"Lucida Console", "DejaVu Sans Mono"},
      {"Consolas", "DejaVu Sans Mono"},
      {"DS-Digital", "DSEG7 Classic"},
      {"MS PGothic", "NanumGothic"},
      {"MS Gothic", "NanumGothic"},
      {"MS UI Gothic", "NanumGothic"},
      {"Gulim", "NanumGothic"},
      {"GulimChe", "NanumGothicCoding"},
      {"Dotum", "NanumGothic"},
      {"DotumChe", "NanumGothicCoding"},
      {"Malgun Gothic", "NanumGothic"},
      {"Batang", "NanumMyeongjo"},
      {"Gungsuh", "NanumMyeongjo"},
      {"MS Shell Dlg", "NanumGothic"},
      {"MS Shell Dlg 2", "NanumGothic"},
      {"\xea\xb5\xb4\xeb\xa6\xbc", "NanumGothic"},                          // Gulim in Korean
      {"\xeb\x8f\x8b\xec\x9b\x80", "NanumGothic"},                          // Dotum
      {"\xeb\xa7\x91\xec\x9d\x80 \xea\xb3\xa0\xeb\x94\x95", "NanumGothic"},  // Malgun Gothic
      {"\xeb\xb0\x94\xed\x83\x95", "NanumMyeongjo"},                          // Batang
  };
  for (const auto& [from, to] : kMap)
    if (g_ascii_strcasecmp(face.c_str(), from) == 0) return to;
  return face;
}

PangoFontDescription* describe(const LOGFONTA& lf) {
  PangoFontDescription* d = pango_font_description_new();
  std::string face(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
  face = map_face(ansi_to_utf8(face.c_str(), static_cast<int>(face.size())));
  pango_font_description_set_family(d, face.c_str());
  double px = 12;
  if (lf.lfHeight < 0) px = -lf.lfHeight;
  if (lf.lfHeight > 0) px = lf.lfHeight * kEmPerCell;
  pango_font_description_set_absolute_size(d, px * PANGO_SCALE);
  const int weight = lf.lfWeight == 0 ? 400 : std::clamp<int>(lf.lfWeight, 100, 1000);
  pango_font_description_set_weight(d, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(d, lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

// Antialiased, unhinted text, so that measurements do not depend on the
// surface it is drawn on.
void configure(PangoContext* ctx) {
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(ctx, o);
  cairo_font_options_destroy(o);
  pango_cairo_context_set_resolution(ctx, 96);
}

// The thread's Pango context, configured once and brought up to date with
// each cairo context it lays text out for (what pango_cairo_create_layout
// would make afresh for every piece of text).
class ThreadContext {
 public:
  ~ThreadContext() {
    if (context_) g_object_unref(context_);
  }
  PangoContext* for_cairo(cairo_t* cr) {
    if (!context_) {
      context_ = pango_cairo_create_context(cr);
      configure(context_);
    } else {
      pango_cairo_update_context(cr, context_);
    }
    return context_;
  }

 private:
  PangoContext* context_ = nullptr;
};

PangoContext* context_for(cairo_t* cr) {
  thread_local ThreadContext context;
  return context.for_cairo(cr);
}

struct Layout {
  Layout(cairo_t* cr, const DcObject& dc, const std::string& text) {
    layout = pango_layout_new(context_for(cr));
    LOGFONTA lf{};
    if (dc.s.font) lf = dc.s.font->lf;
    PangoFontDescription* d = describe(lf);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    if (lf.lfUnderline || lf.lfStrikeOut) {
      PangoAttrList* attrs = pango_attr_list_new();
      if (lf.lfUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
      if (lf.lfStrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
      pango_layout_set_attributes(layout, attrs);
      pango_attr_list_unref(attrs);
    }
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  }
  ~Layout() { g_object_unref(layout); }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
  SIZE size() const {
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    return SIZE{logical.width, logical.height};
  }
  PangoLayout* layout;
};

// A cairo context for measuring only.
struct Scratch {
  Scratch() : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)), cr(cairo_create(surface)) {}
  ~Scratch() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

void paint_text(const DcObject& dc, cairo_t* cr, Layout& l, int x, int y, SIZE size) {
  if (dc.s.bk_mode == OPAQUE) {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    set_source_color(cr, dc.s.bk);
    cairo_rectangle(cr, x, y, size.cx, size.cy);
    cairo_fill(cr);
  }
  set_source_color(cr, dc.s.text);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, l.layout);
}

}  // namespace

}  // namespace platform::ui

using namespace platform::ui;

int DrawTextA(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format) {
  DcPtr d = dc_object(dc);
  if (!d || !rect) return 0;
  std::string s = ansi_to_utf8(text, length);
  if (!(format & DT_NOPREFIX)) s = strip_prefixes(s);
  const bool single = (format & DT_SINGLELINE) != 0;
  if (single)
    for (auto& c : s)
      if (c == '\r' || c == '\n') c = ' ';
  const int rw = rect->right - rect->left, rh = rect->bottom - rect->top;

  auto arrange = [&](Layout& l) {
    if ((format & DT_WORDBREAK) && !single && rw > 0) {
      pango_layout_set_width(l.layout, rw * PANGO_SCALE);
      pango_layout_set_wrap(l.layout, PANGO_WRAP_WORD_CHAR);
    }
    if ((format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS)) && rw > 0) {
      pango_layout_set_width(l.layout, rw * PANGO_SCALE);
      pango_layout_set_ellipsize(l.layout, PANGO_ELLIPSIZE_END);
    }
    if (!single && (format & (DT_CENTER | DT_RIGHT)) && rw > 0) {
      pango_layout_set_width(l.layout, rw * PANGO_SCALE);
      pango_layout_set_alignment(l.layout, (format & DT_CENTER) ? PANGO_ALIGN_CENTER : PANGO_ALIGN_RIGHT);
    }
  };

  if (format & DT_CALCRECT) {
    Scratch scratch;
    Layout l(scratch.cr, *d, s);
    arrange(l);
    SIZE sz = l.size();
    rect->right = rect->left + ((format & DT_WORDBREAK) && !single && rw > 0 ? std::min<int>(sz.cx, rw) : sz.cx);
    rect->bottom = rect->top + sz.cy;
    return sz.cy;
  }
  SurfacePtr surface = dc_surface(*d);
  if (!surface) return 0;
  std::lock_guard lock(surface->mutex());
  cairo_t* cr = dc_cairo(*d);
  int result = 0;
  {
    Layout l(cr, *d, s);
    arrange(l);
    const SIZE sz = l.size();
    int x = rect->left, y = rect->top;
    const bool aligned_by_pango = pango_layout_get_width(l.layout) >= 0;
    if (!aligned_by_pango) {
      if (format & DT_CENTER) x = rect->left + (rw - sz.cx) / 2;
      if (format & DT_RIGHT) x = rect->right - sz.cx;
    }
    if (single && (format & DT_VCENTER)) y = rect->top + (rh - sz.cy) / 2;
    if (single && (format & DT_BOTTOM)) y = rect->bottom - sz.cy;
    if (!(format & DT_NOCLIP)) {
      cairo_rectangle(cr, rect->left, rect->top, rw, rh);
      cairo_clip(cr);
    }
    paint_text(*d, cr, l, x, y, SIZE{aligned_by_pango ? rw : sz.cx, sz.cy});
    result = (y - rect->top) + sz.cy;
  }
  cairo_destroy(cr);
  cairo_surface_mark_dirty(surface->cairo());
  return result;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
  DcPtr d = dc_object(dc);
  if (!d || !text) return FALSE;
  SurfacePtr surface = dc_surface(*d);
  if (!surface) return FALSE;
  std::lock_guard lock(surface->mutex());
  cairo_t* cr = dc_cairo(*d);
  {
    Layout l(cr, *d, ansi_to_utf8(text, length));
    paint_text(*d, cr, l, x, y, l.size());
  }
  cairo_destroy(cr);
  cairo_surface_mark_dirty(surface->cairo());
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size) {
  DcPtr d = dc_object(dc);
  if (!d || !size) return FALSE;
  Scratch scratch;
  Layout l(scratch.cr, *d, ansi_to_utf8(text, length));
  *size = l.size();
  return TRUE;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* tm) {
  DcPtr d = dc_object(dc);
  if (!d || !tm) return FALSE;
  Scratch scratch;
  Layout l(scratch.cr, *d, "x");
  PangoContext* ctx = pango_layout_get_context(l.layout);
  PangoFontMetrics* m = pango_context_get_metrics(ctx, pango_layout_get_font_description(l.layout), nullptr);
  *tm = TEXTMETRICA{};
  tm->tmAscent = PANGO_PIXELS(pango_font_metrics_get_ascent(m));
  tm->tmDescent = PANGO_PIXELS(pango_font_metrics_get_descent(m));
  tm->tmHeight = tm->tmAscent + tm->tmDescent;
  tm->tmAveCharWidth = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m));
  tm->tmMaxCharWidth = tm->tmAveCharWidth * 2;
  tm->tmWeight = d->s.font ? d->s.font->lf.lfWeight : FW_NORMAL;
  pango_font_metrics_unref(m);
  return TRUE;
}
