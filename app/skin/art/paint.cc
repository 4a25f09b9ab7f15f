/*
 * Cairo and Pango helpers shared by the skin drawings: packed 0xRRGGBB colours become cairo
 * sources, boxes become paths, and strings and small pictures are drawn into a given box. Nothing
 * is kept here between calls; the state lives in the cairo context, so order matters. A path has
 * to be built before it is filled, and glyph paints with whatever source the caller set last. Text
 * and gradient calls replace that source, so a colour must be set again after them.
 */
#include "app/skin/art/paint.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace corvala::art {

void set_color(cairo_t* cr, unsigned rgb, double alpha) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

// The SOURCE operator replaces the pixels, alpha included, instead of blending over them. Save and
// restore keep that operator and the fill colour from leaking into the caller's later drawing.
void fill_all(cairo_t* cr, int w, int h, unsigned rgb) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  set_color(cr, rgb);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Only adds the outline to the path; the caller chooses whether to fill, stroke or clip it.
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Keeps opposite corners from overlapping: a 20 by 8 box with r 6 gets r 4, which makes its
  // short ends half circles.
  r = std::min({r, w / 2, h / 2});
  // Without a new sub-path, cairo would draw a line from the current point to the first arc. The
  // arcs then run clockwise from the top right, and cairo adds the straight sides between them.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// y0 and y1 are user-space rows, not offsets into the shape, so a shape can show just a slice of a
// longer gradient. Rows beyond either end take the nearest end colour.
void fill_vgradient(cairo_t* cr, double y0, double y1, unsigned top, unsigned bottom) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
  auto stop = [p](double at, unsigned c) {
    cairo_pattern_add_color_stop_rgb(p, at, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
  };
  stop(0, top);
  stop(1, bottom);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  // The context holds its own reference, so this drops only ours. The gradient stays the current
  // source until another is set.
  cairo_pattern_destroy(p);
  // The outline is gone after the fill; a caller that also wants a rim must build it again.
  cairo_new_path(cr);
}

// Blends each channel separately: t 0 gives a, t 1 gives b, and 0x40 towards 0xC0 at .25 gives 64
// + 128 * .25 = 96, or 0x60. Keep t within 0 to 1, or a channel can leave its 8 bits and spoil its
// neighbours.
unsigned mix(unsigned a, unsigned b, double t) {
  auto ch = [&](int shift) {
    const double va = (a >> shift) & 0xFF, vb = (b >> shift) & 0xFF;
    return static_cast<unsigned>(std::lround(va + (vb - va) * t)) << shift;
  };
  return ch(16) | ch(8) | ch(0);
}
unsigned lighten(unsigned c, double t) { return mix(c, 0xFFFFFF, t); }
unsigned darken(unsigned c, double t) { return mix(c, 0x000000, t); }

namespace {
// Lays the text out, then shows it at x + (w - text width) * across, centred
// vertically in the box: across 0.5 centres, 0 starts it at x.
void show_text(cairo_t* cr, const std::string& text, double x, double y, double w, double h, double across,
               double px, unsigned rgb, bool bold, const char* family) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* fd = pango_font_description_new();
  pango_font_description_set_family(fd, family);
  pango_font_description_set_weight(fd, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  // An absolute size is in pixels, so the font resolution does not change it; Pango counts in
  // 1/PANGO_SCALE units.
  pango_font_description_set_absolute_size(fd, px * PANGO_SCALE);
  pango_layout_set_font_description(layout, fd);
  pango_layout_set_text(layout, text.c_str(), -1);
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  set_color(cr, rgb);
  // Whole-pixel positions keep the text sharp. Text wider than its box is not clipped: at across
  // 0.5, 120 pixels in a box of 100 starts 10 pixels left of x.
  cairo_move_to(cr, std::round(x + (w - tw) * across), std::round(y + (h - th) / 2));
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(fd);
  g_object_unref(layout);
}
}  // namespace

