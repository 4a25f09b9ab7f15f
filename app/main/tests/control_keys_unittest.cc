// Controls that answer keys, through the real program on an X display with
// both stand-ins, keys sent with xdotool: the channel list after CONNECT
// moves, ticks and leaves by the keys (what shows ticked, and which
// channels the relay sees join after Enter); the volume sliders of the PTT
// window and of the tile apply a level set with a key as a drag does: both
// sliders show it, and so does the PTT window opened afresh, which reads
// the level back from the engine. Screenshots go to the build tree
// (main_road/keys-*.png). Skipped without a display, xdotool or ffmpeg.
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/main/tests/main_road_fixture.h"

namespace corvala::main_road {
namespace {

// The channel list pop-up: the centre of row k's check box is at
// (kBoxX, kRowY + 25 k), a spot of the row's own cells at kCellX; the
// select-all box; the title band, where a click changes nothing.
constexpr int kBoxX = 28, kCellX = 200, kRowY = 110, kRowPitch = 25, kRowsShown = 5;
constexpr int kSelectAllX = 24, kSelectAllY = 49;
// The PTT window's exit button.
constexpr int kPttExitX = 327, kPttExitY = 21;
// The skinned list draws its selected row on this blue.
constexpr std::uint32_t kSelectedBlue = 0x4169E1;

// The demo account's five channels and ten more, in the list's order.
const char* const kChannels[] = {"100", "200", "300", "400", "500", "1001", "1002", "1003",
                                 "1004", "1005", "1006", "1007", "1008", "1009", "1010"};
constexpr int kRows = 15;

class ControlKeys : public ProgramTest {
 protected:
  void SetUp() override {
    StartStandIns({MAIN_ROAD_RELAY, MAIN_ROAD_DISCOVERY, std::string(MAIN_ROAD_OUT) + "/work", 600, {},
                   {"--extra-channels", "10"}});
  }

  std::optional<XWindow> OpenChannelList(ProgramProcess& program) {
    auto login = WaitForWindow(program.pid(), kLoginW, kLoginH);
    EXPECT_TRUE(login) << "no login dialog\n" << program.Log();
    if (!login) return std::nullopt;
    ClickUntil(*login, 208, 341, [&] { return !VisibleOfSize(program, kListW, kListH).empty(); });
    auto list = WaitForWindow(program.pid(), kListW, kListH);
    EXPECT_TRUE(list) << "no channel list after CONNECT\n" << program.Log();
    if (list) WaitSettled(*list);
    return list;
  }
};

bool Dark(std::uint32_t p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 96; }

// The rows of the list as they show: which slot is selected (blue), and
// which slots show a tick.
struct ListFace {
  int selected = -1;
  std::vector<int> ticked;
  bool operator==(const ListFace&) const = default;
};

ListFace FaceOf(const XWindow& list) {
  ListFace f;
  for (int k = 0; k < kRowsShown; ++k) {
    const int y = kRowY + kRowPitch * k;
    if (ScreenPixel(list, kCellX, y + 8) == kSelectedBlue) f.selected = k;
    if (Dark(ScreenPixel(list, kBoxX, y))) f.ticked.push_back(k);
  }
  return f;
}

std::string Describe(const ListFace& f) {
  std::string s = "selected slot " + std::to_string(f.selected) + ", ticked slots";
  for (int k : f.ticked) s += " " + std::to_string(k);
  return s;
}

// A volume slider on the screen: its place in its window, its channel's
// width, the thumb's bitmap (as the program draws it, from its own skin
// folder) and the travel of the thumb's left edge over the range 0 to 100.
struct Slider {
  const char* name;
  int left, top, width, height;
  int thumb;  // bitmap number
};
constexpr Slider kPttSlider{"PTT window", 202, 108, 130, 25, 323};
constexpr Slider kTileSlider{"tile", 31 + 127, 114 + 45, 78, 25, 535};  // the first tile at 31, 114

struct Picture {
  int w = 0, h = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
};

Picture LoadSkinBitmap(int id) {
  Picture p;
  const std::string path = std::filesystem::path(CORVALA_PROGRAM).parent_path().string() + "/skin/" +
                           std::to_string(id) + ".png";
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    p.w = cairo_image_surface_get_width(s);
    p.h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x)
        p.pixels.push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFFu);
  }
  cairo_surface_destroy(s);
  return p;
}

// The thumb's left edge for a level, as the slider places it (no margins).
int ThumbLeft(const Slider& s, const Picture& thumb, int level) {
  return static_cast<int>(static_cast<double>(s.width - thumb.w) * level / 100);
}

