// Every control in every state on one skinned dialog, drawn off-screen and
// written as "skin_gallery.png", with pixel checks at known places.
#include <gtest/gtest.h>

#include "app/skin/tests/skin_gallery.h"
#include "app/skin/tests/skin_test.h"

namespace corvala::skin::testing {
namespace {

class GalleryTest : public SkinTest {
 protected:
  void SetUp() override {
    register_gallery_template();
    ASSERT_TRUE(g_.Create(kGalleryTemplate, nullptr));
    g_.ShowWindow(SW_SHOW);
    pump();
    g_.ShowStates();
    pump();
  }
  void TearDown() override {
    g_.DestroyWindow();
    pump();
  }
  COLORREF at(CWnd& w, int x, int y) { return client_pixel(w.m_hWnd, x, y); }
  static COLORREF picture(UINT id, int x, int y) {
    CBitmap b;
    b.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(id)));
    return bitmap_pixel(b, x, y);
  }
  Gallery g_;
};

TEST_F(GalleryTest, WritesThePictures) {
  screenshot(g_.m_hWnd, "skin_gallery");
  g_.ShowWindow(SW_MAXIMIZE);
  pump();
  screenshot(g_.m_hWnd, "skin_gallery_maximised");
}

TEST_F(GalleryTest, KeyColourIsTransparent) {
  ASSERT_EQ(picture(293, 0, 0), RGB(255, 0, 255));
  // The button's corner shows the dialog behind it, not magenta.
  EXPECT_NE(at(g_.connect[0], 0, 0), RGB(255, 0, 255));
  EXPECT_EQ(at(g_.connect[0], 0, 0), RGB(0x1C, 0x22, 0x29));
  EXPECT_NE(at(g_.emergency[0], 0, 0), RGB(255, 0, 255));
}

TEST_F(GalleryTest, EveryStateLooksDifferent) {
  const int x = 12, y = 20;  // on the button face, left of the label
  EXPECT_EQ(at(g_.connect[0], x, y), picture(293, x, y));
  EXPECT_EQ(at(g_.connect[1], x, y), picture(294, x, y));  // hover
  EXPECT_EQ(at(g_.connect[2], x, y), picture(295, x, y));  // pressed
  EXPECT_EQ(at(g_.connect[3], x, y), picture(296, x, y));  // disabled
  EXPECT_NE(picture(293, x, y), picture(295, x, y));
  EXPECT_NE(picture(293, x, y), picture(294, x, y));
  EXPECT_NE(picture(293, x, y), picture(296, x, y));
  // The talk states: free, requested, on air, busy.
  const COLORREF talk[] = {at(g_.talk[0], 5, 22), at(g_.talk[1], 5, 22), at(g_.talk[2], 5, 22), at(g_.talk[3], 5, 22)};
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) EXPECT_NE(talk[i], talk[j]) << i << " " << j;
}

TEST_F(GalleryTest, CheckMarkAndTabs) {
  EXPECT_EQ(at(g_.check[1], 9, 10), picture(385, 9, 10));  // the mark
  EXPECT_EQ(at(g_.check[0], 9, 10), picture(386, 9, 10));
  EXPECT_NE(picture(385, 9, 10), picture(386, 9, 10));
  EXPECT_EQ(at(g_.tabs[1], 58, 3), picture(487, 58, 3));  // the checked tab shows its down face
  EXPECT_EQ(at(g_.radios[1], 11, 11), picture(467, 11, 11));
}

TEST_F(GalleryTest, ThumbStandsAtThePosition) {
  const int centre = g_.slider[1].ValueToPixel(60);
  EXPECT_EQ(at(g_.slider[1], centre, 12), picture(323, 7, 12));
  EXPECT_NE(at(g_.slider[0], centre, 12), picture(323, 7, 12));
  EXPECT_EQ(at(g_.slider[2], centre, 12), picture(322, centre, 12));  // disabled: no thumb
  const CRect thumb = g_.bar.GetRect(5);
  EXPECT_EQ(at(g_.bar, 9, thumb.top + thumb.Height() / 2), picture(241, 2 * 19 + 9, 9));
}

}  // namespace
}  // namespace corvala::skin::testing
