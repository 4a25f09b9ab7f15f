// The rule that keeps a restored or centred window wholly on a display.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/display.h"

namespace platform::ui {
namespace {

// The expected rectangles keep the window's width and height: it is shifted, not shrunk. When it
// overlaps several displays the larger overlap decides, so {1000, 300, 1400, 500} belongs to the
// first display (280 columns against 120) and moves left by 120 to start at 880. With no overlap
// the nearer display is taken, and an empty list gives the rectangle back unchanged.
TEST(OnScreen, AWindowIsMovedWhollyOntoTheDisplayShowingMostOfIt) {
  const std::vector<RECT> one = {RECT{0, 0, 1280, 1024}};
  // Side by side, the second lower and shorter.
  const std::vector<RECT> two = {RECT{0, 0, 1280, 1024}, RECT{1280, 200, 2560, 968}};
  struct Case {
    const char* name;
    std::vector<RECT> displays;
    // In the bottom-right case the window is 953 by 404. Its right edge, 2103, is 823 past 1280,
    // so left goes from 1150 to 327; its bottom, 1354, is 330 past 1024, so top goes from 950 to
    // 620.
    RECT window, kept;
  } cases[] = {
      {"inside stays", one, {100, 50, 1053, 454}, {100, 50, 1053, 454}},
      {"filling the display stays", one, {0, 0, 1280, 1024}, {0, 0, 1280, 1024}},
      {"past the bottom-right corner", one, {1150, 950, 2103, 1354}, {327, 620, 1280, 1024}},
      {"past the top-left corner", one, {-300, -100, 653, 304}, {0, 0, 953, 404}},
      {"past the top-right corner", one, {900, -50, 1853, 354}, {327, 0, 1280, 404}},
      {"past the bottom-left corner", one, {-20, 900, 933, 1304}, {0, 620, 953, 1024}},
      {"far off to the bottom right", one, {5000, 4000, 5953, 4404}, {327, 620, 1280, 1024}},
      {"far off to the top left", one, {-9000, -9000, -8047, -8596}, {0, 0, 953, 404}},
      {"larger than the display keeps its corner", one, {-50, -50, 1450, 1150}, {0, 0, 1500, 1200}},
      {"no displays: unchanged", {}, {-50, -50, 100, 100}, {-50, -50, 100, 100}},
      {"across both, mostly the first", two, {1000, 300, 1400, 500}, {880, 300, 1280, 500}},
      {"across both, mostly the second", two, {1200, 300, 1600, 500}, {1280, 300, 1680, 500}},
      {"below the second, nearer it", two, {2000, 1100, 2200, 1200}, {2000, 868, 2200, 968}},
      {"beside the second's top, on neither", two, {1400, 0, 1600, 100}, {1400, 200, 1600, 300}},
      {"left of both, nearer the first", two, {-500, 100, -300, 200}, {0, 100, 200, 200}},
  };
  for (const Case& c : cases) {
    const RECT k = keep_on_display(c.window, c.displays);
    EXPECT_EQ(k.left, c.kept.left) << c.name;
    EXPECT_EQ(k.top, c.kept.top) << c.name;
    EXPECT_EQ(k.right, c.kept.right) << c.name;
    EXPECT_EQ(k.bottom, c.kept.bottom) << c.name;
  }
}

}  // namespace
}  // namespace platform::ui
