// The video render filter drawing into a child window of an owner window on
// the off-screen display: pixels of known colours at known places through
// both back-ends for every rotation and mirror, the window's placement, its
// thread, input passed on to the owner, and the window's end with the
// stream. Screenshots go to the build tree.
#include <gtest/gtest.h>

#include "plugins/interface/option_block.h"
#include "plugins/video_renderer/tests/filter_fixture.h"
#include "plugins/video_renderer/tests/owner_window.h"
#include "plugins/video_renderer/tests/video_frames.h"

namespace velloc {
// Names a back-end in test names and failure messages.
inline const char* backend_name(backend_kind kind) { return kind == backend_kind::gdi ? "Gdi" : "Direct2D"; }
inline void PrintTo(backend_kind kind, std::ostream* os) { *os << backend_name(kind); }
}  // namespace velloc

namespace velloc_test {
namespace {
using velloc::backend_name;

constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
constexpr int kW = 320, kH = 240;

// Quadrants of a w x h source frame: top-left red, top-right green,
// bottom-left blue, bottom-right white.
picture quadrants(int w, int h) {
  return [w, h](int x, int y) {
    const bool right = x >= w / 2, bottom = y >= h / 2;
    return bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
  };
}

struct draw_case {
  const char* name;
  GUID subtype;
  bool bottom_up;  // RGB32 rows
  int angle;
  bool mirror_h, mirror_v;
  std::uint32_t tl, tr, bl, br;  // what the window shows
};

const draw_case kDrawCases[] = {
    {"i420_0", MEDIASUBTYPE_I420, false, 0, false, false, kRed, kGreen, kBlue, kWhite},
    {"i420_90", MEDIASUBTYPE_I420, false, 90, false, false, kBlue, kRed, kWhite, kGreen},
    {"i420_180", MEDIASUBTYPE_I420, false, 180, false, false, kWhite, kBlue, kGreen, kRed},
    {"i420_270", MEDIASUBTYPE_I420, false, 270, false, false, kGreen, kWhite, kRed, kBlue},
    {"i420_mirror_h", MEDIASUBTYPE_I420, false, 0, true, false, kGreen, kRed, kWhite, kBlue},
    {"i420_mirror_v", MEDIASUBTYPE_I420, false, 0, false, true, kBlue, kWhite, kRed, kGreen},
    {"rgb_top_down", MEDIASUBTYPE_RGB32, false, 0, false, false, kRed, kGreen, kBlue, kWhite},
    {"rgb_bottom_up", MEDIASUBTYPE_RGB32, true, 0, false, false, kRed, kGreen, kBlue, kWhite},
    {"rgb_bottom_up_mirror_v", MEDIASUBTYPE_RGB32, true, 0, false, true, kBlue, kWhite, kRed, kGreen},
    {"rgb_90", MEDIASUBTYPE_RGB32, false, 90, false, false, kBlue, kRed, kWhite, kGreen},
};

class VideoWindow : public FilterFixture, public ::testing::WithParamInterface<velloc::backend_kind> {
 protected:
  static void SetUpTestSuite() { owner_window::use_offscreen_display(); }

  void make_with(bool mirror_h, bool mirror_v) {
    option_writer options;
    options.add_byte("rcfh", mirror_h ? 1 : 0);
    options.add_byte("rcfv", mirror_v ? 1 : 0);
    video_renderer_settings settings;
    settings.backend = GetParam();
    make(settings, std::vector<std::uint8_t>(options.data(), options.data() + options.size()));
  }
  const char* backend_name() const { return GetParam() == velloc::backend_kind::gdi ? "gdi" : "d2d"; }

