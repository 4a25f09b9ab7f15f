// Scroll state: the window's own bars (clamping, the style that shows a bar,
// the frame that makes room), the scroll-bar control through SB_CTL, a
// subclassing bar that keeps the state itself, and the bar's notifications.
#include "platform/ui/controls/tests/control_test.h"

namespace platform::ui::testing {
namespace {

class ScrollTest : public ControlTest {};

TEST_F(ScrollTest, PositionIsClampedToTheLastPage) {
  HWND w = TestWindows::get().create({}, WS_CHILD | WS_VISIBLE, host_, 0, 0, 100, 100);
  struct Case {
    int min, max;
    UINT page;
    int pos, want;
  } const cases[] = {
      {0, 99, 10, 95, 90}, {0, 99, 10, -5, 0}, {0, 99, 0, 150, 99}, {10, 20, 5, 12, 12}, {0, 9, 20, 5, 0},
  };
  for (const Case& c : cases) {
    SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE | SIF_POS, c.min, c.max, c.page, c.pos, 0};
    EXPECT_EQ(SetScrollInfo(w, SB_VERT, &si, FALSE), c.want);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), c.want);
  }
}

TEST_F(ScrollTest, BarShowsWhileTheRangeIsLargerThanAPage) {
  HWND w = TestWindows::get().create({}, WS_CHILD | WS_VISIBLE, host_, 0, 0, 100, 100);
  RECT before{};
  GetClientRect(w, &before);
  SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE, 0, 49, 10, 0, 0};
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  EXPECT_TRUE(GetWindowLongPtrA(w, GWL_STYLE) & WS_VSCROLL);
  RECT after{};
  GetClientRect(w, &after);
  EXPECT_EQ(after.right, before.right - GetSystemMetrics(SM_CXVSCROLL));
  si.nPage = 50;
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  EXPECT_FALSE(GetWindowLongPtrA(w, GWL_STYLE) & WS_VSCROLL);
  // Kept, disabled, with SIF_DISABLENOSCROLL.
  si.fMask |= SIF_DISABLENOSCROLL;
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  EXPECT_TRUE(GetWindowLongPtrA(w, GWL_STYLE) & WS_VSCROLL);
}

TEST_F(ScrollTest, ControlStateThroughSbCtl) {
  HWND bar = make(WC_SCROLLBARA, "", SBS_VERT, 0, 0, 17, 200, 50);
  SCROLLINFO si{sizeof(si), SIF_ALL, 0, 100, 20, 40, 0};
  SetScrollInfo(bar, SB_CTL, &si, TRUE);
  SCROLLINFO out{sizeof(out), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &out));
  EXPECT_EQ(out.nMax, 100);
  EXPECT_EQ(out.nPage, 20u);
  EXPECT_EQ(out.nPos, 40);
  EXPECT_EQ(SendMessageA(bar, SBM_GETPOS, 0, 0), 40);
}

// A skinned bar keeps the scroll state itself: SBM_SETSCROLLINFO and
// SBM_GETSCROLLINFO reach its procedure and never the stock one.
struct Skinned {
  static inline WNDPROC previous = nullptr;
  static inline SCROLLINFO kept{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
  static LRESULT proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == SBM_SETSCROLLINFO) {
      const auto* in = reinterpret_cast<const SCROLLINFO*>(lp);
      if (in->fMask & SIF_RANGE) kept.nMin = in->nMin, kept.nMax = in->nMax;
      if (in->fMask & SIF_PAGE) kept.nPage = in->nPage;
      if (in->fMask & SIF_POS) kept.nPos = in->nPos;
      return 1;
    }
    if (msg == SBM_GETSCROLLINFO) {
      auto* out = reinterpret_cast<SCROLLINFO*>(lp);
      out->nMin = kept.nMin, out->nMax = kept.nMax, out->nPage = kept.nPage, out->nPos = kept.nPos;
      out->nTrackPos = -1;
      return 1;
    }
    return CallWindowProcA(previous, h, msg, wp, lp);
  }
};

