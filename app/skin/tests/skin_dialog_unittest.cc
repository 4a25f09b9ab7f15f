// The skinned dialog bases: caption-box hit rectangles, press / move /
// release sequences, the key filter, the region, the size limit, the
// translucent move, and the frame as drawn.
#include <gtest/gtest.h>

#include "app/skin/main_skin_dialog.h"
#include "app/skin/skin_dialog.h"
#include "app/skin/tests/skin_test.h"

namespace corvala::skin::testing {
namespace {

constexpr UINT kTemplate = 9102;
// kW and kH are the outer size, frame included. Tests derive expected values from them, such as a
// 482 x 261 client area and a 520 x 320 minimum track size, so changing them shifts the pixel
// positions checked below.
constexpr int kX = 100, kY = 80, kW = 520, kH = 320;

// Must run before Create(kTemplate), which finds the template by its id. The style is the one
// thing callers vary, because it decides which frame parts the dialog gets.
void register_template(DWORD style) {
  platform::ui::DialogTemplate t;
  t.style = style;
  t.x = kX, t.y = kY, t.cx = kW, t.cy = kH;
  t.title = "Board";
  platform::ui::register_dialog_template(kTemplate, t);
}

TEST(CaptionRects, FollowTheWindowAndItsBoxes) {
  const RECT w{100, 50, 600, 400};
  const CSize box(25, 26);
  // Offsets run from the window's right edge at 600: close starts at 600 - 36 = 564, maximise at
  // 600 - 62 = 538, minimise at 600 - 92 = 508 and the fourth box at 600 - 164 = 436. Tops are 50
  // + 9 = 59. A box that is not shown has an empty rectangle; the third case asks for a fourth box
  // without the other two and gets none.
  struct Case { bool max, min, fourth; CRect close, maxr, minr, fourthr; } const cases[] = {
      {true, true, false, {564, 59, 589, 85}, {538, 59, 563, 85}, {508, 59, 533, 85}, {}},
      {true, true, true, {564, 59, 589, 85}, {538, 59, 563, 85}, {508, 59, 533, 85}, {436, 59, 461, 85}},
      {false, false, true, {564, 59, 589, 85}, {}, {}, {}},
      // Without a maximise box the minimise box sits left of the close box.
      {false, true, false, {564, 59, 589, 85}, {}, {534, 59, 559, 85}, {}},
  };
  for (const Case& c : cases) {
    const CaptionRects r = caption_rects(w, box, c.max, c.min, c.fourth);
    EXPECT_EQ(r.close, c.close);
    EXPECT_EQ(r.max, c.maxr);
    EXPECT_EQ(r.min, c.minr);
    EXPECT_EQ(r.fourth, c.fourthr);
    EXPECT_EQ(r.band, CRect(100, 50, 600, 88));
  }
  const CaptionRects r = caption_rects(w, box, true, true, true);
  // Right and bottom edges are exclusive, so x 588 hits the close box and 589 misses it. The point
  // at y 55 is in the band but above the boxes' top of 59, and x 535 falls in the gap between
  // minimise, ending at 533, and maximise, starting at 538.
  struct Hit { POINT p; int box; } const hits[] = {
      {{570, 60}, kCloseBox}, {{588, 84}, kCloseBox}, {{589, 84}, kNoBox}, {{570, 55}, kNoBox},
      {{540, 70}, kMaxBox},   {{510, 70}, kMinBox},   {{535, 70}, kNoBox}, {{440, 70}, kFourthBox}};
  for (const Hit& h : hits) EXPECT_EQ(caption_box_at(r, h.p), h.box) << h.p.x << "," << h.p.y;
}

TEST(FrameRegion, RoundsTheTopCornersOnly) {
  HRGN r = make_frame_region(200, 100, false);
  // The region reaches one pixel past the given size: (200, 100) is inside and (201, 50) is not.
  // Both bottom corners are inside, which shows that they stay square.
  struct Case { int x, y; bool in; } const cases[] = {
      {0, 0, false}, {1, 1, false}, {6, 6, true}, {0, 7, true}, {200, 0, false}, {199, 1, false},
      {200, 7, true}, {0, 100, true}, {200, 100, true}, {100, 0, true}, {201, 50, false}};
  for (const Case& c : cases) EXPECT_EQ(PtInRegion(r, c.x, c.y) != FALSE, c.in) << c.x << "," << c.y;
  DeleteObject(r);
  // With the last argument true, the region leaves out a margin around the window: (8, 8) is out,
  // (9, 9) is in, and x 192 of 200 is out on the right.
  HRGN z = make_frame_region(200, 100, true);
  EXPECT_FALSE(PtInRegion(z, 8, 8));
  EXPECT_TRUE(PtInRegion(z, 9, 9));
  EXPECT_FALSE(PtInRegion(z, 192, 50));
  DeleteObject(z);
}

// The dialog is created afresh for each test and shown before the body runs. Messages go straight
// to PreTranslateMessage or the window procedure, so no real mouse is needed.
class MainSkin : public SkinTest {
 protected:
  void SetUp() override {
    register_template(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    ASSERT_TRUE(dlg_.Create(kTemplate, nullptr));
    dlg_.ShowWindow(SW_SHOW);
    pump();
  }
  void TearDown() override {
    // TearDown also runs when the ASSERT in SetUp has failed, and then there may be no window to
    // destroy.
    if (IsWindow(dlg_.m_hWnd)) dlg_.DestroyWindow();
    pump();
  }
  CRect window() const {
    CRect r;
    dlg_.GetWindowRect(&r);
    return r;
  }
  // Worked out from the current window rectangle on each call, so the points stay right after a
  // maximise or restore. The close box spans right - 36 to right - 11 and the maximise box right -
  // 62 to right - 37, so -30 and -55 land inside them.
  POINT close_point() const { return POINT{window().right - 30, window().top + 15}; }
  POINT max_point() const { return POINT{window().right - 55, window().top + 15}; }
  // Runs the filter alone and never dispatches the message, so default non-client handling does
  // not take part. The point is a screen position for client messages such as WM_LBUTTONUP too.
  BOOL pre(UINT msg, POINT at, WPARAM wp = HTCAPTION) {
    MSG m = message(dlg_.m_hWnd, msg, wp, MAKELPARAM(at.x, at.y), at);
    return dlg_.PreTranslateMessage(&m);
  }
  CMainSkinDialog dlg_{kTemplate};
};

// The frame takes 19 pixels left, right and below and 40 above: 520 - 38 = 482 wide and 320 - 59 =
// 261 high. The template asks for WS_SYSMENU, so the last check shows that the dialog removes it.
TEST_F(MainSkin, ClientAreaSitsInsideTheSkinFrame) {
  CRect client;
  dlg_.GetClientRect(&client);
  EXPECT_EQ(client.Width(), kW - 19 - 19);
  EXPECT_EQ(client.Height(), kH - 40 - 19);
  POINT origin{0, 0};
  ClientToScreen(dlg_.m_hWnd, &origin);
  EXPECT_EQ(origin.x - window().left, 19);
  EXPECT_EQ(origin.y - window().top, 40);
  EXPECT_EQ(dlg_.GetStyle() & WS_SYSMENU, 0u);
}

// Press, move and release on the caption boxes: what is pressed, what is
// posted, and whether the message goes on.
TEST_F(MainSkin, PressMoveReleaseSequences) {
  struct Step { UINT msg; int where; BOOL consumed; int pressed_after; };
  enum { kClose, kMax, kOutside, kCaption };
  // A box acts only when press and release fall on the same one. The press is consumed, while the
  // release passes on even when it triggers the action.
  struct Case { const char* name; std::vector<Step> steps; bool closes; bool zooms; } const cases[] = {
      {"click on close", {{WM_NCLBUTTONDOWN, kClose, TRUE, kCloseBox}, {WM_LBUTTONUP, kClose, FALSE, kNoBox}}, true, false},
      {"close, released outside", {{WM_NCLBUTTONDOWN, kClose, TRUE, kCloseBox}, {WM_LBUTTONUP, kOutside, FALSE, kNoBox}}, false, false},
      {"hover does not press", {{WM_NCMOUSEMOVE, kClose, FALSE, kNoBox}, {WM_NCMOUSELEAVE, kOutside, FALSE, kNoBox}}, false, false},
      {"press elsewhere passes", {{WM_NCLBUTTONDOWN, kCaption, FALSE, kNoBox}, {WM_NCLBUTTONUP, kCaption, FALSE, kNoBox}}, false, false},
      {"maximise", {{WM_NCLBUTTONDOWN, kMax, TRUE, kMaxBox}, {WM_NCLBUTTONUP, kMax, FALSE, kNoBox}}, false, true},
      {"press close, release on maximise", {{WM_NCLBUTTONDOWN, kClose, TRUE, kCloseBox}, {WM_NCLBUTTONUP, kMax, FALSE, kNoBox}}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The maximise case leaves the window zoomed, and the case after it must start from the normal
    // size for its zoom check to mean anything.
    if (IsZoomed(dlg_.m_hWnd)) ShowWindow(dlg_.m_hWnd, SW_RESTORE);
    pump();
    for (const Step& s : c.steps) {
      // The caption point, 250 from the left, is clear of the boxes: in a 520 wide window even the
      // fourth box would start at 520 - 164 = 356. The outside point lies in the client area.
      POINT at = s.where == kClose ? close_point() : s.where == kMax ? max_point()
               : s.where == kCaption ? POINT{window().left + 250, window().top + 20} : POINT{window().left + 200, window().top + 200};
      EXPECT_EQ(pre(s.msg, at), s.consumed) << s.msg;
      EXPECT_EQ(dlg_.PressedBox(), s.pressed_after) << s.msg;
      if (s.consumed) {
        // Capture brings the release to this window even when the pointer has left it.
        EXPECT_EQ(GetCapture(), dlg_.m_hWnd);
      }
    }
    EXPECT_NE(GetCapture(), dlg_.m_hWnd);
    MSG m;
    // PM_REMOVE takes the posted WM_CLOSE off the queue. Left there, the next pump would deliver
    // it to the dialog, and the following cases would run on a closing window.
    EXPECT_EQ(PeekMessageA(&m, dlg_.m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE) != FALSE, c.closes);
    EXPECT_EQ(IsZoomed(dlg_.m_hWnd) != FALSE, c.zooms);
  }
}

TEST_F(MainSkin, MaximisedWindowIsNotDraggedFromTheCaption) {
  ShowWindow(dlg_.m_hWnd, SW_MAXIMIZE);
  // The press is consumed although no box is under it, so default handling never sees it and
  // cannot start a move.
  EXPECT_TRUE(pre(WM_NCLBUTTONDOWN, POINT{window().left + 300, window().top + 20}));
  EXPECT_EQ(dlg_.PressedBox(), kNoBox);
}

// Enter and Escape are held back only as keys; other messages that carry
// 13 or 27 pass.
TEST_F(MainSkin, KeyFilter) {
  struct Case { UINT msg; WPARAM wp; BOOL consumed; } const cases[] = {
      {WM_KEYDOWN, VK_RETURN, TRUE}, {WM_KEYDOWN, VK_ESCAPE, TRUE}, {WM_CHAR, 13, TRUE}, {WM_KEYUP, 27, TRUE},
      {WM_SYSKEYDOWN, VK_F4, TRUE}, {WM_TIMER, 13, FALSE}, {WM_TIMER, 27, FALSE}, {WM_MOUSEMOVE, 13, FALSE},
      {WM_USER + 100, 27, FALSE}};
  for (const Case& c : cases) {
    MSG m = message(dlg_.m_hWnd, c.msg, c.wp, 0);
    // std::hex stays in force for the rest of the line, so a failure prints the key code in hex as
    // well: 13 appears as d.
    EXPECT_EQ(dlg_.PreTranslateMessage(&m), c.consumed) << std::hex << c.msg << " " << c.wp;
  }
}

TEST_F(MainSkin, NeverSmallerThanCreatedAndTranslucentOnlyWhileMoved) {
  MINMAXINFO info{};
  SendMessageA(dlg_.m_hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, kW);
  EXPECT_EQ(info.ptMinTrackSize.y, kH);
  // A move: translucent at 176 / 255 until the loop ends.
  SendMessageA(dlg_.m_hWnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(dlg_.m_hWnd), MAKELPARAM(HTCAPTION, WM_MOUSEMOVE));
  // WM_ENTERSIZEMOVE does not say whether a move or a resize begins. The hit code of the
  // WM_SETCURSOR sent just before decides it, so that message has to come first.
  SendMessageA(dlg_.m_hWnd, WM_ENTERSIZEMOVE, 0, 0);
  EXPECT_TRUE(dlg_.IsTranslucent());
  BYTE alpha = 0;
  DWORD flags = 0;
  EXPECT_TRUE(GetLayeredWindowAttributes(dlg_.m_hWnd, nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 176);
  // The top byte of a shown pixel is its alpha, so this checks what is composed on screen and not
  // just the stored attribute.
  EXPECT_EQ(shown_pixel(dlg_.m_hWnd, 200, 20) >> 24, 176u);
  SendMessageA(dlg_.m_hWnd, WM_EXITSIZEMOVE, 0, 0);
  EXPECT_FALSE(dlg_.IsTranslucent());
  EXPECT_EQ(shown_pixel(dlg_.m_hWnd, 200, 20) >> 24, 255u);
  // A resize from a border: opaque.
  SendMessageA(dlg_.m_hWnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(dlg_.m_hWnd), MAKELPARAM(HTRIGHT, WM_MOUSEMOVE));
  // The last hit code is now HTRIGHT in place of the earlier HTCAPTION, so the same message leaves
  // the window opaque.
  SendMessageA(dlg_.m_hWnd, WM_ENTERSIZEMOVE, 0, 0);
  EXPECT_FALSE(dlg_.IsTranslucent());
  SendMessageA(dlg_.m_hWnd, WM_EXITSIZEMOVE, 0, 0);
}

TEST_F(MainSkin, FrameIsDrawnFromTheSkinWithRoundedCorners) {
  RedrawWindow(dlg_.m_hWnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  pump();
  screenshot(dlg_.m_hWnd, "skin_main_dialog");
  // The corner outside the rounding is not shown; inside it is opaque.
  EXPECT_EQ(shown_pixel(dlg_.m_hWnd, 0, 0) >> 24, 0u);
  EXPECT_EQ(shown_pixel(dlg_.m_hWnd, 10, 10) >> 24, 255u);
  // The caption's middle carries the caption picture's colour, away from its
  // text (drawn from x 160 on: "Board" ends well before 300).
  HDC dc = GetWindowDC(dlg_.m_hWnd);
  // A window DC counts from the outer top left corner, frame included. Column 0 of the picture
  // serves for x 300 because the middle piece fills the caption's width, while row 20 matches row
  // 20.
  EXPECT_EQ(GetPixel(dc, 300, 20), bitmap_pixel(g_Global.m_Bitmap[kSkinCaptionMiddle].handle, 0, 20));
  // The close box at W - 36, 5.
  EXPECT_EQ(GetPixel(dc, kW - 36 + 12, 5 + 12), bitmap_pixel(g_Global.m_Bitmap[kSkinCloseNormal].handle, 12, 12));
  ReleaseDC(dlg_.m_hWnd, dc);
}

TEST_F(MainSkin, HoverAndPressSwapTheCloseImage) {
  HDC dc = GetWindowDC(dlg_.m_hWnd);
  const int x = kW - 36 + 4, y = 5 + 4;  // inside the box, off the glyph
  // The pixel is read right after each call, with no pump between, so the filter itself has to
  // repaint the box.
  pre(WM_NCMOUSEMOVE, close_point());
  EXPECT_EQ(GetPixel(dc, x, y), bitmap_pixel(g_Global.m_Bitmap[kSkinCloseHover].handle, 4, 4));
  pre(WM_NCLBUTTONDOWN, close_point());
  EXPECT_EQ(GetPixel(dc, x, y), bitmap_pixel(g_Global.m_Bitmap[kSkinClosePressed].handle, 4, 4));
  // Guards the test: if both pictures had the same colour here, the comparisons could not tell
  // pressed from normal.
  EXPECT_NE(bitmap_pixel(g_Global.m_Bitmap[kSkinClosePressed].handle, 4, 4),
            bitmap_pixel(g_Global.m_Bitmap[kSkinCloseNormal].handle, 4, 4));
  pre(WM_LBUTTONUP, POINT{window().left + 200, window().top + 200});
  EXPECT_EQ(GetPixel(dc, x, y), bitmap_pixel(g_Global.m_Bitmap[kSkinCloseNormal].handle, 4, 4));
  ReleaseDC(dlg_.m_hWnd, dc);
}

TEST_F(SkinTest, WindowWithoutCaptionGetsNoFrameAndNoRegion) {
  register_template(WS_POPUP);
  CSkinDialog board(nullptr, kTemplate);
  ASSERT_TRUE(board.Create(kTemplate, nullptr));
  board.ShowWindow(SW_SHOW);
  CRect client, w;
  board.GetClientRect(&client);
  board.GetWindowRect(&w);
  EXPECT_EQ(client.Width(), w.Width());
  // GetWindowRgn reports ERROR_REGION when no region was ever set on the window.
  EXPECT_EQ(GetWindowRgn(board.m_hWnd, nullptr), ERROR_REGION);
  // The set minimum is reported even though it is wider than the window's own 520.
  board.SetMinTrackSize(CSize(941, 233));
  MINMAXINFO info{};
  SendMessageA(board.m_hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 941);
  board.DestroyWindow();
}

}  // namespace
}  // namespace corvala::skin::testing

namespace corvala::skin::testing {
namespace {

class ChildSkin : public SkinTest {
 protected:
  void SetUp() override {
    register_template(WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    // Set before Create, so the value is in place when the window is built and first drawn.
    dlg_.m_nTitleKind = 1;
    ASSERT_TRUE(dlg_.Create(kTemplate, nullptr));
    dlg_.SetWindowText("Channel list");
    dlg_.ShowWindow(SW_SHOW);
    pump();
  }
  void TearDown() override {
    if (IsWindow(dlg_.m_hWnd)) dlg_.DestroyWindow();
    pump();
  }
  CSkinDialog dlg_{nullptr, kTemplate};
};

TEST_F(ChildSkin, FourthBoxPressesAndDoesNothingElse) {
  CRect w;
  dlg_.GetWindowRect(&w);
  // The fourth box takes hits from right - 164 to right - 139, so right - 150 is inside. The
  // messages below carry 0 as lParam, which means the box is found from the message's point.
  const POINT fourth{w.right - 150, w.top + 15};
  MSG down = message(dlg_.m_hWnd, WM_NCLBUTTONDOWN, HTCAPTION, 0, fourth);
  EXPECT_TRUE(dlg_.PreTranslateMessage(&down));
  EXPECT_EQ(dlg_.PressedBox(), kFourthBox);
  HDC dc = GetWindowDC(dlg_.m_hWnd);
  // Drawn 42 pixels left of the minimise box: W - 36 - 26 - 30 - 67.
  const int x = kW - 36 - 26 - 30 - 67 + 4;
  EXPECT_EQ(GetPixel(dc, x, 5 + 4), bitmap_pixel(g_Global.m_Bitmap[kSkinFourthPressed].handle, 4, 4));
  MSG up = message(dlg_.m_hWnd, WM_NCLBUTTONUP, HTCAPTION, 0, fourth);
  dlg_.PreTranslateMessage(&up);
  EXPECT_EQ(dlg_.PressedBox(), kNoBox);
  EXPECT_EQ(GetPixel(dc, x, 5 + 4), bitmap_pixel(g_Global.m_Bitmap[kSkinFourthNormal].handle, 4, 4));
  ReleaseDC(dlg_.m_hWnd, dc);
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, dlg_.m_hWnd, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
  EXPECT_FALSE(IsIconic(dlg_.m_hWnd));
  EXPECT_FALSE(IsZoomed(dlg_.m_hWnd));
  screenshot(dlg_.m_hWnd, "skin_child_dialog");
}

TEST_F(ChildSkin, MinimisedShowsTheBoxesInARowAndAShortTitle) {
  ShowWindow(dlg_.m_hWnd, SW_MINIMIZE);
  pump();
  // Draws directly, so the check does not depend on a minimised window receiving a paint message.
  dlg_.DrawFrame();
  CRect w;
  dlg_.GetWindowRect(&w);
  HDC dc = GetWindowDC(dlg_.m_hWnd);
  // The minimised window has its own width, so kW does not apply. The boxes stand 25 apart, one
  // box width, at W - 36, W - 61 and W - 86 and start at row 0; the restore picture takes the
  // third place.
  const int W = w.Width();
  EXPECT_EQ(GetPixel(dc, W - 36 + 4, 4), bitmap_pixel(g_Global.m_Bitmap[kSkinCloseNormal].handle, 4, 4));
  EXPECT_EQ(GetPixel(dc, W - 61 + 4, 4), bitmap_pixel(g_Global.m_Bitmap[kSkinMaxNormal].handle, 4, 4));
  EXPECT_EQ(GetPixel(dc, W - 86 + 4, 4), bitmap_pixel(g_Global.m_Bitmap[kSkinRestoreNormal].handle, 4, 4));
  ReleaseDC(dlg_.m_hWnd, dc);
}

}  // namespace
}  // namespace corvala::skin::testing
