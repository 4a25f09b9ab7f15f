// Track bar, tab control and list box: their notifications and state.
#include "platform/ui/controls/tests/control_test.h"

namespace platform::ui::testing {
namespace {

// Drives each control with direct window messages or the fixture's `click`, then compares two
// records: the state the control reports when asked, and the notifications its parent received,
// which the fixture gathers in `notes_`. Where a count must cover one action alone, the test
// clears `notes_` just before it. User input is expected to notify the parent, while the selection
// messages sent from code are expected to stay silent.
class MiscControlsTest : public ControlTest {};

TEST_F(MiscControlsTest, TrackbarKeysAndNotifications) {
  HWND t = make(TRACKBAR_CLASSA, "", TBS_HORZ, 10, 10, 200, 30, 70);
  SendMessageA(t, TBM_SETRANGEMIN, FALSE, 0);
  SendMessageA(t, TBM_SETRANGEMAX, TRUE, 100);
  SendMessageA(t, TBM_SETPAGESIZE, 0, 10);
  // Starting at 50 with a page of 10, the steps below run 50 + 1 = 51, 51 - 10 = 41, then 100, 100
  // and 0. The second VK_RIGHT meets the upper limit: the position stays at 100, yet the parent
  // must still get its TB_LINEDOWN.
  SendMessageA(t, TBM_SETPOS, TRUE, 50);
  struct {
    UINT vk;
    WORD code;
    int pos;
  } const steps[] = {{VK_RIGHT, TB_LINEDOWN, 51}, {VK_PRIOR, TB_PAGEUP, 41}, {VK_END, TB_BOTTOM, 100},
                     {VK_RIGHT, TB_LINEDOWN, 100}, {VK_HOME, TB_TOP, 0}};
  for (const auto& s : steps) {
    // Clearing for each key makes the count of one below belong to this key, since TB_LINEDOWN
    // occurs twice in the table.
    notes_.clear();
    SendMessageA(t, WM_KEYDOWN, s.vk, 0);
    EXPECT_EQ(SendMessageA(t, TBM_GETPOS, 0, 0), s.pos);
    ASSERT_EQ(notes(WM_HSCROLL, s.code).size(), 1u) << s.vk;
    EXPECT_EQ(notes(WM_HSCROLL, s.code)[0].from, t);
  }
  // A position beyond the range is clamped to its maximum, so 500 reads back as 100.
  SendMessageA(t, TBM_SETPOS, TRUE, 500);
  EXPECT_EQ(SendMessageA(t, TBM_GETPOS, 0, 0), 100);
}

TEST_F(MiscControlsTest, TrackbarDragTracksThenEnds) {
  HWND t = make(TRACKBAR_CLASSA, "", TBS_HORZ, 10, 10, 200, 30, 70);
  RECT thumb{};
  SendMessageA(t, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  RECT channel{};
  SendMessageA(t, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  // The press must land on the thumb itself to begin a drag, hence the rectangle asked from the
  // control. No range is set here, so the default 0 to 100 applies and the channel's middle is
  // position 50.
  SendMessageA(t, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(thumb.left + 2, 15));
  SendMessageA(t, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM((channel.left + channel.right) / 2, 15));
  SendMessageA(t, WM_LBUTTONUP, 0, MAKELPARAM((channel.left + channel.right) / 2, 15));
  EXPECT_EQ(SendMessageA(t, TBM_GETPOS, 0, 0), 50);
  // One mouse move gives one TB_THUMBTRACK; a second move before the release could add another and
  // break this count.
  ASSERT_EQ(notes(WM_HSCROLL, TB_THUMBTRACK).size(), 1u);
  EXPECT_EQ(notes(WM_HSCROLL, TB_THUMBTRACK)[0].a, 50);
  EXPECT_EQ(notes(WM_HSCROLL, TB_THUMBPOSITION).size(), 1u);
  EXPECT_EQ(notes(WM_HSCROLL, TB_ENDTRACK).size(), 1u);
}

TEST_F(MiscControlsTest, TabClickAsksThenTells) {
  HWND tab = make(WC_TABCONTROLA, "", 0, 0, 0, 300, 200, 80);
  for (const char* name : {"Chat", "Players", "Records"}) {
    TCITEMA it{TCIF_TEXT, 0, 0, const_cast<char*>(name), 0, 0, 0};
    // Index 99 is past the end, so each tab is appended and the order stays Chat 0, Players 1,
    // Records 2.
    SendMessageA(tab, TCM_INSERTITEMA, 99, reinterpret_cast<LPARAM>(&it));
  }
  EXPECT_EQ(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0), 3);
  // Nothing has set a selection yet: the first tab inserted becomes the current one.
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0);
  RECT second{};
  SendMessageA(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
  click(tab, second.left + 3, second.top + 3);
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 1);
  ASSERT_EQ(notes(WM_NOTIFY, TCN_SELCHANGING).size(), 1u);
  ASSERT_EQ(notes(WM_NOTIFY, TCN_SELCHANGE).size(), 1u);
  // A parent that answers TCN_SELCHANGING with TRUE keeps the selection.
  on_notify_ = [](NMHDR* h) -> LRESULT { return h->code == TCN_SELCHANGING; };
  RECT third{};
  SendMessageA(tab, TCM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&third));
  click(tab, third.left + 3, third.top + 3);
  // Records was clicked, but the refusal leaves Players, index 1, current.
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 1);
  // Setting the selection in code notifies nothing.
  notes_.clear();
  SendMessageA(tab, TCM_SETCURSEL, 2, 0);
  EXPECT_TRUE(notes_.empty());
  RECT page{0, 0, 300, 200};
  // FALSE asks for the display area inside a given window rectangle, so the top must move down to
  // the tabs' lower edge or beyond.
  SendMessageA(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
  EXPECT_GT(page.top, second.bottom - 1);
}

TEST_F(MiscControlsTest, ListBoxSelectionNotifiesWithNotifyStyle) {
  HWND lb = make(WC_LISTBOXA, "", LBS_NOTIFY, 0, 0, 150, 100, 90);
  for (const char* s : {"alpha", "beta", "gamma"}) SendMessageA(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  RECT r{};
  SendMessageA(lb, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
  click(lb, 5, r.top + 1);
  EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(notes(WM_COMMAND, LBN_SELCHANGE).size(), 1u);
  // The double click is sent as its own message, so it doesn't depend on the timing of two
  // presses.
  SendMessageA(lb, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, r.top + 1));
  EXPECT_EQ(notes(WM_COMMAND, LBN_DBLCLK).size(), 1u);
  // LB_SETCURSEL is silent.
  notes_.clear();
  SendMessageA(lb, LB_SETCURSEL, 2, 0);
  EXPECT_TRUE(notes(WM_COMMAND, LBN_SELCHANGE).empty());
  char text[16] = {};
  // The returned length leaves out the terminating null: 5 for "gamma".
  EXPECT_EQ(SendMessageA(lb, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(text)), 5);
  EXPECT_STREQ(text, "gamma");
  EXPECT_EQ(SendMessageA(lb, LB_GETTEXT, 7, reinterpret_cast<LPARAM>(text)), LB_ERR);
}

TEST_F(MiscControlsTest, OwnerDrawnListBoxKeepsDataAndAsksToDraw) {
  HWND lb = make(WC_LISTBOXA, "", LBS_OWNERDRAWFIXED | LBS_NOTIFY, 0, 0, 200, 100, 91);
  int record = 7;
  const auto at = static_cast<int>(SendMessageA(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("")));
  // An owner-drawn list without LBS_HASSTRINGS keeps a value per item instead of text; this
  // replaces the one given by LB_ADDSTRING with the record's address.
  SendMessageA(lb, LB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&record));
  EXPECT_EQ(SendMessageA(lb, LB_GETITEMDATA, 0, 0), reinterpret_cast<LRESULT>(&record));
  // Selected before the repaint, so that the draw request for item 0 carries ODS_SELECTED.
  SendMessageA(lb, LB_SETCURSEL, 0, 0);
  notes_.clear();
  UpdateWindow(lb);
  // RDW_UPDATENOW paints before the call returns, so the WM_DRAWITEM notes are already there for
  // the loop below.
  RedrawWindow(lb, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  std::vector<Note> draws;
  for (const auto& n : notes_)
    if (n.msg == WM_DRAWITEM) draws.push_back(n);
  ASSERT_FALSE(draws.empty());
  EXPECT_EQ(draws[0].id, 91);
  EXPECT_EQ(draws[0].a, 0);
  EXPECT_TRUE(draws[0].code & ODS_SELECTED);
}

}  // namespace
}  // namespace platform::ui::testing
