// Scroll state: the window's own bars (clamping, the style that shows a bar,
// the frame that makes room), the scroll-bar control through SB_CTL, a
// subclassing bar that keeps the state itself, and the bar's notifications.
#include <string>

#include "platform/ui/controls/tests/control_test.h"
#include "platform/ui/display.h"
#include "platform/ui/window_scroll.h"

namespace platform::ui::testing {
namespace {

// Drives scroll bars of three kinds, a window's own bars, the scroll-bar control and a subclassed
// control, and checks state, layout, notifications and pixels. Each test creates its windows under
// the fixture's host, sets range, page and position, then sends mouse or scroll messages and reads
// the outcome from the scroll calls, the window style or the recorded messages. The subclassed bar
// holds its state in statics outside the window, so it serves one bar at a time. The last test
// composes the host's picture and examines the pixels of a log and its bar.
class ScrollTest : public ControlTest {};

TEST_F(ScrollTest, PositionIsClampedToTheLastPage) {
  HWND w = TestWindows::get().create({}, WS_CHILD | WS_VISIBLE, host_, 0, 0, 100, 100);
  // The highest position is max - page + 1: for 0 to 99 with page 10 that is 90, so 95 becomes 90.
  // Page 0 leaves the limit at max, so 150 becomes 99. A page of 20 over 0 to 9 covers the whole
  // range, so only the minimum remains.
  struct Case {
    int min, max;
    UINT page;
    int pos, want;
  } const cases[] = {
      {0, 99, 10, 95, 90}, {0, 99, 10, -5, 0}, {0, 99, 0, 150, 99}, {10, 20, 5, 12, 12}, {0, 9, 20, 5, 0},
  };
  for (const Case& c : cases) {
    SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE | SIF_POS, c.min, c.max, c.page, c.pos, 0};
    // SetScrollInfo returns the position after clamping, not the requested one, so both the return
    // value and the stored position are compared with the same number.
    EXPECT_EQ(SetScrollInfo(w, SB_VERT, &si, FALSE), c.want);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), c.want);
  }
}

TEST_F(ScrollTest, BarShowsWhileTheRangeIsLargerThanAPage) {
  HWND w = TestWindows::get().create({}, WS_CHILD | WS_VISIBLE, host_, 0, 0, 100, 100);
  RECT before{};
  GetClientRect(w, &before);
  // 0 to 49 is 50 units because both ends count, so a page of 10 leaves something to scroll.
  SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE, 0, 49, 10, 0, 0};
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  EXPECT_TRUE(GetWindowLongPtrA(w, GWL_STYLE) & WS_VSCROLL);
  RECT after{};
  GetClientRect(w, &after);
  // The bar is taken from the client area's right side, so showing it narrows the client by
  // exactly the bar's width.
  EXPECT_EQ(after.right, before.right - GetSystemMetrics(SM_CXVSCROLL));
  // A page of 50 covers all 50 units; nothing is left to scroll and the style bit must go.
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
  // Everything but size and mask starts at zero, so the values checked below can only have been
  // filled in by the call.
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
  // A window procedure is a plain function pointer without an object, hence the static members.
  // This one receives the replaced procedure, to which every other message is forwarded.
  static inline WNDPROC previous = nullptr;
  static inline SCROLLINFO kept{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
  static LRESULT proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == SBM_SETSCROLLINFO) {
      const auto* in = reinterpret_cast<const SCROLLINFO*>(lp);
      // Only the fields named in fMask are taken over, so a call that sets just the position
      // leaves the range and page as they were.
      if (in->fMask & SIF_RANGE) kept.nMin = in->nMin, kept.nMax = in->nMax;
      if (in->fMask & SIF_PAGE) kept.nPage = in->nPage;
      if (in->fMask & SIF_POS) kept.nPos = in->nPos;
      return 1;
    }
    if (msg == SBM_GETSCROLLINFO) {
      auto* out = reinterpret_cast<SCROLLINFO*>(lp);
      out->nMin = kept.nMin, out->nMax = kept.nMax, out->nPage = kept.nPage, out->nPos = kept.nPos;
      // A marker: seeing -1 on the caller's side shows that the answer came from this procedure.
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
  // Forty rows have indexes 0 to 39, which is why the bar's maximum is expected to be 39.
  for (int i = 0; i < 40; ++i) {
    LVITEMA it{};
    it.iItem = i;
    SendMessageA(l, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
  }
  HWND bar = make(WC_SCROLLBARA, "", SBS_VERT, 200, 0, 19, 100, 61);
  Skinned::previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Skinned::proc)));
  // Scrolling first makes the position nonzero. The kept state starts at zero, so comparing
  // positions on an unscrolled list would prove nothing.
  SendMessageA(l, WM_VSCROLL, SB_PAGEDOWN, 0);
  // What a skin frame does on its timer: read the window's state, give it to the bar.
  SCROLLINFO si{sizeof(si), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(l, SB_VERT, &si));
  // With SB_CTL the call is delivered to the bar as SBM_SETSCROLLINFO, so the subclass procedure
  // stores the list's values.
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
  // Position 40 of a highest 100 - 20 + 1 = 81 puts the thumb near the middle of the track, so y =
  // 30 lies between the up arrow and the thumb.
  click(bar, 8, 30);   // the track above the thumb
  std::vector<UINT> codes;
  for (const auto& n : notes_)
    if (n.msg == WM_VSCROLL) {
      codes.push_back(n.code);
      EXPECT_EQ(n.from, bar);
    }
  // Each click must yield its own code followed by SB_ENDSCROLL, so three clicks give six entries,
  // in order.
  const std::vector<UINT> want = {SB_LINEDOWN, SB_ENDSCROLL, SB_LINEUP, SB_ENDSCROLL, SB_PAGEUP, SB_ENDSCROLL};
  EXPECT_EQ(codes, want);
}