  // Frames go in until the window shows the expected top-left colour.
  bool show(owner_window& owner, const std::vector<std::uint8_t>& bytes, std::uint32_t top_left) {
    return owner.pump_until([&] {
      frame(bytes);
      return near(owner.pixel(kW / 4, kH / 4), top_left);
    });
  }
};

TEST_P(VideoWindow, DrawsEveryRotationAndMirror) {
  for (const draw_case& c : kDrawCases) {
    SCOPED_TRACE(c.name);
    owner_window owner(kW, kH);
    make_with(c.mirror_h, c.mirror_v);
    filter_->put_Owner(reinterpret_cast<OAHWND>(owner.handle()));
    filter_->SetWindowPosition(0, 0, kW, kH);
    const bool quarter = c.angle == 90 || c.angle == 270;
    const int w = quarter ? kH : kW, h = quarter ? kW : kH;  // the frames as the source sends them
    const bool i420 = c.subtype == MEDIASUBTYPE_I420;
    ASSERT_EQ(connect(c.subtype, w, c.bottom_up || i420 ? h : -h), S_OK);
    ASSERT_EQ(filter_->set_video_size(kW, kH, c.angle), S_OK);
    std::vector<std::uint8_t> bytes;
    if (i420) {
      bytes = i420_frame(w, h, quadrants(w, h));
    } else {
      const picture q = quadrants(w, h);
      bytes = bgra_frame(w, h, [&](int x, int y) { return q(x, c.bottom_up ? h - 1 - y : y); });
    }
    EXPECT_TRUE(show(owner, bytes, c.tl)) << std::hex << owner.pixel(kW / 4, kH / 4);
    EXPECT_TRUE(near(owner.pixel(kW * 3 / 4, kH / 4), c.tr)) << std::hex << owner.pixel(kW * 3 / 4, kH / 4);
    EXPECT_TRUE(near(owner.pixel(kW / 4, kH * 3 / 4), c.bl)) << std::hex << owner.pixel(kW / 4, kH * 3 / 4);
    EXPECT_TRUE(near(owner.pixel(kW * 3 / 4, kH * 3 / 4), c.br)) << std::hex << owner.pixel(kW * 3 / 4, kH * 3 / 4);
    owner.write_png(std::string("velloc_") + backend_name() + "_" + c.name + ".png");
    EXPECT_EQ(owner.children().size(), 1u);
    filter_->OnStopStreaming();
    EXPECT_TRUE(owner.pump_until([&] { return owner.children().empty(); }));
    filter_.Release();
  }
}

TEST_P(VideoWindow, PlacedByTheEngineRunOnItsOwnThreadAndPassesInputOn) {
  owner_window owner(kW, kH);
  make_with(false, false);
  filter_->put_Owner(reinterpret_cast<OAHWND>(owner.handle()));
  filter_->SetWindowPosition(10, 20, 300, 200);
  ASSERT_EQ(connect(MEDIASUBTYPE_I420, 64, 48), S_OK);
  const std::vector<std::uint8_t> bytes = i420_frame(64, 48, [](int, int) { return kRed; });
  ASSERT_TRUE(owner.pump_until([&] {
    frame(bytes);
    return near(owner.pixel(150, 100), kRed);
  }));
  for (int i = 0; i < 5; ++i) frame(bytes);
  // One window, a child of the owner, covering exactly the given rectangle,
  // owned by a thread that is not the caller's.
  ASSERT_EQ(owner.children().size(), 1u);
  HWND child = owner.children()[0];
  EXPECT_EQ(child, filter_->window());
  long l = 0, t = 0, r = 0, b = 0;
  owner_window::child_rect(child, &l, &t, &r, &b);
  EXPECT_EQ(l, 10);
  EXPECT_EQ(t, 20);
  EXPECT_EQ(r, 310);
  EXPECT_EQ(b, 220);
  EXPECT_NE(owner_window::thread_of(child), owner_window::this_thread());
  EXPECT_EQ(owner.pixel(5, 5), 0x404040u);  // the owner's own paint outside it
  long wl = 0, wt = 0, ww = 0, wh = 0;
  filter_->GetWindowPosition(&wl, &wt, &ww, &wh);
  EXPECT_EQ(ww, 300);
  EXPECT_EQ(wh, 200);

  // A click on the picture reaches the owner with the same parameters.
  owner_window::post_click(child, 7, 9);
  auto clicked = [&] {
    for (const owner_message& m : owner.messages())
      if (m.message == 0x0201 && m.wparam == 1 && m.lparam == ((9 << 16) | 7)) return true;
    return false;
  };
  EXPECT_TRUE(owner.pump_until(clicked));

  // The stream's end ends the window and its thread.
  filter_->OnStopStreaming();
  EXPECT_TRUE(owner.pump_until([&] { return !owner_window::is_window(child); }));
  EXPECT_EQ(filter_->window(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Backends, VideoWindow,
                         ::testing::Values(velloc::backend_kind::gdi, velloc::backend_kind::direct2d),
                         [](const auto& info) { return backend_name(info.param); });

}  // namespace
}  // namespace velloc_test
