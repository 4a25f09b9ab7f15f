// The skin's pictures: one table of every bitmap the windows load by number
// (size, family, state, label) and one drawing function per family.
#pragma once

#include <cairo.h>

#include <vector>

#include "app/skin/art/paint.h"

namespace corvala::art {

enum class Family {
  kCaption,        // caption pieces of the skinned frames
  kFrame,          // sides, edges and corners of the frames
  kCaptionButton,  // minimise, maximise, restore, close, fourth button
  kTitle,          // caption logo and title images
  kButton,         // labelled or glyph push buttons
  kTalk,           // the PTT window's talk button and locked indicator
  kEmergency,      // the main window's emergency talk button
  kTileTalk,       // a tile's talk key
  kCheck,          // check boxes, radio marks and switches
  kTab,            // the PTT window's tab buttons
  kSlider,         // slider channels and thumbs
  kListScroll,     // pieces of the list scroll bars
  kScrollPieces,   // the 9 x 3 piece bitmap of the bitmap scroll bar
  kHeader,         // list header strip and edges
  kPanel,          // dialog, tile and tab backgrounds, bars
  kIcon,           // status icons, row images, badges
};

struct Piece {
  int id;
  int w, h;
  Family family;
  State state = State::kNormal;
  int variant = 0;            // meaning per family
  const char* label = "";     // text the picture carries
  Glyph glyph = Glyph::kNone;
  unsigned back = ink::kKey;  // colour around the shape (the key colour where the skin keys it)
  // A button's face in a band of the picture (top, height; 0 height: the
  // whole picture), where it must line up with a field beside it.
  int band_top = 0, band_h = 0;
  // A button on one of the main window's bars (kTopBar, kBottomBar): the
  // bar's own rows, from bar_row down, are painted around its shape.
  int bar = 0, bar_row = 0;
};
constexpr int kTopBar = 1, kBottomBar = 2;

const std::vector<Piece>& pieces();

void draw_caption(cairo_t* cr, const Piece& p);
void draw_frame(cairo_t* cr, const Piece& p);
void draw_caption_button(cairo_t* cr, const Piece& p);
void draw_title(cairo_t* cr, const Piece& p);
void draw_button(cairo_t* cr, const Piece& p);
void draw_talk(cairo_t* cr, const Piece& p);
void draw_emergency(cairo_t* cr, const Piece& p);
void draw_tile_talk(cairo_t* cr, const Piece& p);
void draw_check(cairo_t* cr, const Piece& p);
void draw_tab(cairo_t* cr, const Piece& p);
void draw_slider(cairo_t* cr, const Piece& p);
void draw_list_scroll(cairo_t* cr, const Piece& p);
void draw_scroll_pieces(cairo_t* cr, const Piece& p);
void draw_header(cairo_t* cr, const Piece& p);
void draw_panel(cairo_t* cr, const Piece& p);
void draw_icon(cairo_t* cr, const Piece& p);
// The main window's top bar (56 rows) or bottom bar (61 rows) at a row:
// the colour its bitmap has there.
unsigned bar_colour(bool top, double row);
// What lies around a piece's shape: its bar's rows or its back colour.
void fill_back(cairo_t* cr, const Piece& p);
// The application icon (resource 128) at one of its sizes.
void draw_app_icon(cairo_t* cr, int size);
// The generic document icon that stands for a dropped file.
void draw_file_icon(cairo_t* cr, int size);

}  // namespace corvala::art