TEST_F(ScrollTest, ThumbDragTracksAndEndsWithPosition) {
  HWND bar = make(WC_SCROLLBARA, "", SBS_HORZ, 0, 0, 217, 17, 51);
  // With page 0 the highest position is 100 itself, and position 0 puts the thumb right after the
  // left arrow, where the press at x = 20 takes hold of it.
  SCROLLINFO si{sizeof(si), SIF_ALL, 0, 100, 0, 0, 0};
  SetScrollInfo(bar, SB_CTL, &si, TRUE);
  SendMessageA(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 8));
  // The pointer goes to the far end of the 217-pixel bar, beyond where the thumb can travel, so
  // the drag has to end at the maximum.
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
  // Position 50 of a highest 90 keeps the thumb near the middle, which leaves track on both sides
  // for the page clicks at y = 20 and y = 80.
  SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 50, 0};
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  RECT wr{};
  GetWindowRect(w, &wr);
  struct Case {
    int y;
    WPARAM code;
  } const cases[] = {{3, SB_LINEUP}, {96, SB_LINEDOWN}, {20, SB_PAGEUP}, {80, SB_PAGEDOWN}};
  for (const Case& c : cases) {
    // Hit testing and non-client mouse messages use screen coordinates, hence the window's own
    // corner is added.
    const LPARAM at = MAKELPARAM(wr.left + 92, wr.top + c.y);
    ASSERT_EQ(SendMessageA(w, WM_NCHITTEST, 0, at), HTVSCROLL);
    // Clears the record so that the two messages expected below belong to this click alone.
    TestWindows::get().clear();
    SendMessageA(w, WM_NCLBUTTONDOWN, HTVSCROLL, at);
    const auto seen = TestWindows::get().seen(w, WM_VSCROLL);
    ASSERT_EQ(seen.size(), 2u) << c.y;
    EXPECT_EQ(seen[0].wp, c.code);
    EXPECT_EQ(seen[1].wp, static_cast<WPARAM>(SB_ENDSCROLL));
  }
  EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, MAKELPARAM(wr.left + 40, wr.top + 40)), HTCLIENT);
}

