// The selected tile beside unselected ones on the board, in each state a
// selected tile can be in: idle, talking, receiving another member's talk,
// and an emergency lock to two selected channels. The selection must read at
// a glance: a large share of the tile's pixels differs from an unselected
// tile in the same state, an accent frame runs all round the selected tile
// and nowhere on the others, and the title sits on the header's own colour.
// The board and the tiles are written as pictures for each state.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/board/tests/board_fixture.h"
#include "platform/ui/display.h"

namespace board_test {
namespace {

constexpr int kW = kTileWidth, kH = kTileHeight;

// One tile's pixels (0xRRGGBB) as the display shows them.
struct TilePicture {
  std::vector<std::uint32_t> px;
  std::uint32_t at(int x, int y) const { return px[static_cast<std::size_t>(y) * kW + x]; }
};

// The share of pixels that differ between two pictures of a tile.
double ChangedShare(const TilePicture& a, const TilePicture& b) {
  int changed = 0;
  for (std::size_t i = 0; i < a.px.size(); ++i) changed += a.px[i] != b.px[i] ? 1 : 0;
  return static_cast<double>(changed) / static_cast<double>(a.px.size());
}

// The skin's accent blue, or near it, and nothing grey or green.
bool Accent(std::uint32_t p) {
  const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return b - r > 100 && b > g;
}

// A blue tint, light or strong.
bool Bluish(std::uint32_t p) { return (p & 0xFF) > ((p >> 16) & 0xFF) + 30; }

// The band of three pixels just inside the tile's edge, along the straight
// parts of its four sides (the rounded corners left out).
std::vector<POINT> Ring() {
  std::vector<POINT> ring;
  for (int d = 1; d <= 3; ++d) {
    for (int x = 12; x < kW - 12; ++x) ring.push_back({x, d}), ring.push_back({x, kH - 1 - d});
    for (int y = 12; y < kH - 12; ++y) ring.push_back({d, y}), ring.push_back({kW - 1 - d, y});
  }
  return ring;
}

double AccentShareOfRing(const TilePicture& t) {
  const std::vector<POINT> ring = Ring();
  int accent = 0;
  for (const POINT& p : ring) accent += Accent(t.at(p.x, p.y)) ? 1 : 0;
  return static_cast<double>(accent) / static_cast<double>(ring.size());
}

class TileSelection : public BoardTest {
 protected:
  void ConnectFour() {
    board_->SetChannelInfo(PlainConfig(ChannelXml("100", 1) + ChannelXml("200", 2, "leader=\"no\"") +
                                       ChannelXml("300", 3) + ChannelXml("400", 4))
                               .c_str());
    ASSERT_TRUE(PumpUntil([&] { return AllConnected(4); }));
  }
  // A press and release on a tile's face, through its input filter.
  void Click(int i, bool shift = false) {
    for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP}) {
      const WPARAM keys = (shift ? MK_SHIFT : 0) | (message == WM_LBUTTONDOWN ? MK_LBUTTON : 0);
      MSG m = corvala::skin::testing::message(Tile(i).m_hWnd, message, keys, MAKELPARAM(100, 120));
      if (!Tile(i).PreTranslateMessage(&m)) DispatchMessageA(&m);
    }
    corvala::skin::testing::pump();
  }
  void Send(std::initializer_list<int> tiles, std::initializer_list<int> codes) {
    for (int i : tiles)
      for (int code : codes) Tile(i).SendMessage(ON_UPDATE_TILE, 0, code);
  }
  // Every tile's picture from one composition of the host window.
  std::vector<TilePicture> Pictures(int count) {
    corvala::skin::testing::pump();
    platform::ui::WindowImage image;
    EXPECT_TRUE(platform::ui::compose_window(host_window_.m_hWnd, &image));
    CRect host;
    ::GetWindowRect(host_window_.m_hWnd, &host);
    std::vector<TilePicture> tiles(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      CRect r;
      Tile(i).GetWindowRect(&r);
      TilePicture& t = tiles[static_cast<std::size_t>(i)];
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const int hx = r.left - host.left + x, hy = r.top - host.top + y;
          const bool inside = hx >= 0 && hy >= 0 && hx < image.width && hy < image.height;
          t.px.push_back(inside ? image.pixels[static_cast<std::size_t>(hy) * image.width + hx] & 0xFFFFFF : 0);
        }
    }
    return tiles;
  }
};