// Family and weight must match those of the later drawing call, or the measured width does not
// apply to it.
double fitting_px(cairo_t* cr, const std::string& text, double max_w, double px, bool bold, const char* family) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* fd = pango_font_description_new();
  pango_font_description_set_family(fd, family);
  pango_font_description_set_weight(fd, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_text(layout, text.c_str(), -1);
  // Tries sizes downwards in half pixels and stops at the first that fits. From 13 the last size
  // measured is 6.5; if that is still too wide, 6 is returned unmeasured, so the result may not
  // fit. A px of 6 or less comes back unchanged.
  for (; px > 6; px -= 0.5) {
    pango_font_description_set_absolute_size(fd, px * PANGO_SCALE);
    // The layout copies the description, so each new size has to be handed over again.
    pango_layout_set_font_description(layout, fd);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    if (tw <= max_w) break;
  }
  pango_font_description_free(fd);
  g_object_unref(layout);
  return px;
}

void text_centred(cairo_t* cr, const std::string& text, double x, double y, double w, double h, double px,
                  unsigned rgb, bool bold, const char* family) {
  show_text(cr, text, x, y, w, h, 0.5, px, rgb, bold, family);
}

void text_left(cairo_t* cr, const std::string& text, double x, double y, double h, double px, unsigned rgb, bool bold,
               const char* family) {
  // With a zero width and across 0 the text width drops out of the sum, so the text starts at x.
  show_text(cr, text, x, y, 0, h, 0, px, rgb, bold, family);
}

namespace {
void stroke_w(cairo_t* cr, double width) {
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}
}  // namespace

