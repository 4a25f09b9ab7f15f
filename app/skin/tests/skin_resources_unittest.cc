// The shared skin resources, the version text and the memory contexts.
#include <gtest/gtest.h>

#include <vector>

#include "app/skin/file_version.h"
#include "app/skin/memory_dc.h"
#include "app/skin/tests/skin_test.h"

namespace corvala::skin::testing {
namespace {

using SkinResources = SkinTest;

TEST_F(SkinResources, EverySlotHasItsPictureAtItsSize) {
  struct Slot { int slot, w, h; } const slots[] = {
      {0, 14, 40}, {1, 1, 40}, {2, 323, 40}, {3, 19, 1}, {4, 19, 19}, {5, 1, 19}, {6, 19, 19}, {7, 19, 1},
      {11, 25, 26}, {19, 25, 26}, {21, 25, 26}, {24, 125, 25}, {25, 19, 56}, {27, 105, 25}, {28, 95, 25},
      {29, 19, 19}, {30, 1, 19}, {31, 19, 19}};
  for (const Slot& s : slots) {
    const auto& b = g_Global.m_Bitmap[s.slot];
    ASSERT_NE(b.handle, nullptr) << "slot " << s.slot;
    EXPECT_EQ(b.info.bmWidth, s.w) << "slot " << s.slot;
    EXPECT_EQ(b.info.bmHeight, s.h) << "slot " << s.slot;
  }
  for (int slot = 0; slot < kSkinSlotCount; ++slot) {
    if (slot == kSkinEmpty) continue;
    EXPECT_NE(g_Global.m_Bitmap[slot].handle, nullptr) << slot;
  }
  EXPECT_EQ(g_Global.m_Bitmap[kSkinEmpty].handle, nullptr);
  EXPECT_EQ(g_Global.m_Bitmap[kSkinEmpty].info.bmWidth, 0);
}

TEST_F(SkinResources, IconsInThreeSizesAndTheLayeredFunction) {
  for (int size : {16, 24, 32}) {
    HICON icon = g_Global.m_hIcon[0][size == 16 ? 0 : size == 24 ? 1 : 2];
    ASSERT_NE(icon, nullptr);
    BITMAP bm{};
    GetObjectA(platform::ui::icon_bitmap(icon), sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidth, size);
  }
  EXPECT_NE(g_Global.m_pSetLayeredWindowAttributes, nullptr);
}

TEST_F(SkinResources, FontSlotsOutsideTheTableOrWithoutMainWindowGiveNull) {
  EXPECT_EQ(g_Global.LoadFont(FALSE, 3, "Arial", 2), nullptr);
  EXPECT_EQ(g_Global.m_pFont[0], nullptr);
  // No main window on this thread.
  EXPECT_EQ(g_Global.LoadFont(TRUE, 2, "Arial", 2), nullptr);
}

// The pictures the windows load by number, at the sizes the windows are
// laid out for, and the key colour where a window draws through it.
TEST_F(SkinResources, PicturesHaveTheSizesTheWindowsExpect) {
  struct Picture { int id, w, h; bool keyed_corner; } const pictures[] = {
      {241, 171, 57, false}, {279, 1, 17, false},  {280, 2, 17, false},  {278, 2, 17, false},  {292, 300, 460, false},
      {503, 300, 180, false}, {379, 310, 200, false}, {378, 310, 200, false}, {519, 472, 305, false}, {563, 472, 305, false},
      {213, 8, 8, false},
      {223, 1, 56, false},  {403, 1, 61, false},  {227, 6, 56, false},  {404, 19, 61, false}, {293, 139, 40, true},
      {326, 25, 26, true},  {407, 270, 42, false}, {512, 46, 31, false}, {508, 82, 31, false}, {332, 72, 42, true},
      {313, 310, 45, false}, {310, 310, 45, false}, {311, 310, 45, false}, {274, 189, 40, false}, {271, 189, 40, false}, {385, 20, 20, false},
      {493, 116, 30, false}, {322, 130, 25, false}, {323, 14, 25, true},  {534, 78, 25, false}, {535, 12, 25, true},
      {242, 212, 200, false}, {451, 212, 200, false}, {384, 212, 200, false}, {243, 212, 200, false},
      {269, 24, 17, false}, {291, 32, 32, true},  {388, 32, 32, true},  {524, 19, 19, false}, {289, 19, 17, false},
      {351, 14, 14, false}, {356, 14, 14, false}, {376, 284, 32, false}};
  for (const Picture& p : pictures) {
    CBitmap b;
    ASSERT_TRUE(b.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(p.id)))) << p.id;
    EXPECT_EQ(b.GetSize(), CSize(p.w, p.h)) << p.id;
    EXPECT_EQ(bitmap_pixel(b, 0, 0) == RGB(255, 0, 255), p.keyed_corner) << p.id;
  }
  EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(20)), nullptr);  // not a picture of ours
}

// The main window clips its children, so nothing of its bars is painted
// under its rounded buttons: every state of them carries, around its
// shape, the bar's own pixels of the rows where it sits (top bar rows from
// 12, bottom bar rows from 19), never the key colour or a light mark.
TEST_F(SkinResources, BarButtonsCarryTheBarAroundTheirCorners) {
  struct Button { int bar, row; std::vector<int> ids; } const buttons[] = {
      {223, 12, {512, 513, 514, 515, 508, 509, 510, 511}},
      {403, 19, {407, 408, 409, 410}},
  };
  for (const Button& b : buttons) {
    CBitmap bar;
    ASSERT_TRUE(bar.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(b.bar)))) << b.bar;
    for (int id : b.ids) {
      CBitmap button;
      ASSERT_TRUE(button.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(id)))) << id;
      const CSize size = button.GetSize();
      for (int y : {0, size.cy - 1})
        for (int x : {0, size.cx - 1})
          EXPECT_EQ(bitmap_pixel(button, x, y), bitmap_pixel(bar, 0, b.row + y)) << id << " at " << x << "," << y;
    }
  }
}

