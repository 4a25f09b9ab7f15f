// Backgrounds of the dialogs, tiles, tabs and bars. Each leaves light wells
// where its window puts an edit field or a light label, at the places the
// windows give them, so the controls sit in the picture.
#include "app/skin/art/art.h"

#include <algorithm>

namespace corvala::art {
namespace {
constexpr unsigned kBar = 0x1A2027;

void body(cairo_t* cr, const Piece& p, const char* title) {
  fill_all(cr, p.w, p.h, ink::kPanel);
  cairo_rectangle(cr, 0, 0, p.w, 40);
  fill_vgradient(cr, 0, 40, 0x2B333D, ink::kPanel);
  set_color(cr, ink::kLine);
  cairo_rectangle(cr, 0, 0, p.w, p.h);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_rectangle(cr, 0.5, 0.5, p.w - 1, p.h - 1);
  cairo_stroke(cr);
  if (*title) text_centred(cr, title, 16, 0, p.w - 60, 40, 13, ink::kMuted, true);
}

// A field well: light inside, a hairline rim.
void well(cairo_t* cr, double x, double y, double w, double h, unsigned inside = 0xFFFFFF) {
  rounded_rect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 4);
  set_color(cr, inside);
  cairo_fill_preserve(cr);
  set_color(cr, ink::kLine);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

void caption(cairo_t* cr, const char* text, double x, double y, double w, double h, unsigned c = ink::kMuted) {
  text_centred(cr, text, x, y, w, h, 11, c, false);
}

// A channel tile. The accent is the selection's alone: a connected tile
// has a neutral rim, a selected one a heavy accent frame that runs into a
// tinted header band, so the selection reads at a glance on the dark board.
// No control or state picture covers it: they all sit inside the frame,
// and those on the band are drawn through their key over it (the title
// label takes the band's colour from the picture).
void tile(cairo_t* cr, const Piece& p) {
  fill_all(cr, p.w, p.h, ink::kPanel);
  const bool selected = p.variant == 13;
  unsigned rim = 0x3A4653, head = ink::kLight;
  double rim_w = 1;
  switch (p.variant) {
    case 11: rim = 0x2E3742; head = 0xE2E6EA; break;  // idle: nothing to pick
    case 12: rim = 0x8794A1; rim_w = 2; break;        // connected
    // Selected: the header is the accent lightened by half, so that the
    // title, the crown and the open button keep their contrast on it.
    case 13: rim = ink::kAccent; rim_w = 5; head = mix(ink::kLight, ink::kAccent, 0.5); break;
    default: rim = 0x6B7785; break;                   // offered
  }
  // The selected frame fills the whole picture to its edge; the others
  // keep a pixel of the board around their rounded card.
  const double inset = selected ? 0 : 1;
  rounded_rect(cr, inset, inset, p.w - 2 * inset, p.h - 2 * inset, 8);
  set_color(cr, p.variant == 11 ? 0xE2E6EA : ink::kLight);
  cairo_fill(cr);
  // Header band behind the switch, title and open button.
  cairo_save(cr);
  rounded_rect(cr, inset, inset, p.w - 2 * inset, p.h - 2 * inset, 8);
  cairo_clip(cr);
  set_color(cr, head);
  cairo_rectangle(cr, 0, 0, p.w, 35);
  cairo_fill(cr);
  set_color(cr, selected ? ink::kAccent : 0xD5DAE0);
  cairo_rectangle(cr, selected ? 0 : 8, 35, selected ? p.w : p.w - 16, selected ? 2 : 1);
  cairo_fill(cr);
  set_color(cr, 0xD5DAE0);
  cairo_rectangle(cr, 8, 115, p.w - 16, 1);
  cairo_fill(cr);
  cairo_restore(cr);
  // The heavy frame's outer edge follows the card's corners.
  rounded_rect(cr, inset + rim_w / 2, inset + rim_w / 2, p.w - 2 * inset - rim_w, p.h - 2 * inset - rim_w,
               selected ? 8 - rim_w / 2 : 8);
  set_color(cr, rim);
  cairo_set_line_width(cr, rim_w);
  cairo_stroke(cr);
  const unsigned cap = p.variant == 11 ? 0xA7B1BC : 0x6B7785;
  caption(cr, "CH", 12, 45, 28, 26, cap);
  caption(cr, "CLIPS", 10, 89, 36, 17, cap);
  caption(cr, "CHAT", 115, 89, 38, 17, cap);
  caption(cr, "MEMBERS", 14, 125, 64, 16, cap);
  caption(cr, "TOT", 122, 125, 32, 16, cap);
}

constexpr unsigned kTopBarTop = 0x202730, kBottomBarBottom = 0x151A20;
constexpr int kTopBarRows = 56, kBottomBarRows = 61;

void bar(cairo_t* cr, const Piece& p, bool top) {
  cairo_rectangle(cr, 0, 0, p.w, p.h);
  fill_vgradient(cr, 0, p.h, top ? kTopBarTop : kBar, top ? kBar : kBottomBarBottom);
  set_color(cr, top ? 0x0E1216 : 0x2E3742);
  cairo_rectangle(cr, 0, top ? p.h - 1 : 0, p.w, 1);
  cairo_fill(cr);
}

void name_frame(cairo_t* cr, const Piece& p) {
  bar(cr, p, true);
  // A sunken field from y 12 to 44; the caps round its ends.
  const double y = 12, h = 32;
  cairo_save(cr);
  if (p.variant == 16) {
    cairo_rectangle(cr, 0, y, p.w, h);
  } else {
    const bool left = p.variant == 17;
    rounded_rect(cr, left ? 0.5 : -6, y, 12.5, h, 6);
  }
  set_color(cr, ink::kSunken);
  cairo_fill(cr);
  set_color(cr, ink::kLine);
  cairo_rectangle(cr, 0, y, p.w, 1);
  cairo_rectangle(cr, 0, y + h - 1, p.w, 1);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace

unsigned bar_colour(bool top, double row) {
  const double rows = top ? kTopBarRows : kBottomBarRows;
  const double t = std::min(std::max((row + 0.5) / rows, 0.0), 1.0);
  return top ? mix(kTopBarTop, kBar, t) : mix(kBar, kBottomBarBottom, t);
}

void fill_back(cairo_t* cr, const Piece& p) {
  if (p.bar == 0) {
    fill_all(cr, p.w, p.h, p.back);
    return;
  }
  for (int y = 0; y < p.h; ++y) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    set_color(cr, bar_colour(p.bar == kTopBar, p.bar_row + y));
    cairo_rectangle(cr, 0, y, p.w, 1);
    cairo_fill(cr);
    cairo_restore(cr);
  }
}

void draw_panel(cairo_t* cr, const Piece& p) {
  switch (p.variant) {
    case 0:  // log-in
      body(cr, p, "");
      text_centred(cr, "CORVALA", 0, 18, p.w, 34, 24, ink::kText, true);
      caption(cr, "push-to-talk dispatch", 0, 46, p.w, 16);
      // Both field names start where the text in their wells starts.
      text_left(cr, "ID", 35, 64, 16, 11, ink::kMuted, false);
      well(cr, 30, 80, 242, 26);
      text_left(cr, "PASSWORD", 35, 127, 16, 11, ink::kMuted, false);
      well(cr, 30, 143, 242, 26);
      // Each check box's label starts just right of its 20-pixel box at x 27.
      text_left(cr, "Remember ID", 54, 222, 20, 12, ink::kText, false);
      text_left(cr, "Remember password", 54, 252, 20, 12, ink::kText, false);
      text_left(cr, "Log in automatically", 54, 282, 20, 12, ink::kText, false);
      // The two message lines (y 180 to 211) bring their own light band
      // when they have something to say; the picture leaves the place empty.
      break;
    case 1:
    case 2:  // discovery-server address, empty or filled
      body(cr, p, "SERVER ADDRESS");
      caption(cr, "host name or IP address", 35, 66, 230, 18);
      well(cr, 32, 85, 236, 28);
      if (p.variant == 1) text_centred(cr, "e.g. 10.0.0.5", 40, 85, 120, 28, 11, 0xA7B1BC, false);
      break;
    case 3:  // notice
      body(cr, p, "");
      well(cr, 28, 12, 256, 34, ink::kLight);
      well(cr, 28, 60, 256, 72, ink::kLight);
      break;
    case 4:  // password
      body(cr, p, "");
      well(cr, 28, 12, 256, 34, ink::kLight);
      well(cr, 32, 105, 247, 30);
      break;
    case 5:  // channel list pop-up
      body(cr, p, "CHANNELS");
      well(cr, 14, 44, 444, 200, ink::kLight);
      text_centred(cr, "Select all", 48, 49, 90, 20, 12, 0x3A4653, false);
      break;
    case 24:  // channel list picker: its list sits at (19, 50), 414 x 217
      body(cr, p, "CHANNEL LIST");
      well(cr, 14, 45, 424, 227, ink::kLight);
      caption(cr, "Double-click a channel to connect it", 14, 276, 424, 20);
      break;
    case 6: {  // PTT window: an information card over the dark console
      fill_all(cr, p.w, p.h, ink::kPanel);
      rounded_rect(cr, 6, 4, p.w - 12, 166, 8);
      set_color(cr, 0xFFFFFF);
      cairo_fill(cr);
      set_color(cr, 0xE3E8ED);
      cairo_rectangle(cr, 14, 40, p.w - 28, 1);
      cairo_rectangle(cr, 14, 100, p.w - 28, 1);
      cairo_fill(cr);
      caption(cr, "CH", 120, 51, 36, 40, 0x8794A1);
      // The number label covers 157 to 247 and the two counts, right
      // aligned, end at 300: their captions follow them as units.
      text_left(cr, "MEMBERS", 302, 51, 20, 7, 0x8794A1, false);
      text_left(cr, "TOT", 302, 71, 20, 7, 0x8794A1, false);
      set_color(cr, 0x8794A1);
      glyph(cr, Glyph::kMic, 4, 111, 18);
      set_color(cr, ink::kLine);
      cairo_rectangle(cr, 0, 268, p.w, 1);
      cairo_fill(cr);
      set_color(cr, ink::kLight2);
      cairo_rectangle(cr, 1, 269, p.w - 2, p.h - 270);
      cairo_fill(cr);
      break;
    }
    case 7:  // chat input row
      fill_all(cr, p.w, p.h, ink::kLight2);
      set_color(cr, 0xD5DAE0);
      cairo_rectangle(cr, 0, 0, p.w, 1);
      cairo_fill(cr);
      well(cr, 18, 17, 234, 32);
      break;
    case 8:  // members tab header
      fill_all(cr, p.w, p.h, ink::kLight2);
      set_color(cr, 0xD5DAE0);
      cairo_rectangle(cr, 12, 42, p.w - 24, 1);
      cairo_rectangle(cr, 0, p.h - 1, p.w, 1);
      cairo_fill(cr);
      caption(cr, "ME", 21, 51, 60, 26, 0x6B7785);
      break;
    case 9:  // clips tab tool row
      fill_all(cr, p.w, p.h, ink::kLight2);
      set_color(cr, 0xD5DAE0);
      cairo_rectangle(cr, 0, p.h - 1, p.w, 1);
      cairo_fill(cr);
      break;
    case 10: fill_all(cr, p.w, p.h, ink::kDeep); break;
    case 11:
    case 12:
    case 13:
    case 14: tile(cr, p); break;
    case 15: bar(cr, p, true); break;
    case 16:
    case 17:
    case 18: name_frame(cr, p); break;
    case 19: bar(cr, p, false); break;
    case 20:  // frame behind the record folder's path field
      fill_all(cr, p.w, p.h, ink::kLight);
      well(cr, 0, 0, p.w, p.h);
      break;
    case 21:  // the bottom bar's mark beside the talk controls
      bar(cr, p, false);
      set_color(cr, ink::kMuted);
      glyph(cr, Glyph::kMic, 13, 4, 26);
      break;
    case 22:
      fill_all(cr, p.w, p.h, ink::kLight2);
      text_centred(cr, "CLIPS", 0, 0, p.w, p.h, 11, 0x6B7785, true);
      break;
    case 23:  // date button face; the date is its text
      fill_all(cr, p.w, p.h, ink::kLight2);
      rounded_rect(cr, 0.5, 0.5, p.w - 1, p.h - 1, 4);
      set_color(cr, 0xFFFFFF);
      cairo_fill_preserve(cr);
      set_color(cr, 0xB9C2CC);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      break;
    default: break;
  }
}

}  // namespace corvala::art
