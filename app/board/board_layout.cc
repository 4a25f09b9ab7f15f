/*
 * Walks the 32 tiles once, wrapping at the right edge, then derives pages from what the walk met.
 * Once a row passes the bottom, the remaining tiles are folded back onto the first page's rows, so
 * pages overlap and only the shown flags tell them apart. ScrollPositionAfter gives the page to
 * pass into the next layout.
 */
#include "app/board/board_layout.h"

#include <algorithm>

namespace {

constexpr int kPitchX = 226;
constexpr int kPitchY = 216;
constexpr int kLeft = 12;
constexpr int kTop = 18;
constexpr int kBottomReserve = 10;

// Half the room left over after the first full column or row, so the grid
// sits in the middle.
int Margin(int room, int first_span, int pitch) {
  // Returning here also keeps a negative room out of the remainder. A width of 1200 leaves (1200 -
  // 915) % 226 = 59, a margin of 29.
  if (room <= first_span) return 0;
  const int rest = (room - first_span) % pitch;
  return rest > 0 ? rest / 2 : 0;
}

}  // namespace

BoardLayout ComputeBoardLayout(int client_width, int client_height, int position) {
  BoardLayout out;
  const int w = client_width;
  const int h = client_height - kBottomReserve;
  const int margin_x = Margin(w, 915, kPitchX);
  const int margin_y = Margin(h, 218, kPitchY);

  int column = 0, row = 0, per_row = 0, last_placed = 0;
  bool wrapped = false, overflow = false;
  int y = kTop;
  for (int i = 0; i < kBoardSlots; ++i) {
    int x = column * kPitchX + kLeft;
    if (w < margin_x + x + kTileWidth) {
      x = kLeft;
      column = 0;
      // Counting stops at the first row that does not fit; its index, kept in row, equals the
      // number of rows above it.
      if (!overflow) {
        ++row;
        if (row == 1) per_row = i;
      }
      wrapped = true;
      y = row * kPitchY + kTop;
    }
    if (h < margin_y + y + kTileHeight) overflow = true;
    if (!overflow) {
      out.tiles[i] = {margin_x + x, margin_y + y, kTileWidth, kTileHeight};
      last_placed = i;
    } else {
      // Later pages reuse the rows of the first. A first row that never
      // ended holds every tile; one that ended at once holds one.
      const int page_row_tiles = per_row > 0 ? per_row : (wrapped ? 1 : kBoardSlots);
      const int rows = std::max(row, 1);
      // With 5 tiles per row and 2 rows, tile 10 gives 3 % 2 = 1, the top row; tile 15 gives 4 % 2
      // = 0, the last row.
      const int r = ((i + page_row_tiles) / page_row_tiles) % rows;
      const int on_row = r == 0 ? rows - 1 : r - 1;
      out.tiles[i] = {margin_x + x, margin_y + on_row * kPitchY + kTop, kTileWidth, kTileHeight};
    }
    ++column;
  }

  const bool all_fit = !overflow && last_placed == kBoardSlots - 1;
  out.tilesPerRow = per_row;
  out.rows = row;
  const int page_row_tiles = per_row > 0 ? per_row : (wrapped ? 1 : kBoardSlots);
  out.tilesPerPage = std::max(page_row_tiles * std::max(row, 1), 1);
  if (!overflow) out.tilesPerPage = kBoardSlots;
  // Rounded up: 32 tiles at 10 per page make 4 pages, so positions run 0 to 3 and the last shows
  // tiles 30 and 31.
  out.scrollMax = all_fit ? 0 : (kBoardSlots + out.tilesPerPage - 1) / out.tilesPerPage - 1;
  out.position = std::clamp(position, 0, out.scrollMax);
  out.scrollBar = {client_width - 15, 5, 15, std::max(h - 5, 0)};
  out.firstShown = out.tilesPerPage * out.position;
  out.lastShown = all_fit ? kBoardSlots - 1 : std::min(out.tilesPerPage * (out.position + 1) - 1, kBoardSlots - 1);
  for (int i = 0; i < kBoardSlots; ++i) out.shown[i] = i >= out.firstShown && i <= out.lastShown;
  return out;
}

int ScrollPositionAfter(int code, int position, int track, int max) {
  enum { kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kThumbTrack = 5 };
  switch (code) {
    case kLineUp:
    case kPageUp:
      --position;
      break;
    case kLineDown:
    case kPageDown:
      ++position;
      break;
    case kThumbTrack:
      position = track;
      break;
    default:
      break;
  }
  // A negative max counts as 0, since std::clamp is undefined with its bounds reversed.
  return std::clamp(position, 0, std::max(max, 0));
}