// A point of the header band beside the switch, and one inside the title
// label's rectangle (right of the crown) where no letter reaches.
constexpr POINT kHeader = {40, 17}, kTitleCorner = {78, 7};

TEST_F(TileSelection, TheSelectedTileStandsOutInEveryState) {
  Open(941, 240);
  ConnectFour();
  const std::vector<TilePicture> before = Pictures(4);
  // Tile 1 is no leader channel: a click on it changes nothing at all. A
  // click on a leader tile changes a large part of it, and a second click
  // gives back exactly the picture it had.
  Click(1);
  EXPECT_FALSE(Tile(1).getSelect());
  EXPECT_EQ(ChangedShare(Pictures(4)[1], before[1]), 0.0);
  Click(0);
  ASSERT_TRUE(Tile(0).getSelect());
  EXPECT_GE(ChangedShare(Pictures(4)[0], before[0]), 0.15);
  Click(0);
  ASSERT_FALSE(Tile(0).getSelect());
  const std::vector<TilePicture> cleared = Pictures(4);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(ChangedShare(cleared[i], before[i]), 0.0) << i;
  Click(0);
  ASSERT_TRUE(Tile(0).getSelect());

  // Tiles 0, 2 and 3 are in the state; 0 is selected, 3 is not, and 2 is
  // selected in the emergency only. The control pair is two tiles of the
  // same selection in the same state: they differ only by their texts.
  const struct State {
    const char* name;
    std::function<void()> enter, leave;
    std::size_t control, control_of;  // two tiles of the same selection
  } states[] = {
      {"idle", [] {}, [] {}, 2, 3},
      {"talking", [&] { Send({0, 2, 3}, {kTileFloorRequested, kTileFloorHeld}); },
       [&] { Send({0, 2, 3}, {kTileFloorReleased}); }, 2, 3},
      {"receiving",
       [&] {
         Send({0, 2, 3}, {kTileFloorTaken});
         for (int i : {0, 2, 3}) Tile(i).SendMessage(ON_UPDATE_TOT_COUNT, 42, 0);
       },
       [&] { Send({0, 2, 3}, {kTileFloorFree}); }, 2, 3},
      // The lock goes to both selected leader tiles; tile 3 talks on its own.
      {"emergency",
       [&] {
         Click(2, true);
         ASSERT_TRUE(Tile(0).getSelect() && Tile(2).getSelect() && !Tile(3).getSelect());
         Send({0, 2, 3}, {kTileFloorRequested, kTileFloorHeld});
       },
       [&] { Send({0, 2, 3}, {kTileFloorReleased}); }, 0, 2},
  };
  for (const State& s : states) {
    SCOPED_TRACE(s.name);
    s.enter();
    const std::vector<TilePicture> t = Pictures(4);
    Shot(host_window_.m_hWnd, std::string("board_selection_") + s.name);
    Shot(Tile(0).m_hWnd, std::string("tile_") + s.name + "_selected");
    Shot(Tile(3).m_hWnd, std::string("tile_") + s.name + "_unselected");
    const double changed = ChangedShare(t[0], t[3]);
    const double control = ChangedShare(t.at(s.control), t.at(s.control_of));
    const double ring_selected = AccentShareOfRing(t[0]), ring_unselected = AccentShareOfRing(t[3]);
    std::printf("%-10s selected vs unselected: %5.1f %% of the pixels; same selection: %4.1f %%; "
                "accent on the edge band: %5.1f %% selected, %4.1f %% unselected\n",
                s.name, 100 * changed, 100 * control, 100 * ring_selected, 100 * ring_unselected);
    EXPECT_GE(changed, 0.15);
    EXPECT_LE(control, 0.02);
    // The frame runs all round the selected tile, uncovered by any state's
    // picture, and the unselected tile has no accent on its edge at all.
    EXPECT_GE(ring_selected, 0.98);
    EXPECT_EQ(ring_unselected, 0.0);
    // The header is tinted only while selected, and the title label takes
    // the header's colour either way (no light box on the tinted band).
    for (int i : {0, 3}) {
      const TilePicture& tile = t[static_cast<std::size_t>(i)];
      EXPECT_EQ(tile.at(kTitleCorner.x, kTitleCorner.y), tile.at(kHeader.x, kHeader.y)) << "tile " << i;
    }
    EXPECT_TRUE(Bluish(t[0].at(kHeader.x, kHeader.y)));
    EXPECT_FALSE(Bluish(t[3].at(kHeader.x, kHeader.y)));
    s.leave();
  }
}

}  // namespace
}  // namespace board_test