TEST_F(ScrollTest, SubclassingBarSharesTheListsScrollInformation) {
  HWND l = make(WC_LISTVIEWA, "", LVS_REPORT, 0, 0, 200, 100, 60);
  LVCOLUMNA col{LVCF_WIDTH, 0, 150, nullptr, 0, 0};
  SendMessageA(l, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&col));
  for (int i = 0; i < 40; ++i) {
    LVITEMA it{};
    it.iItem = i;
    SendMessageA(l, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
  }
  HWND bar = make(WC_SCROLLBARA, "", SBS_VERT, 200, 0, 19, 100, 61);
  Skinned::previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Skinned::proc)));
  SendMessageA(l, WM_VSCROLL, SB_PAGEDOWN, 0);
  // What a skin frame does on its timer: read the window's state, give it to the bar.
  SCROLLINFO si{sizeof(si), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(l, SB_VERT, &si));
  SetScrollInfo(bar, SB_CTL, &si, TRUE);
  EXPECT_EQ(Skinned::kept.nMax, 39);
  EXPECT_EQ(Skinned::kept.nPos, si.nPos);
  EXPECT_GT(si.nPos, 0);
  SCROLLINFO back{sizeof(back), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &back));
  EXPECT_EQ(back.nTrackPos, -1);
  EXPECT_EQ(back.nPage, si.nPage);
}

TEST_F(ScrollTest, BarNotifiesItsParent) {
  HWND bar = make(WC_SCROLLBARA, "", SBS_VERT, 0, 0, 17, 200, 50);
  SCROLLINFO si{sizeof(si), SIF_ALL, 0, 100, 20, 40, 0};
  SetScrollInfo(bar, SB_CTL, &si, TRUE);
  click(bar, 8, 195);  // the down arrow
  click(bar, 8, 3);    // the up arrow
  click(bar, 8, 30);   // the track above the thumb
  std::vector<UINT> codes;
  for (const auto& n : notes_)
    if (n.msg == WM_VSCROLL) {
      codes.push_back(n.code);
      EXPECT_EQ(n.from, bar);
    }
  const std::vector<UINT> want = {SB_LINEDOWN, SB_ENDSCROLL, SB_LINEUP, SB_ENDSCROLL, SB_PAGEUP, SB_ENDSCROLL};
  EXPECT_EQ(codes, want);
}

TEST_F(ScrollTest, ThumbDragTracksAndEndsWithPosition) {
  HWND bar = make(WC_SCROLLBARA, "", SBS_HORZ, 0, 0, 217, 17, 51);
  SCROLLINFO si{sizeof(si), SIF_ALL, 0, 100, 0, 0, 0};
  SetScrollInfo(bar, SB_CTL, &si, TRUE);
  SendMessageA(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 8));
  SendMessageA(bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(216, 8));
  SendMessageA(bar, WM_LBUTTONUP, 0, MAKELPARAM(216, 8));
  const auto track = notes(WM_HSCROLL, SB_THUMBTRACK);
  const auto done = notes(WM_HSCROLL, SB_THUMBPOSITION);
  ASSERT_FALSE(track.empty());
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].a, 100);
  // The owner moves the bar; until then the position is unchanged.
  EXPECT_EQ(SendMessageA(bar, SBM_GETPOS, 0, 0), 0);
}

TEST_F(ScrollTest, OwnBarIsHitAndScrollsTheWindow) {
  HWND w = TestWindows::get().create({}, WS_CHILD | WS_VISIBLE, host_, 0, 0, 100, 100);
  SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 50, 0};
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  RECT wr{};
  GetWindowRect(w, &wr);
  struct Case {
    int y;
    WPARAM code;
  } const cases[] = {{3, SB_LINEUP}, {96, SB_LINEDOWN}, {20, SB_PAGEUP}, {80, SB_PAGEDOWN}};
  for (const Case& c : cases) {
    const LPARAM at = MAKELPARAM(wr.left + 92, wr.top + c.y);
    ASSERT_EQ(SendMessageA(w, WM_NCHITTEST, 0, at), HTVSCROLL);
    TestWindows::get().clear();
    SendMessageA(w, WM_NCLBUTTONDOWN, HTVSCROLL, at);
    const auto seen = TestWindows::get().seen(w, WM_VSCROLL);
    ASSERT_EQ(seen.size(), 2u) << c.y;
    EXPECT_EQ(seen[0].wp, c.code);
    EXPECT_EQ(seen[1].wp, static_cast<WPARAM>(SB_ENDSCROLL));
  }
  EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, MAKELPARAM(wr.left + 40, wr.top + 40)), HTCLIENT);
}

}  // namespace
}  // namespace platform::ui::testing
