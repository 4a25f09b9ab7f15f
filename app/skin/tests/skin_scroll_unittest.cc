// The bitmap scroll bar's parts and hit test (a minimum other than 0, an
// empty range, tiny thumbs, short bars), its drag clamp and auto-repeat on
// the test clock, and the scroll frame that wraps a window and lets it go.
#include <gtest/gtest.h>

#include <vector>

#include "app/skin/skin_scroll_wnd.h"
#include "app/skin/tests/skin_test.h"
#include "platform/core/clock.h"
#include "platform/ui/tests/test_window.h"

namespace corvala::skin::testing {
namespace {

// Builds a bar with 19 px arrows. At length 200 the track is 200 - 2 * 19 = 162 px. A page of 10
// out of the 100 positions from 0 to 99 gives a thumb of 162 * 10 / 100 = 16 px with 146 px of
// travel, so the last position starts it at 19 + 146 = 165.
ScrollLayout layout(int length, int min, int max, int page, int pos) {
  ScrollLayout l;
  l.length = length, l.piece = 19, l.min = min, l.max = max, l.page = page, l.pos = pos;
  return l;
}

// The highest position is max - page + 1, so 0 to 99 with page 10 ends at 90, and 45 puts the
// thumb halfway, at 19 + 73 = 92. Where the thumb length is 0, its start is the middle of the
// track, for example 19 + 162 / 2 = 100.
TEST(ScrollLayout, PartsAlongTheBar) {
  struct Case {
    const char* name;
    ScrollLayout l;
    int arrow, thumb_start, thumb_length;
  } const cases[] = {
      {"top", layout(200, 0, 99, 10, 0), 19, 19, 16},
      {"bottom", layout(200, 0, 99, 10, 90), 19, 165, 16},
      {"middle", layout(200, 0, 99, 10, 45), 19, 92, 16},
      {"minimum 100 at its top", layout(200, 100, 199, 10, 100), 19, 19, 16},
      {"minimum 100 at its bottom", layout(200, 100, 199, 10, 190), 19, 165, 16},
      {"tiny thumb grows to 13", layout(200, 0, 999, 1, 0), 19, 19, 13},
      {"nothing to scroll", layout(200, 0, 9, 10, 0), 19, 19 + 81, 0},
      {"empty range", layout(200, 0, 0, 0, 0), 19, 19, 13},
      {"track of 12: no thumb", layout(50, 0, 99, 10, 50), 19, 19 + 6, 0},
      {"track of 0: arrows share the bar", layout(30, 0, 99, 10, 0), 15, 15, 0},
      {"position past the end stays on the bar", layout(200, 0, 99, 10, 500), 19, 165, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.l.Arrow(), c.arrow);
    EXPECT_EQ(c.l.ThumbStart(), c.thumb_start);
    EXPECT_EQ(c.l.ThumbLength(), c.thumb_length);
    // Drawing and hit testing agree: every part's extent hits as that part.
    for (int part : {kPartLineUp, kPartPageUp, kPartThumb, kPartPageDown, kPartLineDown}) {
      // The extent is half open, so a part of no length, such as a missing thumb, adds no points
      // to test.
      const auto [first, second] = c.l.Extent(part);
      for (int at = first; at < second; ++at) ASSERT_EQ(c.l.HitTest(at), part) << part << " at " << at;
    }
    EXPECT_EQ(c.l.HitTest(-1), kPartNone);
  }
}

// A case gives the position at the start of the drag, the pixels moved since and the position
// expected. In the range 100 to 199 the limits are 100 and 190, so a clamp that ignored the
// minimum would show up here.
TEST(ScrollLayout, DragStaysInsideTheRange) {
  struct Case { ScrollLayout l; int start, delta, pos; } const cases[] = {
      {layout(200, 0, 99, 10, 0), 0, 73, 45},        // 73 px of 146 is half of 90
      {layout(200, 0, 99, 10, 0), 0, 1000, 90},
      {layout(200, 0, 99, 10, 0), 40, -1000, 0},
      {layout(200, 100, 199, 10, 100), 100, 1000, 190},  // clamped to max - page + 1, not to 90
      {layout(200, 100, 199, 10, 100), 150, -1000, 100},
      {layout(50, 0, 99, 10, 0), 20, 30, 20},           // no thumb: nothing moves
  };
  for (const Case& c : cases) EXPECT_EQ(c.l.DragPosition(c.start, c.delta), c.pos) << c.start << " " << c.delta;
}

// Gives each test a visible host window that records the vertical scroll codes it receives, and
// the bitmap the skin bars draw with.
class Scroll : public SkinTest {
 protected:
  void SetUp() override {
    host_ = platform::ui::testing::TestWindows::get().create(
        [this](HWND, UINT msg, WPARAM wp, LPARAM lp, bool& handled) -> LRESULT {
          if (msg != WM_VSCROLL) return 0;
          handled = true;
          codes_.push_back(LOWORD(wp));
          // The owner follows the bar, as the board does.
          HWND bar = reinterpret_cast<HWND>(lp);
          // This is what moves the bar, by one for each line down, which is why eight codes take
          // it from 0 to 8.
          if (LOWORD(wp) == SB_LINEDOWN) SetScrollPos(bar, SB_CTL, GetScrollPos(bar, SB_CTL) + 1, TRUE);
          return 0;
        },
        WS_POPUP | WS_VISIBLE, nullptr, 20, 20, 400, 300);
    bitmap_ = LoadBitmapA(nullptr, MAKEINTRESOURCEA(241));
  }
  void TearDown() override {
    // The host goes first, so that bars still inside it are gone before the bitmap they were given
    // is deleted. The pump then clears what the destruction left queued.
    DestroyWindow(host_);
    DeleteObject(bitmap_);
    pump();
  }
  HWND host_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  std::vector<WORD> codes_;
};

// The press comes at 0 ms and the repeats at 500, 600 and so on up to 1100 ms. A range of 0 to 8
// with page 1 has its highest position at 8 - 1 + 1 = 8, so the press and seven repeats reach it,
// and running on to 1500 ms adds nothing.
TEST_F(Scroll, HoldingTheDownArrowRepeatsUntilTheMaximum) {
  CSkinScrollBar bar;
  ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | SBS_VERT, CRect(329, 42, 348, 253), CWnd::FromHandle(host_), 73012));
  bar.SetBitmap(bitmap_);
  SCROLLINFO si{sizeof(si), SIF_ALL, 0, 8, 1, 0, 0};
  bar.SetScrollInfo(&si);
  pump();
  platform::TestClock clock;
  // Installed before the press, so that the repeat delay is counted on this clock and not in real
  // time.
  clock.install();
  const CRect down = bar.GetRect(kPartLineDown);
  // Sent rather than posted, so the owner has its first code by the time the call returns.
  bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(down.left + 5, down.top + 5));
  EXPECT_EQ(codes_.size(), 1u);  // once at the press
  // Takes the time since the press, not a duration: run_to(500) after run_to(499) moves on by 1
  // ms. Pumping after each millisecond lets a due timer message be handled before time moves on.
  auto run_to = [&](int ms) {
    for (static int now = 0; now < ms; ++now) {
      clock.advance(1);
      pump();
    }
  };
  run_to(499);
  EXPECT_EQ(codes_.size(), 1u);
  run_to(500);
  EXPECT_EQ(codes_.size(), 2u);  // the repeat starts at once
  run_to(800);
  EXPECT_EQ(codes_.size(), 5u);  // then every 100 ms
  run_to(1500);
  EXPECT_EQ(bar.GetScrollPos(), 8);  // stopped at the maximum
  EXPECT_EQ(codes_.size(), 8u);  // the press and seven repeats
  bar.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(down.left + 5, down.top + 5));
  for (WORD c : codes_) EXPECT_EQ(c, SB_LINEDOWN);
  clock.uninstall();
}

