// Small pictures: channel flags, play marks, hour marks, row images, the
// badge, the application icon and the document icon of dropped files.
#include "app/skin/art/art.h"

#include <cmath>

namespace corvala::art {
namespace {
const unsigned kTone[] = {ink::kAccent, ink::kBusy, ink::kOnAir, ink::kTalk, 0xA7B1BC};
constexpr unsigned kSelection = 0xE16941;  // the lists' selected-row colour (0xBBGGRR: royal blue)

unsigned rgb_of_colorref(unsigned c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// An hour mark: a dial whose hand points at the middle of the group's four
// hours (group 1 is 0 to 3 o'clock).
void hour(cairo_t* cr, const Piece& p, int group) {
  const double c = p.w / 2.0, r = p.w / 2.0 - 1;
  cairo_arc(cr, c, c, r, 0, 2 * M_PI);
  set_color(cr, group >= 3 && group <= 5 ? 0xF2B705 : 0x3C4E7A);  // day or night
  cairo_fill(cr);
  const double a = ((group - 1) * 4 + 2) / 12.0 * 2 * M_PI - M_PI / 2;
  cairo_move_to(cr, c, c);
  cairo_line_to(cr, c + (r - 2) * std::cos(a), c + (r - 2) * std::sin(a));
  set_color(cr, 0xFFFFFF);
  cairo_set_line_width(cr, 1.6);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
}
}  // namespace

// Variants: 0..4 a glyph in a tone; 5 the count badge; 10..15 hour marks;
// 20..23 list row images (lock, lock selected, blank selected, blank).
void draw_icon(cairo_t* cr, const Piece& p) {
  fill_all(cr, p.w, p.h, p.back);
  if (p.variant >= 10 && p.variant < 20) return hour(cr, p, p.variant - 9);
  if (p.variant >= 20) {
    if (p.variant == 21 || p.variant == 22) fill_all(cr, p.w, p.h, rgb_of_colorref(kSelection));
    if (p.variant == 20 || p.variant == 21) {
      set_color(cr, p.variant == 21 ? 0xFFFFFF : 0x6B7785);
      glyph(cr, Glyph::kLock, 8, 8, 16);
    }
    return;
  }
  if (p.variant == 5) {
    rounded_rect(cr, 0.5, 0.5, p.w - 1, p.h - 1, p.h / 2.0);
    set_color(cr, ink::kHazard);
    cairo_fill(cr);
    return;
  }
  const unsigned tone = kTone[p.variant];
  if (*p.label) {  // a chip: dot and text
    rounded_rect(cr, 0.5, 4.5, p.w - 1, p.h - 9, 4);
    set_color(cr, tone);
    cairo_fill(cr);
    set_color(cr, 0xFFFFFF);
    cairo_arc(cr, 7, p.h / 2.0, 2.5, 0, 2 * M_PI);
    cairo_fill(cr);
    text_centred(cr, p.label, 10, 0, p.w - 11, p.h, 9, 0xFFFFFF, true);
    return;
  }
  set_color(cr, tone);
  const double s = std::min(p.w, p.h) - 2;
  glyph(cr, p.glyph, (p.w - s) / 2, (p.h - s) / 2, s);
}

void draw_app_icon(cairo_t* cr, int size) {
  const double s = size;
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  rounded_rect(cr, 0, 0, s, s, s * 0.22);
  fill_vgradient(cr, 0, s, ink::kAccentHi, ink::kAccentLo);
  set_color(cr, 0xFFFFFF);
  cairo_arc(cr, s * 0.36, s * 0.5, s * 0.11, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_line_width(cr, std::max(1.5, s * 0.08));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (double r : {0.24, 0.38}) {
    cairo_arc(cr, s * 0.36, s * 0.5, s * r, -0.85, 0.85);
    cairo_stroke(cr);
  }
}

void draw_file_icon(cairo_t* cr, int size) {
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  set_color(cr, 0xE4E9EE);
  glyph(cr, Glyph::kDoc, 0, 0, size);
  set_color(cr, ink::kAccent);
  cairo_rectangle(cr, size * 0.34, size * 0.5, size * 0.34, std::max(1.0, size * 0.06));
  cairo_rectangle(cr, size * 0.34, size * 0.64, size * 0.34, std::max(1.0, size * 0.06));
  cairo_fill(cr);
}

}  // namespace corvala::art