// Where the slider's thumb is drawn: the left edge at which every pixel of
// the thumb that is not its see-through colour (its top-left pixel's) is on
// the screen; -1 when the thumb is nowhere. The slider's outer pixels are
// left out: its focus frame is drawn over them.
int ThumbShownAt(const XWindow& window, const Slider& s, const Picture& thumb) {
  const std::vector<std::uint32_t> screen = ScreenPixels(window, s.left, s.top, s.width, s.height);
  if (screen.empty() || thumb.pixels.empty()) return -1;
  const std::uint32_t key = thumb.pixels[0];
  for (int x0 = 0; x0 + thumb.w <= s.width; ++x0) {
    bool all = true;
    for (int y = 1; y + 1 < std::min(thumb.h, s.height) && all; ++y) {
      for (int x = 0; x < thumb.w && all; ++x) {
        const int sx = x0 + x;
        const std::uint32_t t = thumb.pixels[static_cast<std::size_t>(y * thumb.w + x)];
        if (t == key || sx == 0 || sx == s.width - 1) continue;
        all = screen[static_cast<std::size_t>(y * s.width + sx)] == t;
      }
    }
    if (all) return x0;
  }
  return -1;
}

// The level a thumb edge stands for on the PTT window's slider, whose
// travel is longer than the range: one level per place (-1: none).
int PttLevelAt(int left, const Picture& thumb) {
  for (int v = 0; v <= 100; ++v)
    if (ThumbLeft(kPttSlider, thumb, v) == left) return v;
  return -1;
}

// The levels a thumb edge stands for on the tile's shorter slider.
std::string TileLevelsAt(int left, const Picture& thumb) {
  int lo = -1, hi = -1;
  for (int v = 0; v <= 100; ++v) {
    if (ThumbLeft(kTileSlider, thumb, v) != left) continue;
    if (lo < 0) lo = v;
    hi = v;
  }
  if (lo < 0) return "?";
  return lo == hi ? std::to_string(lo) : std::to_string(lo) + "-" + std::to_string(hi);
}

// The level a press at x (slider coordinates) gives: the thumb's centre
// jumps there.
int LevelOfPress(const Slider& s, const Picture& thumb, int x) {
  return static_cast<int>(static_cast<double>(x - thumb.w / 2) / (s.width - thumb.w) * 100);
}

int LevelAfterKey(const std::string& key, int level) {
  int next = level;
  if (key == "Left") next = level - 1;
  if (key == "Right") next = level + 1;
  if (key == "Home") next = 0;
  if (key == "End") next = 100;
  if (key == "Prior") next = level - 20;  // the slider's page
  if (key == "Next") next = level + 20;
  return std::clamp(next, 0, 100);
}

// After CONNECT the list has the keys: the arrows, Home, End and the page
// keys move the selection and bring it into view, Space ticks the row that
// has the focus, Tab goes on to the select-all box and back round to the
// list, Enter is OK. What is ticked is what connects.
TEST_F(ControlKeys, TheChannelListAnswersItsKeys) {
  if (!Started()) return;
  const UserFolders user = User("demo", "demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  auto list = OpenChannelList(program);
  ASSERT_TRUE(list);
  Focus(*list);
  EXPECT_TRUE(ScreenShot(*list, ShotPath("keys-list-00-opened")));

  // The list holds the focus from the start and shows it on its first row:
  // Tab takes it to the select-all box (the row loses its mark, the box
  // gains one); Tab round the buttons brings it back.
  const auto row0 = [&] { return ScreenPixels(*list, 19, kRowY - 12, 414, kRowPitch); };
  const auto box = [&] { return ScreenPixels(*list, kSelectAllX - 4, kSelectAllY - 4, 28, 28); };
  const auto row0_focused = row0(), box_unfocused = box();
  TapKey("Tab");
  EXPECT_TRUE(PollUntil([&] { return box() != box_unfocused; }, kAnswerMs)) << "the select-all box shows no focus";
  EXPECT_NE(row0(), row0_focused) << "the first row showed no focus before Tab";
  for (int i = 0; i < 3; ++i) TapKey("Tab");  // the close box, OK, the list again
  EXPECT_TRUE(PollUntil([&] { return row0() == row0_focused && box() == box_unfocused; }, kAnswerMs))
      << "Tab did not come back round to the list";

  struct Step {
    const char* keys;
    ListFace face;  // by the slots on the screen
  } const steps[] = {
      {"space", {-1, {0}}},                   // row 0 (100) ticked, nothing selected yet
      {"Down Down Down space", {3, {0, 3}}},  // row 3 (400)
      {"End space", {4, {4}}},                // row 14 (1010) in the last slot of rows 10 to 14
      {"Prior space", {0, {0}}},              // row 9 (1005) at the top: rows 9 to 13
      {"Home Next", {4, {2}}},                // row 5 in the last slot of rows 1 to 5
      {"Up space", {3, {2, 3}}},              // row 4 (500)
      {"Up space", {2, {3}}},                 // row 3 (400) cleared again
  };
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.keys);
    TapKey(s.keys);
    if (!PollUntil([&] { return FaceOf(*list) == s.face; }, kAnswerMs))
      ADD_FAILURE() << "the list shows " << Describe(FaceOf(*list)) << ", not " << Describe(s.face);
    EXPECT_TRUE(ScreenShot(*list, ShotPath("keys-list-0" + std::to_string(++n) + "-after")));
  }
  TapKey("Return");
  const std::vector<int> chosen = {0, 4, 9, 14};
  for (int row : chosen)
    EXPECT_TRUE(PollUntil([&] { return Member(kChannels[row], "demo"); }, kAnswerMs))
        << "channel " << kChannels[row] << " (row " << row << ") did not connect";
  auto main = WaitForWindow(program.pid(), kMainW, kMainH);
  ASSERT_TRUE(main);
  // The chosen channels have joined; the others would have by now.
  for (int row = 0; row < kRows; ++row) {
    if (std::find(chosen.begin(), chosen.end(), row) != chosen.end()) continue;
    EXPECT_FALSE(Member(kChannels[row], "demo")) << "channel " << kChannels[row] << " connected unticked";
  }
}

