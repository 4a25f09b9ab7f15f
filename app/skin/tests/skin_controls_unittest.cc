// The label, the centred edit and the bitmap slider.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/skin/bitmap_slider.h"
#include "app/skin/label.h"
#include "app/skin/vedit.h"
#include "app/skin/tests/skin_test.h"

namespace corvala::skin::testing {
namespace {

constexpr UINT kHostTemplate = 9300;

class Host : public CDialog {
 public:
  Host() : CDialog(kHostTemplate) {}
};

class Controls : public SkinTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_host(host_, kHostTemplate, {40, 40, 440, 240}));
    pump();
  }
  void TearDown() override {
    host_.DestroyWindow();
    pump();
  }
  // The slider messages the host has in its queue: (message, position).
  std::vector<std::pair<UINT, int>> slider_messages() {
    // The filter is a range, so WM_BITMAPSLIDER_MOVING must not be above WM_BITMAPSLIDER_MOVED.
    // Messages are removed as they are read, and some tests call this just to empty the queue.
    std::vector<std::pair<UINT, int>> out;
    MSG m;
    while (PeekMessageA(&m, host_.m_hWnd, WM_BITMAPSLIDER_MOVING, WM_BITMAPSLIDER_MOVED, PM_REMOVE))
      out.emplace_back(m.message, static_cast<int>(m.lParam));
    return out;
  }
  // A failed ASSERT leaves only this helper, not the calling test. The 10 by 10 rectangle is just
  // a start: the tests read pixels as far as x 110 and count on the pictures setting the size.
  void make_slider(CBitmapSlider& s) {
    ASSERT_TRUE(s.Create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, CRect(20, 20, 30, 30), &host_, 1029));
    ASSERT_TRUE(s.SetBitmapChannel(322, 325));
    ASSERT_TRUE(s.SetBitmapThumb(323, 324));
  }
  Host host_;
};

// A slider without a window: the geometry alone.
void geometry(CBitmapSlider& s, int width, int thumb, int min, int max) {
  s.m_nWidth = width, s.m_nThumbWidth = thumb, s.m_nMin = min, s.m_nMax = max;
}

TEST(SliderGeometry, ValueToPixelAndBack) {
  CBitmapSlider s;
  geometry(s, 130, 14, 0, 100);  // travel 116, centre from 7 to 123
  // The fraction is cut off: 33 is 38.28 pixels of travel, so 7 + 38 = 45.
  struct Case { int value, pixel; } const cases[] = {{0, 7}, {100, 123}, {50, 65}, {1, 8}, {33, 45}, {99, 121}};
  for (const Case& c : cases) EXPECT_EQ(s.ValueToPixel(c.value), c.pixel) << c.value;
  // Pixel 8 gives 1 * 100 / 116, cut to 0, so value 1 does not survive the way to pixel 8 and
  // back.
  struct Back { int pixel, value; } const back[] = {{7, 0}, {123, 100}, {65, 50}, {8, 0}, {9, 1}, {122, 99}};
  for (const Back& b : back) EXPECT_EQ(s.PixelToValue(b.pixel), b.value) << b.pixel;
  // A minimum other than 0 and margins.
  CBitmapSlider m;
  geometry(m, 130, 14, -50, 50);
  // The margins shorten the travel to 130 - 10 - 14 = 106, so the centre runs from 5 + 7 = 12 to
  // 118.
  m.m_nMarginLeft = 5, m.m_nMarginRight = 5;
  EXPECT_EQ(m.ValueToPixel(-50), 12);
  EXPECT_EQ(m.ValueToPixel(50), 118);
  EXPECT_EQ(m.PixelToValue(12), -50);
  EXPECT_EQ(m.PixelToValue(118), 50);
}

// Minimum equal to maximum, then a channel no wider than the thumb: each would make a divisor 0.
// The centre stays at half the thumb, 7, and the way back gives the minimum.
TEST(SliderGeometry, EmptyRangeOrTravelDividesByNothing) {
  CBitmapSlider range0;
  geometry(range0, 130, 14, 40, 40);
  EXPECT_EQ(range0.ValueToPixel(40), 7);
  EXPECT_EQ(range0.PixelToValue(80), 40);
  CBitmapSlider travel0;
  geometry(travel0, 14, 14, 0, 100);
  EXPECT_EQ(travel0.ValueToPixel(60), 7);
  EXPECT_EQ(travel0.PixelToValue(7), 0);
}