// Each glyph is drawn in a unit box scaled to s, so one drawing serves every
// size; strokes keep about 1.6 px at the common sizes.
void glyph(cairo_t* cr, Glyph g, double x, double y, double s) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  // Thin strokes would fade at small sizes, hence the floor: s 10 gives 1.4, s 16 gives 1.6, s 26
  // gives 2.6.
  const double lw = std::max(1.4, s / 10);
  // Coordinates are scaled here rather than through the cairo matrix, which would scale the line
  // width too.
  auto P = [s](double v) { return v * s; };
  switch (g) {
    case Glyph::kNone: break;
    case Glyph::kClose:
      cairo_move_to(cr, P(.28), P(.28)); cairo_line_to(cr, P(.72), P(.72));
      cairo_move_to(cr, P(.72), P(.28)); cairo_line_to(cr, P(.28), P(.72));
      stroke_w(cr, lw);
      break;
    case Glyph::kMinimise:
      cairo_move_to(cr, P(.28), P(.66)); cairo_line_to(cr, P(.72), P(.66));
      stroke_w(cr, lw);
      break;
    case Glyph::kMaximise:
      cairo_rectangle(cr, P(.28), P(.30), P(.44), P(.40));
      stroke_w(cr, lw);
      break;
    case Glyph::kRestore:
      cairo_rectangle(cr, P(.26), P(.38), P(.34), P(.32));
      cairo_move_to(cr, P(.38), P(.38)); cairo_line_to(cr, P(.38), P(.26)); cairo_line_to(cr, P(.74), P(.26));
      cairo_line_to(cr, P(.74), P(.56)); cairo_line_to(cr, P(.60), P(.56));
      stroke_w(cr, lw);
      break;
    case Glyph::kPin:
      // Angles grow clockwise because y points down, so this arc passes over the top; the lines to
      // the tip then close a teardrop.
      cairo_arc(cr, P(.5), P(.38), P(.2), M_PI * 0.8, M_PI * 2.2);
      cairo_line_to(cr, P(.5), P(.86));
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    case Glyph::kGear:
      for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        cairo_move_to(cr, P(.5 + .22 * std::cos(a)), P(.5 + .22 * std::sin(a)));
        cairo_line_to(cr, P(.5 + .38 * std::cos(a)), P(.5 + .38 * std::sin(a)));
      }
      // The teeth need a wider pen than the ring, so they are stroked first; that also empties the
      // path, so no line joins the last tooth to the ring.
      stroke_w(cr, lw * 1.4);
      cairo_arc(cr, P(.5), P(.5), P(.22), 0, 2 * M_PI);
      stroke_w(cr, lw);
      break;
    case Glyph::kLogout:
      cairo_move_to(cr, P(.5), P(.22)); cairo_line_to(cr, P(.24), P(.22)); cairo_line_to(cr, P(.24), P(.78));
      cairo_line_to(cr, P(.5), P(.78));
      cairo_move_to(cr, P(.42), P(.5)); cairo_line_to(cr, P(.82), P(.5));
      cairo_move_to(cr, P(.68), P(.36)); cairo_line_to(cr, P(.82), P(.5)); cairo_line_to(cr, P(.68), P(.64));
      stroke_w(cr, lw);
      break;
    case Glyph::kMic:
      rounded_rect(cr, P(.38), P(.14), P(.24), P(.44), P(.12));
      cairo_fill(cr);
      // The negative direction takes the arc through the bottom, forming a cup whose lowest point,
      // .44 + .22 = .66, is where the stem begins.
      cairo_arc_negative(cr, P(.5), P(.44), P(.22), M_PI, 0);
      cairo_move_to(cr, P(.5), P(.66)); cairo_line_to(cr, P(.5), P(.84));
      cairo_move_to(cr, P(.36), P(.84)); cairo_line_to(cr, P(.64), P(.84));
      stroke_w(cr, lw);
      break;
    case Glyph::kSpeaker:
    case Glyph::kMuted:
      cairo_move_to(cr, P(.16), P(.40)); cairo_line_to(cr, P(.30), P(.40)); cairo_line_to(cr, P(.50), P(.22));
      cairo_line_to(cr, P(.50), P(.78)); cairo_line_to(cr, P(.30), P(.60)); cairo_line_to(cr, P(.16), P(.60));
      cairo_close_path(cr);
      cairo_fill(cr);
      if (g == Glyph::kSpeaker) {
        cairo_arc(cr, P(.50), P(.5), P(.16), -M_PI / 3.2, M_PI / 3.2);
        // Keeps the end of the inner wave from being joined to the start of the outer one.
        cairo_new_sub_path(cr);
        cairo_arc(cr, P(.50), P(.5), P(.30), -M_PI / 3.2, M_PI / 3.2);
      } else {
        cairo_move_to(cr, P(.62), P(.38)); cairo_line_to(cr, P(.84), P(.62));
        cairo_move_to(cr, P(.84), P(.38)); cairo_line_to(cr, P(.62), P(.62));
      }
      stroke_w(cr, lw);
      break;
    case Glyph::kLock:
      rounded_rect(cr, P(.24), P(.46), P(.52), P(.38), P(.06));
      cairo_fill(cr);
      cairo_arc(cr, P(.5), P(.44), P(.16), M_PI, 2 * M_PI);
      // The legs run down to .48, past the body's top at .46, so no gap shows under the shackle.
      cairo_move_to(cr, P(.34), P(.44)); cairo_line_to(cr, P(.34), P(.48));
      cairo_move_to(cr, P(.66), P(.44)); cairo_line_to(cr, P(.66), P(.48));
      stroke_w(cr, lw);
      break;
    case Glyph::kPlay:
      cairo_move_to(cr, P(.34), P(.24)); cairo_line_to(cr, P(.78), P(.5)); cairo_line_to(cr, P(.34), P(.76));
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    case Glyph::kStop:
      rounded_rect(cr, P(.28), P(.28), P(.44), P(.44), P(.05));
      cairo_fill(cr);
      break;
    case Glyph::kChevronLeft:
      cairo_move_to(cr, P(.62), P(.22)); cairo_line_to(cr, P(.36), P(.5)); cairo_line_to(cr, P(.62), P(.78));
      stroke_w(cr, lw * 1.2);
      break;
    case Glyph::kChevronRight:
      cairo_move_to(cr, P(.38), P(.22)); cairo_line_to(cr, P(.64), P(.5)); cairo_line_to(cr, P(.38), P(.78));
      stroke_w(cr, lw * 1.2);
      break;
    case Glyph::kCheck:
      cairo_move_to(cr, P(.22), P(.52)); cairo_line_to(cr, P(.42), P(.72)); cairo_line_to(cr, P(.80), P(.30));
      stroke_w(cr, lw * 1.4);
      break;
    case Glyph::kPower:
      // Starts 0.6 radians after the top and stops 0.6 before it, leaving the gap that the upright
      // bar passes through.
      cairo_arc(cr, P(.5), P(.54), P(.28), -M_PI / 2 + 0.6, 3 * M_PI / 2 - 0.6);
      cairo_move_to(cr, P(.5), P(.16)); cairo_line_to(cr, P(.5), P(.5));
      stroke_w(cr, lw * 1.2);
      break;
    case Glyph::kCrown:
      cairo_move_to(cr, P(.16), P(.76)); cairo_line_to(cr, P(.16), P(.32)); cairo_line_to(cr, P(.34), P(.52));
      cairo_line_to(cr, P(.5), P(.22)); cairo_line_to(cr, P(.66), P(.52)); cairo_line_to(cr, P(.84), P(.32));
      cairo_line_to(cr, P(.84), P(.76));
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    case Glyph::kRecord:
    case Glyph::kDot:
      cairo_arc(cr, P(.5), P(.5), P(g == Glyph::kDot ? .18 : .28), 0, 2 * M_PI);
      cairo_fill(cr);
      break;
    case Glyph::kShield:
      cairo_move_to(cr, P(.5), P(.14)); cairo_line_to(cr, P(.80), P(.26)); cairo_line_to(cr, P(.76), P(.58));
      cairo_line_to(cr, P(.5), P(.86)); cairo_line_to(cr, P(.24), P(.58)); cairo_line_to(cr, P(.20), P(.26));
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    case Glyph::kList:
      for (double yy : {.30, .5, .70}) {
        cairo_move_to(cr, P(.24), P(yy));
        cairo_line_to(cr, P(.76), P(yy));
      }
      stroke_w(cr, lw);
      break;
    case Glyph::kZoomIn:
    case Glyph::kZoomOut:
      cairo_arc(cr, P(.44), P(.44), P(.24), 0, 2 * M_PI);
      // The handle starts at the lens rim: .44 + .24 * cos 45° is about .61.
      cairo_move_to(cr, P(.62), P(.62)); cairo_line_to(cr, P(.82), P(.82));
      cairo_move_to(cr, P(.32), P(.44)); cairo_line_to(cr, P(.56), P(.44));
      if (g == Glyph::kZoomIn) { cairo_move_to(cr, P(.44), P(.32)); cairo_line_to(cr, P(.44), P(.56)); }
      stroke_w(cr, lw);
      break;
    case Glyph::kSend:
      cairo_move_to(cr, P(.16), P(.48)); cairo_line_to(cr, P(.84), P(.20)); cairo_line_to(cr, P(.60), P(.82));
      cairo_line_to(cr, P(.48), P(.56));
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    case Glyph::kDoc:
      cairo_move_to(cr, P(.24), P(.10)); cairo_line_to(cr, P(.60), P(.10)); cairo_line_to(cr, P(.78), P(.28));
      cairo_line_to(cr, P(.78), P(.90)); cairo_line_to(cr, P(.24), P(.90));
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    case Glyph::kRadio:
      cairo_arc(cr, P(.5), P(.5), P(.32), 0, 2 * M_PI);
      stroke_w(cr, lw);
      break;
  }
  // Undoes the translation and the pen settings, so each case must break to here rather than
  // return.
  cairo_restore(cr);
}

}  // namespace corvala::art
