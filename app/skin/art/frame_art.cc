// The skinned frame: caption band, sides, corners, caption buttons and the
// title images. The caption runs from a lighter top to the panel colour so
// the client area below continues it without a seam.
#include "app/skin/art/art.h"

namespace corvala::art {
namespace {
constexpr unsigned kCapTop = 0x2B333D;
constexpr unsigned kCapBottom = 0x1C2229;
constexpr unsigned kBar = 0x1A2027;

// The caption gradient as it runs over rows [y0, y0 + h) of the 40-pixel band.
void caption_band(cairo_t* cr, double x, double y, double w, double h, double band_y0) {
  cairo_rectangle(cr, x, y, w, h);
  fill_vgradient(cr, y - band_y0, y - band_y0 + 40, kCapTop, kCapBottom);
}
}  // namespace

void draw_caption(cairo_t* cr, const Piece& p) {
  caption_band(cr, 0, 0, p.w, p.h, 0);
  // A hairline of light along the top edge and a dark seam at the bottom.
  set_color(cr, 0x3D4956);
  cairo_rectangle(cr, 0, 0, p.w, 1);
  cairo_fill(cr);
  set_color(cr, 0x0E1216);
  cairo_rectangle(cr, 0, p.h - 1, p.w, 1);
  cairo_fill(cr);
  if (p.variant == 0) {  // left end: the outer edge line
    set_color(cr, 0x3D4956);
    cairo_rectangle(cr, 0, 0, 1, p.h);
    cairo_fill(cr);
  }
  if (p.variant == 2) {
    set_color(cr, 0x3D4956);
    cairo_rectangle(cr, p.w - 1, 0, 1, p.h);
    cairo_fill(cr);
  }
}

void draw_frame(cairo_t* cr, const Piece& p) {
  const bool left = p.variant == 0 || p.variant == 3 || p.variant == 5 || p.variant == 7;
  const bool bar = p.variant >= 5;  // the sides beside the main window's bars
  fill_all(cr, p.w, p.h, bar ? kBar : ink::kPanel);
  set_color(cr, 0x3D4956);  // outer edge
  if (p.variant == 2 || p.variant == 3 || p.variant == 4) {
    cairo_rectangle(cr, 0, p.h - 1, p.w, 1);
    cairo_fill(cr);
  }
  if (p.variant != 2) {
    cairo_rectangle(cr, left ? 0 : p.w - 1, 0, 1, p.h);
    cairo_fill(cr);
  }
  set_color(cr, 0x0E1216);  // inner seam towards the client area
  if (p.variant == 0 || p.variant == 5 || p.variant == 7) cairo_rectangle(cr, p.w - 1, 0, 1, p.h);
  if (p.variant == 1 || p.variant == 6 || p.variant == 8) cairo_rectangle(cr, 0, 0, 1, p.h);
  if (p.variant == 2) cairo_rectangle(cr, 0, 0, p.w, 1);
  if (p.variant == 3) cairo_rectangle(cr, p.w - 1, 0, 1, 1);
  if (p.variant == 4) cairo_rectangle(cr, 0, 0, 1, 1);
  cairo_fill(cr);
}

void draw_caption_button(cairo_t* cr, const Piece& p) {
  // Sits on the caption at y 5; the band is continued underneath.
  caption_band(cr, 0, 0, p.w, p.h, -5);
  const bool close = p.glyph == Glyph::kClose;
  unsigned face = 0, fg = ink::kMuted;
  switch (p.state) {
    case State::kHover: face = close ? ink::kAlarm : ink::kRaisedHi, fg = ink::kText; break;
    case State::kPressed: face = close ? darken(ink::kAlarm, 0.25) : ink::kSunken, fg = ink::kText; break;
    case State::kDisabled: fg = ink::kDim; break;
    default: break;
  }
  if (face) {
    rounded_rect(cr, 1.5, 1.5, p.w - 3, p.w - 3, 4);
    set_color(cr, face);
    cairo_fill(cr);
  }
  set_color(cr, fg);
  glyph(cr, p.glyph, 2, 2 + (p.state == State::kPressed ? 1 : 0), p.w - 4);
}

void draw_title(cairo_t* cr, const Piece& p) {
  caption_band(cr, 0, 0, p.w, p.h, -5);
  // The mark: a talk-wave in the accent colour. The logo adds the name; the
  // child dialogs' title images keep to the mark, since their caption text
  // starts at x 50 (36 pixels into the image).
  {
    set_color(cr, ink::kAccent);
    cairo_arc(cr, 11, 12.5, 4, 0, 6.2832);
    cairo_fill(cr);
    cairo_set_line_width(cr, 2);
    for (double r : {7.5, 11.0}) {
      cairo_arc(cr, 11, 12.5, r, -0.9, 0.9);
      cairo_stroke(cr);
    }
    if (p.variant == 0) text_centred(cr, p.label, 26, 0, p.w - 26, p.h, 15, ink::kText, true);
  }
}

}  // namespace corvala::art
