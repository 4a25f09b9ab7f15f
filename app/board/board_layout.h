// Where the board's 32 tiles go for a client size and a page: a grid of
// 212 x 200 tiles on a 226 x 216 pitch, centred by the remainder, paged
// through a vertical scroll bar when not every tile fits. Pure: the board
// moves its windows after it.
#pragma once

#include <array>

constexpr int kBoardSlots = 32;
constexpr int kTileWidth = 212;
constexpr int kTileHeight = 200;

struct LayoutRect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct BoardLayout {
  std::array<LayoutRect, kBoardSlots> tiles{};
  std::array<bool, kBoardSlots> shown{};
  int tilesPerRow = 0;  // as the walk found them (0: no row boundary was met)
  int rows = 0;         // rows that fit (0: not even one)
  int tilesPerPage = 0;
  int scrollMax = 0;    // 0: every tile fits
  int position = 0;     // the page, clamped to 0..scrollMax
  int firstShown = 0, lastShown = 0;
  LayoutRect scrollBar;
};

// client_width, client_height: the board's client area; position: the
// scroll bar's page before the layout. Sizes too small for one tile still
// give a layout: one tile per row and page, never a division by zero.
BoardLayout ComputeBoardLayout(int client_width, int client_height, int position);

// The page after a scroll-bar code (the Windows SB_* values); track is the
// thumb's position for SB_THUMBTRACK. Clamped to 0..max.
int ScrollPositionAfter(int code, int position, int track, int max);
