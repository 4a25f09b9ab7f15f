// Scroll bars and list headers: the pieces of the lists' own bars, the 9 x 3
// piece bitmap of the bitmap scroll bar and the header strip.
#include "app/skin/art/art.h"

#include <cmath>

namespace corvala::art {
namespace {

void arrow(cairo_t* cr, double x, double y, double s, int dir, unsigned c) {
  // dir: 0 left, 1 right, 2 up, 3 down
  static const Glyph g[] = {Glyph::kChevronLeft, Glyph::kChevronRight};
  set_color(cr, c);
  if (dir < 2) {
    glyph(cr, g[dir], x, y, s);
    return;
  }
  cairo_save(cr);
  cairo_translate(cr, x + s / 2, y + s / 2);
  cairo_rotate(cr, dir == 2 ? M_PI / 2 : -M_PI / 2);
  glyph(cr, Glyph::kChevronLeft, -s / 2, -s / 2, s);
  cairo_restore(cr);
}

void thumb(cairo_t* cr, double x, double y, double w, double h, bool vertical, unsigned c) {
  const double inset = 4;
  if (vertical)
    rounded_rect(cr, x + inset, y + 1, w - 2 * inset, h - 2, (w - 2 * inset) / 2);
  else
    rounded_rect(cr, x + 1, y + inset, w - 2, h - 2 * inset, (h - 2 * inset) / 2);
  set_color(cr, c);
  cairo_fill(cr);
}

}  // namespace

// Pieces 0 left arrow, 1 right arrow, 2 horizontal track, 3 horizontal thumb,
// 4 up arrow, 5 down arrow, 6 vertical track, 7 vertical thumb, 8 top cap,
// 9 bottom cap; plus 10 for the dark bars of the channel list view.
void draw_list_scroll(cairo_t* cr, const Piece& p) {
  const bool dark = p.variant >= 10;
  const int piece = p.variant % 10;
  const unsigned track = dark ? 0x4C5576 : 0xEEF1F4;
  const unsigned fg = dark ? 0xD6DCF0 : 0x5E6B78;
  fill_all(cr, p.w, p.h, track);
  switch (piece) {
    case 0: arrow(cr, 2, 2, p.w - 4, 0, fg); break;
    case 1: arrow(cr, 2, 2, p.w - 4, 1, fg); break;
    case 4: arrow(cr, 2, 2, p.w - 4, 2, fg); break;
    case 5: arrow(cr, 2, 2, p.w - 4, 3, fg); break;
    case 3: thumb(cr, 0, 0, p.w, p.h, false, dark ? 0x8C98C4 : 0xAEB8C3); break;
    case 7: thumb(cr, 0, 0, p.w, p.h, true, dark ? 0x8C98C4 : 0xAEB8C3); break;
    case 8:
    case 9:
      set_color(cr, dark ? 0x3E4663 : 0xDDE2E8);
      cairo_rectangle(cr, 0, piece == 8 ? p.h - 1 : 0, p.w, 1);
      cairo_fill(cr);
      break;
    default: break;  // tracks are plain
  }
}

// Columns: 0 up, 1 down, 2 thumb, 3 track (vertical); 4 left, 5 right,
// 6 thumb, 7 track (horizontal); 8 corner. Rows: normal, hover, pressed.
void draw_scroll_pieces(cairo_t* cr, const Piece& p) {
  const int w = p.w / 9;
  fill_all(cr, p.w, p.h, 0x232A32);
  for (int row = 0; row < 3; ++row) {
    const unsigned arrow_c = row == 0 ? 0x8794A1 : (row == 1 ? 0xE4E9EE : ink::kAccentHi);
    const unsigned thumb_c = row == 0 ? 0x4F5C6A : (row == 1 ? 0x657586 : ink::kAccent);
    for (int col = 0; col < 9; ++col) {
      const double x = col * w, y = row * w;
      if (row > 0 && (col == 0 || col == 1 || col == 4 || col == 5)) {
        rounded_rect(cr, x + 1, y + 1, w - 2, w - 2, 3);
        set_color(cr, row == 1 ? 0x2F3842 : 0x1B2128);
        cairo_fill(cr);
      }
      switch (col) {
        case 0: arrow(cr, x + 2, y + 2, w - 4, 2, arrow_c); break;
        case 1: arrow(cr, x + 2, y + 2, w - 4, 3, arrow_c); break;
        case 4: arrow(cr, x + 2, y + 2, w - 4, 0, arrow_c); break;
        case 5: arrow(cr, x + 2, y + 2, w - 4, 1, arrow_c); break;
        case 2: thumb(cr, x, y, w, w, true, thumb_c); break;
        case 6: thumb(cr, x, y, w, w, false, thumb_c); break;
        case 8:
          set_color(cr, row == 1 ? 0x1E242B : 0x232A32);
          cairo_rectangle(cr, x, y, w, w);
          cairo_fill(cr);
          break;
        default: break;
      }
    }
  }
}

// 0 strip, 1 left edge of the first column, 2 right edge of a column.
void draw_header(cairo_t* cr, const Piece& p) {
  cairo_rectangle(cr, 0, 0, p.w, p.h);
  fill_vgradient(cr, 0, p.h, 0xF4F6F8, 0xDDE2E8);
  set_color(cr, 0xB9C2CC);
  cairo_rectangle(cr, 0, p.h - 1, p.w, 1);
  cairo_fill(cr);
  if (p.variant == 1) {
    cairo_rectangle(cr, 0, 0, 1, p.h);
    cairo_fill(cr);
  } else if (p.variant == 2) {
    cairo_rectangle(cr, 0, 3, 1, p.h - 6);
    cairo_fill(cr);
    set_color(cr, 0xFFFFFF);
    cairo_rectangle(cr, 1, 3, 1, p.h - 6);
    cairo_fill(cr);
  }
}

}  // namespace corvala::art