// Wrapping puts a frame in the edit's place, moves the edit two levels down inside it and replaces
// its window procedure. The rectangle and procedure saved before the wrap are what unwrapping must
// bring back.
TEST_F(Scroll, WrapThenUnwrapRestoresParentPlaceAndProcedure) {
  HWND edit = CreateWindowExA(0, WC_EDITA, "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE, 10, 39, 300, 150,
                              host_, reinterpret_cast<HMENU>(71001), nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  RECT before{};
  GetWindowRect(edit, &before);
  const LONG_PTR proc = GetWindowLongPtrA(edit, GWLP_WNDPROC);
  ASSERT_TRUE(SkinWndScroll(CWnd::FromHandle(edit), new CSkinScrollWnd, bitmap_));
  pump();
  // GetDlgItem looks at direct children only, so the id now has to lead to the frame and not to
  // the edit deeper inside.
  HWND frame = GetDlgItem(host_, 71001);
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame, edit);
  char text[32] = {};
  GetWindowTextA(frame, text, sizeof(text));
  EXPECT_STREQ(text, "SkinScrollBarFrame");
  EXPECT_EQ(GetParent(GetParent(edit)), frame);
  EXPECT_NE(GetWindowLongPtrA(edit, GWLP_WNDPROC), proc);
  EXPECT_FALSE(SkinWndScroll(CWnd::FromHandle(edit), new CSkinScrollWnd, bitmap_));  // once is enough
  // The skin bar stands where the edit's own bar was, and follows it.
  HWND vbar = GetDlgItem(frame, 101);
  ASSERT_TRUE(IsWindowVisible(vbar));
  RECT bar_rect{};
  GetWindowRect(vbar, &bar_rect);
  EXPECT_EQ(bar_rect.right - bar_rect.left, 19);
  ASSERT_TRUE(UnSkinWndScroll(CWnd::FromHandle(edit)));
  EXPECT_EQ(GetParent(edit), host_);
  RECT after{};
  GetWindowRect(edit, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
  EXPECT_EQ(GetWindowLongPtrA(edit, GWLP_WNDPROC), proc);
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_TRUE(GetWindowLongA(edit, GWL_STYLE) & WS_BORDER);
  // Destroying a wrapped window unwraps it first.
  ASSERT_TRUE(SkinWndScroll(CWnd::FromHandle(edit), new CSkinScrollWnd, bitmap_));
  // The second wrap made a new frame, so its handle has to be fetched again.
  frame = GetDlgItem(host_, 71001);
  DestroyWindow(edit);
  EXPECT_FALSE(IsWindow(frame));
}

// Here destruction starts at the top, so the edit goes while the frame and host around it are
// already being destroyed.
TEST_F(Scroll, DestroyingTheOwnerWithAWrappedWindowInside) {
  HWND edit = CreateWindowExA(0, WC_EDITA, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE, 10, 10, 200, 100, host_,
                              reinterpret_cast<HMENU>(5), nullptr, nullptr);
  ASSERT_TRUE(SkinWndScroll(CWnd::FromHandle(edit), new CSkinScrollWnd, bitmap_));
  DestroyWindow(host_);
  EXPECT_FALSE(IsWindow(edit));
  // The handle is no longer valid, and null keeps TearDown from destroying it a second time.
  host_ = nullptr;
}

}  // namespace
}  // namespace corvala::skin::testing
