// A window's own scroll bar as the screen shows it: the thumb's size and
// place after SetScrollInfo (drawn at once, without a paint), the thumb
// dragged with the mouse scrolling an edit control, and the bar drawn again
// when its parent paints over it or its page is hidden and shown again.
// Pixels are read from the composed picture of the host window.
#include <string>

#include "platform/ui/controls/tests/control_test.h"
#include "platform/ui/display.h"
#include "platform/ui/input_internal.h"
#include "platform/ui/window_scroll.h"

namespace platform::ui::testing {
namespace {

constexpr COLORREF kPageColour = RGB(0x20, 0x80, 0x20);
constexpr int kBar = 17;

class OwnScrollBar : public ControlTest {
 protected:
  // The bar column of `w` as the screen shows it: for each pixel along the
  // bar's middle line, its colour.
  std::vector<std::uint32_t> bar_column(HWND w) {
    WindowImage img;
    EXPECT_TRUE(compose_window(host_, &img));
    RECT bar{}, wr{}, hr{};
    EXPECT_TRUE(own_scroll_bar_rect(w, SB_VERT, &bar));
    GetWindowRect(w, &wr);
    GetWindowRect(host_, &hr);
    const int x = wr.left - hr.left + bar.left + kBar / 2;
    std::vector<std::uint32_t> out;
    for (int y = wr.top - hr.top + bar.top; y < wr.top - hr.top + bar.bottom; ++y)
      out.push_back(img.pixels[static_cast<std::size_t>(y) * img.width + x] & 0xFFFFFFu);
    return out;
  }
  // The thumb on that line: the run of pixels between the arrow buttons
  // that are not the track's colour. {start, size}, {0, 0} for none.
  std::pair<int, int> thumb_of(HWND w) {
    const std::vector<std::uint32_t> col = bar_column(w);
    const std::uint32_t track = RGB(0xE8, 0xE8, 0xE8);
    int first = -1, last = -1;
    for (int v = kBar; v < static_cast<int>(col.size()) - kBar; ++v)
      if (col[static_cast<std::size_t>(v)] != track) {
        if (first < 0) first = v;
        last = v;
      }
    return first < 0 ? std::pair{0, 0} : std::pair{first, last - first + 1};
  }
  // Whether the column looks like a bar: dark arrow points in both buttons.
  bool shows_bar(HWND w) {
    const std::vector<std::uint32_t> col = bar_column(w);
    auto dark = [](std::uint32_t p) { return ((p >> 16) & 0xFF) < 80 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80; };
    bool up = false, down = false;
    for (int v = 0; v < kBar; ++v) up = up || dark(col[static_cast<std::size_t>(v)]);
    for (int v = static_cast<int>(col.size()) - kBar; v < static_cast<int>(col.size()); ++v)
      down = down || dark(col[static_cast<std::size_t>(v)]);
    return up && down;
  }
  // A page of the host that paints its background in its own colour.
  HWND page(int x, int y, int w, int h) {
    return TestWindows::get().create(
        [](HWND hwnd, UINT msg, WPARAM wp, LPARAM, bool& handled) -> LRESULT {
          if (msg != WM_ERASEBKGND) return 0;
          RECT c{};
          GetClientRect(hwnd, &c);
          HBRUSH b = CreateSolidBrush(kPageColour);
          FillRect(reinterpret_cast<HDC>(wp), &c, b);
          DeleteObject(b);
          handled = true;
          return 1;
        },
        WS_CHILD | WS_VISIBLE, host_, x, y, w, h);
  }
  // A read-only multi-line edit with its own bar, holding `lines` lines.
  HWND log(HWND parent, int lines, int height) {
    std::string text;
    for (int i = 1; i <= lines; ++i) text += (i > 1 ? "\nline " : "line ") + std::to_string(i);
    return CreateWindowExA(0, RICHEDIT_CLASSA, text.c_str(), WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY,
                           10, 10, 200, height, parent, reinterpret_cast<HMENU>(7), nullptr, nullptr);
  }
  static int first_line(HWND edit) { return static_cast<int>(SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0)); }
  // Presses the bar's thumb at `from` pixels along the bar and drags it to
  // `to`, the pointer's moves and release queued as the display would.
  void drag(HWND w, int from, int to) {
    RECT bar{}, wr{};
    ASSERT_TRUE(own_scroll_bar_rect(w, SB_VERT, &bar));
    GetWindowRect(w, &wr);
    POINT client{0, 0};
    ClientToScreen(w, &client);
    const int x = wr.left + bar.left + kBar / 2;
    auto client_at = [&](int v) { return MAKELPARAM(x - client.x, wr.top + bar.top + v - client.y); };
    for (int step = 1; step <= 5; ++step) PostMessageA(w, WM_MOUSEMOVE, MK_LBUTTON, client_at(from + (to - from) * step / 5));
    PostMessageA(w, WM_LBUTTONUP, 0, client_at(to));
    set_key(VK_LBUTTON, true);
    const LPARAM at = MAKELPARAM(x, wr.top + bar.top + from);
    ASSERT_EQ(SendMessageA(w, WM_NCHITTEST, 0, at), HTVSCROLL);
    SendMessageA(w, WM_NCLBUTTONDOWN, HTVSCROLL, at);
    set_key(VK_LBUTTON, false);
  }
};

// The thumb as the scroll information says, on a bar of 200 pixels (166 of
// track between the arrows), drawn by SetScrollInfo itself: nothing is
// painted in between.
TEST_F(OwnScrollBar, TheThumbHasTheSizeOfThePageAndStandsAtThePosition) {
  HWND w = TestWindows::get().create({}, WS_CHILD | WS_VISIBLE | WS_VSCROLL, host_, 20, 20, 150, 200);
  SCROLLINFO first{sizeof(first), SIF_ALL, 0, 99, 10, 0, 0};
  SetScrollInfo(w, SB_VERT, &first, TRUE);
  pump();
  const int track = 200 - 2 * kBar;
  struct Case {
    int min, max;
    UINT page;
    int pos;
    int start, size;  // along the bar
  } const cases[] = {
      // 10 of 100: a tenth of the track, at the top, the bottom, a third of the way.
      {0, 99, 10, 0, kBar, 17},
      {0, 99, 10, 90, kBar + track - 17, 17},
      {0, 99, 10, 30, kBar + (track - 17) * 30 / 90, 17},
      // 7 of 54 lines (a chat log): the page's share, the last line's place.
      {0, 53, 7, 47, kBar + track - 22, 22},
      {0, 53, 7, 0, kBar, 22},
      // Half the range: half the track.
      {0, 19, 10, 5, kBar + 42, 83},
      // A page of 1 in 1000 would be a sliver: the least thumb.
      {0, 999, 1, 999, kBar + track - kMinThumb, kMinThumb},
      // No page (SetScrollRange's bar): a square thumb.
      {0, 10, 0, 5, kBar + (track - kBar) / 2, kBar},
      // A range from 100: the position counts from the range's start.
      {100, 199, 50, 150, kBar + track - 83, 83},
  };
  for (const Case& c : cases) {
    SCROLLINFO si{sizeof(si), SIF_ALL, c.min, c.max, c.page, c.pos, 0};
    SetScrollInfo(w, SB_VERT, &si, TRUE);
    const auto [start, size] = thumb_of(w);
    EXPECT_NEAR(start, c.start, 1) << c.min << ".." << c.max << " page " << c.page << " at " << c.pos;
    EXPECT_NEAR(size, c.size, 1) << c.min << ".." << c.max << " page " << c.page << " at " << c.pos;
  }
  // SetScrollPos moves it too; without redraw the screen waits for the frame's next paint.
  SetScrollPos(w, SB_VERT, 0, TRUE);
  EXPECT_EQ(thumb_of(w).first, kBar);
  SetScrollPos(w, SB_VERT, 199, FALSE);
  EXPECT_EQ(thumb_of(w).first, kBar);
  RedrawWindow(w, nullptr, nullptr, RDW_FRAME);
  EXPECT_NEAR(thumb_of(w).first, kBar + track - 83, 1);
}

// An edit control's bar follows the text as it scrolls: lines, pages, the
// end; the thumb never stays where it was drawn first.
TEST_F(OwnScrollBar, AnEditsBarFollowsItsText) {
  HWND edit = log(host_, 50, 150);
  ASSERT_NE(edit, nullptr);
  pump();
  const auto top = thumb_of(edit);
  ASSERT_GT(top.second, 0);
  EXPECT_EQ(top.first, kBar);
  SendMessageA(edit, WM_VSCROLL, SB_BOTTOM, 0);
  const auto end = thumb_of(edit);
  EXPECT_EQ(end.first + end.second, 150 - kBar) << "the thumb is not at the track's end";
  SendMessageA(edit, WM_VSCROLL, SB_PAGEUP, 0);
  const auto middle = thumb_of(edit);
  EXPECT_LT(middle.first, end.first);
  EXPECT_GT(middle.first, top.first);
  EXPECT_EQ(middle.second, end.second);
}

// The thumb dragged with the mouse scrolls the edit, to the end and back to
// the top, and stays under the pointer on the way.
TEST_F(OwnScrollBar, DraggingTheThumbScrollsAnEdit) {
  HWND edit = log(host_, 50, 150);
  ASSERT_NE(edit, nullptr);
  pump();
  const auto [start, size] = thumb_of(edit);
  ASSERT_GT(size, 0);
  const int grip = start + size / 2;
  const int bottom = 150 - kBar - 1;
  drag(edit, grip, bottom);
  SCROLLINFO si{sizeof(si), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(edit, SB_VERT, &si));
  EXPECT_EQ(si.nPos, si.nMax - static_cast<int>(si.nPage) + 1) << "not dragged to the end";
  EXPECT_EQ(first_line(edit), si.nPos);
  const auto end = thumb_of(edit);
  EXPECT_EQ(end.first + end.second, 150 - kBar);

  // Half way up: the text follows the thumb.
  const int middle = kBar + (150 - 2 * kBar) / 2;
  drag(edit, end.first + end.second / 2, middle);
  ASSERT_TRUE(GetScrollInfo(edit, SB_VERT, &si));
  const int span = si.nMax - static_cast<int>(si.nPage) + 1;
  EXPECT_NEAR(first_line(edit), span / 2, 2);
  const auto half = thumb_of(edit);
  EXPECT_NEAR(half.first + half.second / 2, middle, 2) << "the thumb left the pointer";

  drag(edit, half.first + half.second / 2, 0);
  EXPECT_EQ(first_line(edit), 0);
  EXPECT_EQ(thumb_of(edit).first, kBar);
  // The drag is over: the track position is the position again.
  ASSERT_TRUE(GetScrollInfo(edit, SB_VERT, &si));
  EXPECT_EQ(si.nTrackPos, si.nPos);
}

// The bar is drawn again whenever what lies under it was painted over: the
// parent's background painted afresh, or its page hidden behind another and
// shown again.
TEST_F(OwnScrollBar, TheBarComesBackAfterItsParentPaintsOverIt) {
  HWND chat = page(0, 0, 300, 250);
  HWND members = page(0, 0, 300, 250);
  ShowWindow(members, SW_HIDE);
  HWND edit = log(chat, 50, 150);
  ASSERT_NE(edit, nullptr);
  SendMessageA(edit, WM_VSCROLL, SB_BOTTOM, 0);
  pump();
  ASSERT_TRUE(shows_bar(edit));
  const auto before = thumb_of(edit);

  // The page lists its text again and invalidates itself, background and all.
  InvalidateRect(chat, nullptr, TRUE);
  pump();
  EXPECT_TRUE(shows_bar(edit)) << "gone after its page repainted";
  EXPECT_EQ(thumb_of(edit), before);

  // Another page in its place, then this one again.
  ShowWindow(chat, SW_HIDE);
  ShowWindow(members, SW_SHOW);
  pump();
  EXPECT_FALSE(shows_bar(edit)) << "the other page does not cover it";
  ShowWindow(members, SW_HIDE);
  ShowWindow(chat, SW_SHOW);
  pump();
  EXPECT_TRUE(shows_bar(edit)) << "gone after its page was shown again";
  EXPECT_EQ(thumb_of(edit), before);

  // Shown again while the text moved: the thumb is where the text is.
  ShowWindow(chat, SW_HIDE);
  SendMessageA(edit, WM_VSCROLL, SB_TOP, 0);
  ShowWindow(chat, SW_SHOW);
  pump();
  EXPECT_EQ(thumb_of(edit).first, kBar);
}

}  // namespace
}  // namespace platform::ui::testing