TEST_F(Controls, SliderKeysMoveAndAlwaysReport) {
  CBitmapSlider s;
  make_slider(s);
  s.m_nPage = 20;
  // Home at 0 and Down at 100 change nothing yet still have to report, and Page Down from 90 stops
  // at 100, not 110.
  struct Case { UINT key; int from, to; } const cases[] = {
      {VK_HOME, 0, 0},  {VK_END, 30, 100}, {VK_PRIOR, 50, 30}, {VK_NEXT, 90, 100}, {VK_LEFT, 10, 9},
      {VK_UP, 0, 0},    {VK_RIGHT, 10, 11}, {VK_DOWN, 100, 100}};
  for (const Case& c : cases) {
    s.SetPos(c.from);
    // Drops whatever is queued, so the count below belongs to the key alone.
    slider_messages();
    s.SendMessage(WM_KEYDOWN, c.key, 0);
    EXPECT_EQ(s.GetPos(), c.to) << c.key;
    const auto got = slider_messages();
    ASSERT_EQ(got.size(), 1u) << c.key;
    EXPECT_EQ(got[0], std::make_pair(WM_BITMAPSLIDER_MOVED, c.to));
  }
  // Without this answer the dialog would take the arrow keys for moving between controls.
  EXPECT_EQ(s.SendMessage(WM_GETDLGCODE), DLGC_WANTALLKEYS);
}

TEST_F(Controls, PressFarFromTheThumbJumpsOnItKeepsTheGrip) {
  CBitmapSlider s;
  make_slider(s);
  s.SetPos(0);  // thumb centre at 7
  // Pixel 65 is 58 into the travel of 116, so the thumb jumps to 50. The press reports MOVING, the
  // release MOVED.
  s.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(65, 12));
  EXPECT_EQ(s.GetPos(), 50);
  auto got = slider_messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::make_pair(WM_BITMAPSLIDER_MOVING, 50));
  s.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(65, 12));
  EXPECT_EQ(slider_messages().back(), std::make_pair(WM_BITMAPSLIDER_MOVED, 50));
  // Grabbed 3 pixels right of the centre: the centre stays 3 pixels left.
  s.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(68, 12));
  EXPECT_EQ(s.GetPos(), 50);
  // The pointer is at 126; less the grip of 3 the centre is 123, the end of the travel.
  s.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(68 + 58, 12));
  EXPECT_EQ(s.GetPos(), 100);
  s.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-40, 12));  // clamped to the travel
  EXPECT_EQ(s.GetPos(), 0);
  s.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(-40, 12));
}

TEST_F(Controls, SliderDrawsTheThumbAtItsPositionAndNoneWhenDisabled) {
  CBitmapSlider s;
  make_slider(s);
  s.SetPos(50);
  s.RedrawWindow();
  CBitmap thumb, channel, active;
  thumb.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(323)));
  channel.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(322)));
  active.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(325)));
  // Position 50 centres the thumb at 65, and half of its 14 pixels lie to the left.
  const int left = 65 - 7;
  EXPECT_EQ(client_pixel(s, left + 7, 12), bitmap_pixel(thumb, 7, 12));          // thumb middle
  EXPECT_EQ(client_pixel(s, left, 0), bitmap_pixel(active, left, 0));            // its key corner shows the channel
  EXPECT_EQ(client_pixel(s, 20, 12), bitmap_pixel(active, 20, 12));              // filled left of the thumb
  EXPECT_EQ(client_pixel(s, 110, 12), bitmap_pixel(channel, 110, 12));           // plain right of it
  s.Enable(FALSE);
  s.RedrawWindow();
  EXPECT_EQ(client_pixel(s, left + 7, 12), bitmap_pixel(channel, left + 7, 12));  // no thumb, whole channel
  EXPECT_EQ(client_pixel(s, 20, 12), bitmap_pixel(channel, 20, 12));
  s.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 12));  // ignored
  EXPECT_EQ(s.GetPos(), 50);
  // The queue has not been read since the slider was made, so this also shows that SetPos posts
  // nothing.
  EXPECT_TRUE(slider_messages().empty());
}

