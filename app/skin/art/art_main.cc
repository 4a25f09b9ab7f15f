// corvala_art <folder> [sheet.png]: writes every skin bitmap as "<id>.png"
// (24-bit, opaque), the application icon as "icon128_<size>.png" and the
// document icon as "file_icon_<size>.png" (with alpha) into the folder, and
// optionally one contact sheet of all of them for people to look at.
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/skin/art/art.h"

namespace corvala::art {
namespace {

void draw_piece(cairo_t* cr, const Piece& p) {
  switch (p.family) {
    case Family::kCaption: draw_caption(cr, p); break;
    case Family::kFrame: draw_frame(cr, p); break;
    case Family::kCaptionButton: draw_caption_button(cr, p); break;
    case Family::kTitle: draw_title(cr, p); break;
    case Family::kButton: draw_button(cr, p); break;
    case Family::kTalk: draw_talk(cr, p); break;
    case Family::kEmergency: draw_emergency(cr, p); break;
    case Family::kTileTalk: draw_tile_talk(cr, p); break;
    case Family::kCheck: draw_check(cr, p); break;
    case Family::kTab: draw_tab(cr, p); break;
    case Family::kSlider: draw_slider(cr, p); break;
    case Family::kListScroll: draw_list_scroll(cr, p); break;
    case Family::kScrollPieces: draw_scroll_pieces(cr, p); break;
    case Family::kHeader: draw_header(cr, p); break;
    case Family::kPanel: draw_panel(cr, p); break;
    case Family::kIcon: draw_icon(cr, p); break;
  }
}

bool write(cairo_surface_t* s, const std::filesystem::path& path) {
  cairo_surface_flush(s);
  return cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

cairo_surface_t* render_on(const Piece& p, unsigned back) {
  Piece q = p;
  q.back = back;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.w, p.h);
  cairo_t* cr = cairo_create(s);
  draw_piece(cr, q);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}

// A picture keyed by magenta must have no half-magenta edge pixels (they
// would show as a purple fringe): it is drawn twice, over magenta and over
// the colour it will sit on, and each pixel the two disagree on is an edge
// pixel whose coverage decides: mostly outside becomes the key, mostly
// inside keeps its blend with that colour. Icons sit on the light cards and
// lists; everything else on the dark console.
cairo_surface_t* render(const Piece& p) {
  if (p.back != ink::kKey) return render_on(p, p.back);
  const unsigned under = p.family == Family::kIcon ? ink::kLight : ink::kPanel;
  cairo_surface_t* keyed = render_on(p, ink::kKey);
  cairo_surface_t* plain = render_on(p, under);
  auto* k = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(keyed));
  const auto* d = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(plain));
  const int stride = cairo_image_surface_get_stride(keyed) / 4;
  // Coverage is read on the channel where the key and that colour differ
  // most: red on the dark console, green on the light cards.
  auto channel = [](std::uint32_t c, int shift) { return static_cast<double>((c >> shift) & 0xFF); };
  int shift = 16;
  double best = 0;
  for (int s : {16, 8, 0}) {
    const double spread = channel(ink::kKey, s) - channel(under, s);
    if (spread * spread > best * best) best = spread, shift = s;
  }
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      std::uint32_t& kp = k[y * stride + x];
      const std::uint32_t dp = d[y * stride + x];
      if ((kp & 0xFFFFFF) == (dp & 0xFFFFFF)) continue;
      const double outside = (channel(kp, shift) - channel(dp, shift)) / best;
      kp = outside > 0.5 ? (0xFF000000u | ink::kKey) : dp;
    }
  cairo_surface_mark_dirty(keyed);
  cairo_surface_destroy(plain);
  return keyed;
}

template <class Draw>
bool write_icon(const std::filesystem::path& folder, const char* stem, int size, Draw draw) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  draw(cr, size);
  cairo_destroy(cr);
  const bool ok = write(s, folder / (std::string(stem) + "_" + std::to_string(size) + ".png"));
  cairo_surface_destroy(s);
  return ok;
}

// All pictures on one page, in table order, each over a checker of grey.
bool write_sheet(const std::filesystem::path& path) {
  const int width = 1100;
  int x = 8, y = 8, row_h = 0, height = 8;
  for (const Piece& p : pieces()) {  // first pass: the page height
    if (x + p.w + 8 > width) x = 8, y += row_h + 8, row_h = 0;
    x += p.w + 8, row_h = std::max(row_h, p.h);
  }
  height = y + row_h + 8;
  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(sheet);
  fill_all(cr, width, height, 0x777777);
  x = 8, y = 8, row_h = 0;
  for (const Piece& p : pieces()) {
    if (x + p.w + 8 > width) x = 8, y += row_h + 8, row_h = 0;
    cairo_surface_t* s = render(p);
    cairo_set_source_surface(cr, s, x, y);
    cairo_paint(cr);
    cairo_surface_destroy(s);
    x += p.w + 8, row_h = std::max(row_h, p.h);
  }
  cairo_destroy(cr);
  const bool ok = write(sheet, path);
  cairo_surface_destroy(sheet);
  return ok;
}

}  // namespace
}  // namespace corvala::art

int main(int argc, char** argv) {
  using namespace corvala::art;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder> [sheet.png]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  int failures = 0;
  for (const Piece& p : pieces()) {
    cairo_surface_t* s = render(p);
    if (!write(s, folder / (std::to_string(p.id) + ".png"))) ++failures;
    cairo_surface_destroy(s);
  }
  for (int size : {16, 24, 32}) {
    if (!write_icon(folder, "icon128", size, draw_app_icon)) ++failures;
    if (!write_icon(folder, "file_icon", size, draw_file_icon)) ++failures;
  }
  if (argc > 2 && !write_sheet(argv[2])) ++failures;
  if (failures) std::fprintf(stderr, "corvala_art: %d pictures could not be written\n", failures);
  return failures ? 1 : 0;
}