// Whether every pixel of the rectangle (right and bottom excluded) is `c`.
bool plain(HBITMAP b, RECT r, COLORREF c) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, b);
  bool same = true;
  for (int y = r.top; y < r.bottom && same; ++y)
    for (int x = r.left; x < r.right && same; ++x) same = GetPixel(dc, x, y) == c;
  SelectObject(dc, old);
  DeleteDC(dc);
  return same;
}

// The first column from x on, in rows top to bottom, with a pixel other than
// `c`; -1 when there is none before `to`.
int first_ink(HBITMAP b, int x, int to, int top, int bottom, COLORREF c) {
  for (; x < to; ++x)
    if (!plain(b, {x, top, x + 1, bottom}, c)) return x;
  return -1;
}

// Captions printed in a background sit clear of the controls laid over it
// and beside what they name; the talk key's faces tell its states apart.
TEST_F(SkinResources, PicturesAgreeWithTheControlsOverThem) {
  CBitmap ptt, login;
  ASSERT_TRUE(ptt.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(277))));
  // The PTT window's white labels: channel number, then member count and
  // talk time; a caption under them would be hidden.
  const COLORREF white = RGB(255, 255, 255);
  EXPECT_TRUE(plain(ptt, {157, 51, 247, 91}, white));
  EXPECT_TRUE(plain(ptt, {260, 51, 300, 91}, white));
  EXPECT_NE(first_ink(ptt, 300, 344, 51, 71, white), -1);  // "MEMBERS" after the count
  EXPECT_NE(first_ink(ptt, 300, 344, 71, 91, white), -1);  // "TOT" after the time
  EXPECT_TRUE(plain(ptt, {343, 51, 344, 91}, white));        // and both end inside the card

  // The log-in check boxes (x 27 to 47): each label starts just after its box.
  ASSERT_TRUE(login.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(292))));
  for (int top : {222, 252, 282}) {
    const int x = first_ink(login, 48, 200, top, top + 20, bitmap_pixel(login, 48, top));
    EXPECT_GE(x, 53) << top;
    EXPECT_LE(x, 57) << top;
  }

  // The tile's talk key: ready and asking are green, holding the floor red.
  struct Face { int id; bool red; } const faces[] = {{274, false}, {273, false}, {271, true}};
  for (const Face& f : faces) {
    CBitmap key;
    ASSERT_TRUE(key.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(f.id)))) << f.id;
    const COLORREF c = bitmap_pixel(key, 120, 6);
    EXPECT_EQ(GetRValue(c) > 2 * GetGValue(c), f.red) << f.id;
    EXPECT_EQ(GetGValue(c) > GetRValue(c), !f.red) << f.id;
  }
}

TEST(FileVersion, DropsTheLastComponent) {
  struct Case { const char* in; const char* out; } const cases[] = {
      {"2.0.12.0", "2.0.12"}, {"7", "7"}, {"", ""}, {"1.2", "1"}, {"3.4.", "3.4"}};
  for (const Case& c : cases) EXPECT_STREQ(CutFileVersion(c.in), c.out) << c.in;
  EXPECT_STREQ(GetFileVersionString(), "2.0.12");
}

// A memory context covers a rectangle in the target's own coordinates and
// shows nothing until it goes away; then everything at once.
TEST_F(SkinResources, MemoryContextsCopyBackInOneBlit) {
  HDC screen = GetDC(nullptr);
  CDC target;
  target.Attach(CreateCompatibleDC(screen));
  HBITMAP canvas = CreateCompatibleBitmap(screen, 60, 40);
  HGDIOBJ old = SelectObject(target, canvas);
  target.FillSolidRect(0, 0, 60, 40, RGB(0, 0, 0));
  {
    CMemoDC mem(CRect(10, 10, 50, 30), &target);
    mem.FillSolidRect(10, 10, 40, 20, RGB(0, 200, 0));
    EXPECT_EQ(target.GetPixel(20, 20), RGB(0, 0, 0));  // not yet
  }
  EXPECT_EQ(target.GetPixel(20, 20), RGB(0, 200, 0));
  EXPECT_EQ(target.GetPixel(5, 5), RGB(0, 0, 0));
  target.SetBkColor(RGB(10, 20, 30));
  {
    CRect area(0, 0, 30, 10);
    CMemoryDC mem(&target, &area);
    EXPECT_TRUE(mem.IsOffscreen());
    EXPECT_EQ(mem.GetPixel(5, 5), RGB(10, 20, 30));  // filled with the target's background
  }
  EXPECT_EQ(target.GetPixel(5, 5), RGB(10, 20, 30));
  {
    CRect area(10, 10, 50, 30);
    CMemoryDC mem(&target, &area, true);
    EXPECT_EQ(mem.GetPixel(20, 20), RGB(0, 200, 0));  // background copied
  }
  SelectObject(target, old);
  DeleteObject(canvas);
  ReleaseDC(nullptr, screen);
}

}  // namespace
}  // namespace corvala::skin::testing