TEST_F(Controls, LabelOpensOnlyWebLinks) {
  std::vector<std::string> opened;
  // The recorder stands in for the real launcher, so the test opens nothing. It refers to a local
  // vector and has to be taken out again before the test ends.
  platform::ui::set_shell_launcher([&](const std::string& t) {
    opened.push_back(t);
    return true;
  });
  CLabel label;
  ASSERT_TRUE(label.Create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, CRect(10, 10, 200, 30), &host_, 500));
  // The scheme decides, in either letter case; an empty text, a path, a file or script scheme and
  // a bare program name must not reach the launcher.
  struct Case { const char* text; bool opens; } const cases[] = {
      {"https://maps.example/?q=37.5,127.0", true}, {"HTTP://example.org", true}, {"", false},
      {"/bin/sh", false}, {"file:///etc/passwd", false}, {"calc.exe", false}, {"javascript:alert(1)", false}};
  for (const Case& c : cases) {
    opened.clear();
    label.SetText(c.text);
    label.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.text;
  }
  label.m_bLink = FALSE;
  opened.clear();
  label.SetText("https://example.org");
  label.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_TRUE(opened.empty());
  platform::ui::set_shell_launcher({});
}

TEST_F(Controls, LabelBlinksTextAndBackground) {
  CLabel label;
  ASSERT_TRUE(label.Create("", WS_CHILD | WS_VISIBLE, CRect(10, 10, 200, 30), &host_, 501));
  label.m_nBlinkKind = CLabel::kBlinkText;
  label.m_strBlinkText = "EMERGENCY";
  CString text;
  // WM_TIMER is sent by hand, so the test waits for nothing. Each tick shows the text for the
  // phase it finds, then flips the phase.
  label.SendMessage(WM_TIMER, 1);  // phase was off: empty
  label.GetWindowText(text);
  EXPECT_STREQ(text, "");
  label.SendMessage(WM_TIMER, 1);  // phase was on: the text
  label.GetWindowText(text);
  EXPECT_STREQ(text, "EMERGENCY");
  label.m_nBlinkKind = CLabel::kBlinkBackground;
  label.SetBkColor(RGB(200, 0, 0), RGB(40, 40, 40));
  label.m_bBlinkPhase = TRUE;
  HDC dc = GetDC(label);
  // Asks through the host, as a static control does when it paints; MFC reflects the message to
  // the label, which picks the brush by its phase.
  EXPECT_EQ(reinterpret_cast<HBRUSH>(host_.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                       reinterpret_cast<LPARAM>(label.m_hWnd))), label.m_hBackBrush);
  label.m_bBlinkPhase = FALSE;
  EXPECT_EQ(reinterpret_cast<HBRUSH>(host_.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                       reinterpret_cast<LPARAM>(label.m_hWnd))), label.m_hAltBrush);
  ReleaseDC(label, dc);
}

TEST(CentredEdit, TextLineSitsInTheMiddle) {
  struct Case { CRect window, client; int text; CRect above, below; int inset; } const cases[] = {
      // 30 high with a 1-pixel frame, a 14-pixel line: 7 pixels above and below.
      {{100, 100, 300, 130}, {101, 101, 299, 129}, 14, {1, 1, 199, 8}, {1, 22, 199, 29}, 7},
      // Exactly one line high: no inset.
      {{0, 0, 100, 16}, {1, 1, 99, 15}, 14, {1, 1, 99, 1}, {1, 15, 99, 15}, 0},
  };
  for (const Case& c : cases) {
    // The window is also passed as the rectangle to shrink, so the insets can be read off its
    // edges. The first client area is 28 high: (28 - 14) / 2 = 7, which puts the bands at 1 to 8
    // and 22 to 29 in window coordinates.
    const EditBands b = centre_edit_line(c.window, c.client, c.window, c.text);
    EXPECT_EQ(b.above, c.above);
    EXPECT_EQ(b.below, c.below);
    EXPECT_EQ(b.client.top - c.window.top, c.inset);
    EXPECT_EQ(c.window.bottom - b.client.bottom, c.inset);
  }
}

}  // namespace
}  // namespace corvala::skin::testing