// A log (a read-only rich edit with its own bar) half a line taller than
// five lines, holding forty: its bar's buttons carry their arrows, and
// wherever it is scrolled to it shows whole lines, the stripe under the
// last one left empty.
TEST_F(ScrollTest, ALogsBarShowsItsArrowsAndTheLogShowsOnlyWholeLines) {
  HWND log = make(RICHEDIT_CLASSA, "", ES_MULTILINE | ES_READONLY | WS_VSCROLL, 20, 20, 220, 100, 1);
  ASSERT_NE(log, nullptr);
  const COLORREF back = RGB(0xEB, 0xEB, 0xEB);
  SendMessageA(log, EM_SETBKGNDCOLOR, 0, back);
  std::string text;
  for (int i = 1; i <= 40; ++i) text += (i > 1 ? "\nline " : "line ") + std::to_string(i);
  SetWindowTextA(log, text.c_str());
  // The line height is the distance between the tops of the second and first lines, so the text
  // must be in place before this is measured.
  const int lh = static_cast<int>(HIWORD(SendMessageA(log, EM_POSFROMCHAR, SendMessageA(log, EM_LINEINDEX, 1, 0), 0)) -
                                  HIWORD(SendMessageA(log, EM_POSFROMCHAR, 0, 0)));
  ASSERT_GT(lh, 4);
  RECT fr{};
  SendMessageA(log, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&fr));
  // Five lines and a half.
  const int grow = 5 * lh + lh / 2 - (fr.bottom - fr.top);
  // The frame's thickness does not change, so the outer height grows by the same amount as the
  // text area. With lines of 16 pixels the target is 5 * 16 + 8 = 88; a text area of 96 would give
  // a growth of -8.
  SetWindowPos(log, nullptr, 0, 0, 220, 100 + grow, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageA(log, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&fr));
  ASSERT_EQ((fr.bottom - fr.top) % lh, lh / 2);
  const int shown = (fr.bottom - fr.top) / lh;
  RECT bar{};
  ASSERT_TRUE(own_scroll_bar_rect(log, SB_VERT, &bar));

  for (int first : {0, 7, 40}) {
    SendMessageA(log, EM_LINESCROLL, 0, first - SendMessageA(log, EM_GETFIRSTVISIBLELINE, 0, 0));
    // RDW_FRAME is needed as well, because the log's own bar is in the non-client area.
    RedrawWindow(host_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    WindowImage img;
    ASSERT_TRUE(compose_window(host_, &img));
    RECT wr{}, hr{};
    GetWindowRect(log, &wr);
    GetWindowRect(host_, &hr);
    POINT client{0, 0};
    ClientToScreen(log, &client);
    // Drops the top byte and compares only colour. The background has three equal components, so
    // their order in the pixel does not matter.
    auto at = [&](int x, int y) { return img.pixels[static_cast<std::size_t>(y) * img.width + x] & 0xFFFFFFu; };
    // The stripe under the last whole line, in the host's picture.
    const int left = client.x - hr.left + fr.left, right = client.x - hr.left + fr.right;
    // The stripe starts after the whole lines and ends with the text area, which makes it half a
    // line high.
    const int top = client.y - hr.top + fr.top + shown * lh, bottom = client.y - hr.top + fr.bottom;
    int ink = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) ink += at(x, y) != (back & 0xFFFFFFu) ? 1 : 0;
    EXPECT_EQ(ink, 0) << "first line " << first << ": a cut line shows under the last whole one";
    // Each button's middle holds dark arrow points.
    for (bool up : {true, false}) {
      // Each button is taken as a square with the bar's width as its side, at the top or the
      // bottom end of the bar.
      const int x0 = wr.left - hr.left + bar.left, y0 = wr.top - hr.top + (up ? bar.top : bar.bottom - (bar.right - bar.left));
      int dark = 0;
      // A margin of 3 pixels on every side keeps the button's edges from being counted as arrow.
      for (int y = y0 + 3; y < y0 + (bar.right - bar.left) - 3; ++y)
        for (int x = x0 + 3; x < x0 + (bar.right - bar.left) - 3; ++x) {
          const std::uint32_t p = at(x, y);
          dark += ((p >> 16) & 0xFF) < 80 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80 ? 1 : 0;
        }
      EXPECT_GE(dark, 8) << (up ? "the up button" : "the down button") << " has no arrow";
    }
  }
}

}  // namespace
}  // namespace platform::ui::testing