// A key on either volume slider sets the level as a drag does: the other
// slider shows it, and the PTT window opened afresh shows it too, read back
// from the engine. Each case starts from a press on the slider (a drag,
// which applies its level), then one key.
TEST_F(ControlKeys, AVolumeSetWithAKeyIsTheLevelEverywhere) {
  if (!Started()) return;
  const Picture ptt_thumb = LoadSkinBitmap(kPttSlider.thumb), tile_thumb = LoadSkinBitmap(kTileSlider.thumb);
  ASSERT_FALSE(ptt_thumb.pixels.empty());
  ASSERT_FALSE(tile_thumb.pixels.empty());
  ASSERT_GT(kPttSlider.width - ptt_thumb.w, 100) << "the PTT slider no longer shows every level apart";
  const UserFolders user = User("demo", "demo", "demo1234");
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  auto list = OpenChannelList(program);
  ASSERT_TRUE(list);
  Click(*list, kBoxX, kRowY);  // channel 100
  Click(*list, 234, 266);      // OK
  ASSERT_TRUE(PollUntil([&] { return Member("100", "demo"); }, kAnswerMs)) << "channel 100 did not connect";
  auto main = WaitForWindow(program.pid(), kMainW, kMainH);
  ASSERT_TRUE(main);
  WaitSettled(*main);
  Click(*main, kArrowX, kArrowY);
  auto ptt = WaitForWindow(program.pid(), kPttW, kPttH);
  ASSERT_TRUE(ptt) << "no PTT window";
  WaitSettled(*ptt);

  const auto ptt_level = [&] { return PttLevelAt(ThumbShownAt(*ptt, kPttSlider, ptt_thumb), ptt_thumb); };
  const auto tile_left = [&] { return ThumbShownAt(*main, kTileSlider, tile_thumb); };
  std::string table = "slider      key    start  PTT shows  tile shows  engine\n";
  const char* const keys[] = {"Left", "Right", "Home", "End", "Prior", "Next"};
  int n = 0;
  for (const Slider* slider : {&kPttSlider, &kTileSlider}) {
    const Picture& thumb = slider == &kPttSlider ? ptt_thumb : tile_thumb;
    const XWindow& window = slider == &kPttSlider ? *ptt : *main;
    for (const std::string key : keys) {
      SCOPED_TRACE(std::string(slider->name) + " " + key);
      // Starts at about 30 or about 70 in turn: far enough from where the
      // last case ended that the press moves the thumb.
      const int aim = n++ % 2 == 0 ? 30 : 70;
      const int x = thumb.w / 2 + static_cast<int>((slider->width - thumb.w) * aim / 100.0);
      const int start = LevelOfPress(*slider, thumb, x);
      Click(window, slider->left + x, slider->top + slider->height / 2);
      ASSERT_TRUE(PollUntil([&] { return ptt_level() == start; }, kAnswerMs))
          << "the press did not set " << start << "; the PTT window shows " << ptt_level();
      TapKey(key);
      const int want = LevelAfterKey(key, start);
      const bool both = PollUntil(
          [&] { return ptt_level() == want && tile_left() == ThumbLeft(kTileSlider, tile_thumb, want); }, kAnswerMs);
      const int shown_ptt = ptt_level();
      const std::string shown_tile = TileLevelsAt(tile_left(), tile_thumb);
      EXPECT_TRUE(both) << "want " << want << ": the PTT window shows " << shown_ptt << ", the tile " << shown_tile;
      EXPECT_TRUE(ScreenShot(*main, ShotPath("keys-volume-" + std::to_string(n) + "-board")));

      // Opened afresh, the PTT window shows the level the engine has.
      Click(*ptt, kPttExitX, kPttExitY);
      ASSERT_TRUE(WaitWindowGone(program.pid(), kPttW, kPttH)) << "the PTT window did not close";
      Click(*main, kArrowX, kArrowY);
      ptt = WaitForWindow(program.pid(), kPttW, kPttH);
      ASSERT_TRUE(ptt) << "the PTT window did not open again";
      WaitSettled(*ptt);
      const int engine = ptt_level();
      EXPECT_EQ(engine, want) << "the engine has another level than the sliders show";

      char line[128];
      std::snprintf(line, sizeof line, "%-11s %-6s %5d  %9d  %10s  %6d\n", slider->name, key.c_str(), start,
                    shown_ptt, shown_tile.c_str(), engine);
      table += line;
    }
  }
  std::printf("%s", table.c_str());
}

}  // namespace
}  // namespace corvala::main_road
