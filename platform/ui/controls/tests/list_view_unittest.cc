// The report-mode list view: items and columns, selection with
// LVN_ITEMCHANGED and NM_CLICK, keyboard, column clicks through the header,
// custom-draw stages (and the skinned lists' trick of painting a selected
// row in their own colours), and scrolling kept in the scroll state.
#include "platform/ui/controls/tests/control_test.h"
#include "platform/ui/input_internal.h"

namespace platform::ui::testing {
namespace {

constexpr int kList = 300;

class ListViewTest : public ControlTest {
 protected:
  HWND list(int rows, DWORD style = LVS_REPORT | LVS_SHOWSELALWAYS, int h = 120) {
    HWND l = make(WC_LISTVIEWA, "", style, 0, 0, 300, h, kList);
    const char* heads[] = {"No", "Name", "Description"};
    for (int c = 0; c < 3; ++c) {
      LVCOLUMNA col{LVCF_TEXT | LVCF_WIDTH | LVCF_FMT, LVCFMT_LEFT, 80, const_cast<char*>(heads[c]), 0, c};
      SendMessageA(l, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
    }
    for (int r = 0; r < rows; ++r) {
      std::string t = "row" + std::to_string(r);
      LVITEMA it{};
      it.mask = LVIF_TEXT | LVIF_PARAM;
      it.iItem = r;
      it.pszText = t.data();
      it.lParam = 1000 + r;
      SendMessageA(l, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
      std::string sub = "name" + std::to_string(r);
      LVITEMA s{};
      s.iSubItem = 1;
      s.pszText = sub.data();
      SendMessageA(l, LVM_SETITEMTEXTA, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&s));
    }
    notes_.clear();
    return l;
  }
  static RECT item_rect(HWND l, int row) {
    RECT r{LVIR_BOUNDS, 0, 0, 0};
    SendMessageA(l, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    return r;
  }
  static UINT state(HWND l, int row) {
    return static_cast<UINT>(SendMessageA(l, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED | LVIS_FOCUSED));
  }
};

TEST_F(ListViewTest, ItemsAndTexts) {
  HWND l = list(3);
  EXPECT_EQ(SendMessageA(l, LVM_GETITEMCOUNT, 0, 0), 3);
  char buf[32] = {};
  LVITEMA it{};
  it.iSubItem = 1;
  it.pszText = buf;
  it.cchTextMax = sizeof(buf);
  EXPECT_EQ(SendMessageA(l, LVM_GETITEMTEXTA, 2, reinterpret_cast<LPARAM>(&it)), 5);
  EXPECT_STREQ(buf, "name2");
  LVITEMA p{};
  p.mask = LVIF_PARAM;
  p.iItem = 1;
  SendMessageA(l, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&p));
  EXPECT_EQ(p.lParam, 1001);
  // A small buffer gets a cut, terminated text.
  char small[3] = {};
  it.pszText = small;
  it.cchTextMax = sizeof(small);
  SendMessageA(l, LVM_GETITEMTEXTA, 2, reinterpret_cast<LPARAM>(&it));
  EXPECT_STREQ(small, "na");
  EXPECT_TRUE(SendMessageA(l, LVM_DELETEITEM, 0, 0));
  EXPECT_EQ(SendMessageA(l, LVM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_FALSE(SendMessageA(l, LVM_DELETEITEM, 7, 0));
}

TEST_F(ListViewTest, ClickSelectsAndNotifies) {
  HWND l = list(5);
  const RECT r1 = item_rect(l, 1);
  click(l, 90, r1.top + 2);
  EXPECT_EQ(state(l, 1), LVIS_SELECTED | LVIS_FOCUSED);
  const auto changed = notes(WM_NOTIFY, LVN_ITEMCHANGED);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].a, 1);
  EXPECT_EQ(changed[0].b, static_cast<int>(LVIS_SELECTED | LVIS_FOCUSED));
  const auto clicks = notes(WM_NOTIFY, NM_CLICK);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].a, 1);
  EXPECT_EQ(clicks[0].b, 1);  // the sub-item under the pointer
  EXPECT_EQ(clicks[0].id, kList);
  // A click on another row moves the selection: two changes.
  notes_.clear();
  const RECT r3 = item_rect(l, 3);
  click(l, 10, r3.top + 2);
  EXPECT_EQ(state(l, 1), 0u);
  EXPECT_EQ(state(l, 3), LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(notes(WM_NOTIFY, LVN_ITEMCHANGED).size(), 2u);
  EXPECT_EQ(SendMessageA(l, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 3);
  EXPECT_EQ(SendMessageA(l, LVM_GETSELECTEDCOUNT, 0, 0), 1);
  // A click below the rows clears the selection and reports item -1.
  notes_.clear();
  click(l, 10, 115);
  EXPECT_EQ(SendMessageA(l, LVM_GETSELECTEDCOUNT, 0, 0), 0);
  ASSERT_EQ(notes(WM_NOTIFY, NM_CLICK).size(), 1u);
  EXPECT_EQ(notes(WM_NOTIFY, NM_CLICK)[0].a, -1);
}

TEST_F(ListViewTest, DoubleClickAndColumnClick) {
  HWND l = list(2);
  const RECT r0 = item_rect(l, 0);
  SendMessageA(l, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, r0.top + 2));
  ASSERT_EQ(notes(WM_NOTIFY, NM_DBLCLK).size(), 1u);
  EXPECT_EQ(notes(WM_NOTIFY, NM_DBLCLK)[0].a, 0);
  HWND header = reinterpret_cast<HWND>(SendMessageA(l, LVM_GETHEADER, 0, 0));
  ASSERT_TRUE(IsWindow(header));
  EXPECT_EQ(GetDlgCtrlID(header), 0);
  click(header, 170, 5);
  const auto cols = notes(WM_NOTIFY, LVN_COLUMNCLICK);
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_EQ(cols[0].a, 2);
  EXPECT_EQ(cols[0].from, l);
}

TEST_F(ListViewTest, KeyboardMovesSelection) {
  HWND l = list(10);
  SetFocus(l);
  click(l, 10, item_rect(l, 0).top + 1);
  struct {
    UINT vk;
    int expect;
  } const steps[] = {{VK_DOWN, 1}, {VK_DOWN, 2}, {VK_UP, 1}, {VK_END, 9}, {VK_HOME, 0}, {VK_UP, 0}};
  for (const auto& s : steps) {
    SendMessageA(l, WM_KEYDOWN, s.vk, 0);
    EXPECT_EQ(SendMessageA(l, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), s.expect) << s.vk;
  }
}

TEST_F(ListViewTest, CheckBoxesToggleByClickAndSpace) {
  HWND l = list(3);
  SendMessageA(l, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
               LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  auto checked = [&](int row) {
    return (SendMessageA(l, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK) >> 12) == 2;
  };
  EXPECT_FALSE(checked(0));
  click(l, 8, item_rect(l, 0).top + 5);
  EXPECT_TRUE(checked(0));
  SendMessageA(l, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_FALSE(checked(0));
}

// The keys of a list with check boxes, as a dialog's channel list meets
// them: the list that takes the focus shows it on its first row (unticked,
// unselected), Space ticks the row with the focus, and the moving keys take
// the selection and the focus along, scrolling the row into view.
TEST_F(ListViewTest, AListWithCheckBoxesAnswersTheKeys) {
  HWND l = list(12);
  SendMessageA(l, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
               LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  const int page = static_cast<int>(SendMessageA(l, LVM_GETCOUNTPERPAGE, 0, 0));
  ASSERT_GE(page, 2);
  ASSERT_LT(page, 12 - 2);  // the page keys have somewhere to go
  auto ticked = [&] {
    std::vector<int> rows;
    for (int r = 0; r < 12; ++r)
      if ((SendMessageA(l, LVM_GETITEMSTATE, static_cast<WPARAM>(r), LVIS_STATEIMAGEMASK) >> 12) == 2) rows.push_back(r);
    return rows;
  };
  auto focused = [&] { return static_cast<int>(SendMessageA(l, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED)); };
  auto selected = [&] { return static_cast<int>(SendMessageA(l, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)); };

  SetFocus(l);
  EXPECT_EQ(focused(), 0) << "the list took the focus with no row showing it";
  EXPECT_EQ(selected(), -1);
  struct Step {
    UINT vk;
    int row;                 // focused and selected after the key (-1: none selected)
    std::vector<int> ticks;  // rows ticked after it
  } const steps[] = {
      {VK_SPACE, -1, {0}},
      {VK_DOWN, 1, {0}},
      {VK_SPACE, 1, {0, 1}},
      {VK_NEXT, 1 + page, {0, 1}},
      {VK_END, 11, {0, 1}},
      {VK_SPACE, 11, {0, 1, 11}},
      {VK_PRIOR, 11 - page, {0, 1, 11}},
      {VK_HOME, 0, {0, 1, 11}},
      {VK_SPACE, 0, {1, 11}},
      {VK_UP, 0, {1, 11}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.vk);
    SendMessageA(l, WM_KEYDOWN, s.vk, 0);
    EXPECT_EQ(selected(), s.row);
    const int at = s.row < 0 ? 0 : s.row;
    EXPECT_EQ(focused(), at);
    const int top = static_cast<int>(SendMessageA(l, LVM_GETTOPINDEX, 0, 0));
    EXPECT_TRUE(at >= top && at < top + page) << "row " << at << " is out of view (top " << top << ")";
    EXPECT_EQ(ticked(), s.ticks);
  }
}

// Quick presses through the pointer's raw input, as the display hands it
// over (all within the double-click time): presses on the check boxes of
// neighbouring rows are two presses, each ticking its row; presses within
// the desktop's double-click area pair into a double click, which ticks
// the box again and tells NM_DBLCLK.
TEST_F(ListViewTest, QuickPressesOnCheckBoxesEachTake) {
  HWND l = list(4);
  SendMessageA(l, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
               LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  auto checked = [&](int row) {
    return (SendMessageA(l, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK) >> 12) == 2;
  };
  auto press = [&](int x, int y) {
    POINT p{x, y};
    ClientToScreen(l, &p);
    PostMessageA(l, kRawMouseMessage, pack_raw_mouse(RawMouse::kLeftDown, MK_LBUTTON, 0), MAKELPARAM(p.x, p.y));
    PostMessageA(l, kRawMouseMessage, pack_raw_mouse(RawMouse::kLeftUp, 0, 0), MAKELPARAM(p.x, p.y));
    pump();
  };
  const int pitch = item_rect(l, 1).top - item_rect(l, 0).top;
  ASSERT_GT(pitch, 4);
  const struct {
    const char* what;
    int row0, dy0, row1, dy1;  // the two presses: row and offset in it
    bool ticked0, ticked1;     // afterwards
    std::size_t doubles;
  } cases[] = {
      {"neighbouring rows", 0, 5, 1, 5, true, true, 0},
      {"rows 1 and 2, a row's pitch apart", 1, 2, 2, 2, true, true, 0},
      {"the same box, 2 pixels apart", 3, 5, 3, 7, false, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each pair starts afresh: a press elsewhere ends any pending pair.
    for (int r = 0; r < 4; ++r) {
      LVITEMA it{};
      it.stateMask = LVIS_STATEIMAGEMASK;
      it.state = INDEXTOSTATEIMAGEMASK(1);
      SendMessageA(l, LVM_SETITEMSTATE, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&it));
    }
    press(200, item_rect(l, 0).top + 5);
    notes_.clear();
    press(8, item_rect(l, c.row0).top + c.dy0);
    press(8, item_rect(l, c.row1).top + c.dy1);
    EXPECT_EQ(checked(c.row0), c.ticked0);
    EXPECT_EQ(checked(c.row1), c.ticked1);
    EXPECT_EQ(notes(WM_NOTIFY, NM_DBLCLK).size(), c.doubles);
  }
}

TEST_F(ListViewTest, CustomDrawStagesInOrder) {
  HWND l = list(2);
  on_notify_ = [](NMHDR* h) -> LRESULT {
    if (h->code != NM_CUSTOMDRAW) return 0;
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(h);
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) return CDRF_NOTIFYPOSTPAINT;
    return CDRF_DODEFAULT;
  };
  RedrawWindow(l, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  std::vector<std::pair<int, int>> stages;
  for (const auto& n : notes(WM_NOTIFY, NM_CUSTOMDRAW)) stages.emplace_back(n.a, n.a & CDDS_ITEM ? n.b : -1);
  const std::vector<std::pair<int, int>> want = {
      {CDDS_PREPAINT, -1}, {CDDS_ITEMPREPAINT, 0}, {CDDS_ITEMPOSTPAINT, 0},
      {CDDS_ITEMPREPAINT, 1}, {CDDS_ITEMPOSTPAINT, 1}, {CDDS_POSTPAINT, -1}};
  EXPECT_EQ(stages, want);
}

TEST_F(ListViewTest, CustomDrawWithoutItemRequestSendsOnlyPrePaint) {
  HWND l = list(2);
  on_notify_ = [](NMHDR*) -> LRESULT { return CDRF_DODEFAULT; };
  RedrawWindow(l, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const auto cd = notes(WM_NOTIFY, NM_CUSTOMDRAW);
  ASSERT_EQ(cd.size(), 1u);
  EXPECT_EQ(cd[0].a, static_cast<int>(CDDS_PREPAINT));
}

// The skinned lists clear a row's selected state in the item pre-paint
// stage, set their own colours, and select it again after: the row is drawn
// in their colours and stays selected, with no LVN_ITEMCHANGED meanwhile.
TEST_F(ListViewTest, SelectedRowInOwnColoursStaysSelected) {
  HWND l = list(3);
  LVITEMA select{};
  select.state = select.stateMask = LVIS_SELECTED;
  SendMessageA(l, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&select));
  static bool was_selected = false;
  on_notify_ = [l](NMHDR* h) -> LRESULT {
    if (h->code != NM_CUSTOMDRAW) return 0;
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(h);
    const auto row = static_cast<WPARAM>(cd->nmcd.dwItemSpec);
    LVITEMA st{};
    switch (cd->nmcd.dwDrawStage) {
      case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
      case CDDS_ITEMPREPAINT:
        was_selected = SendMessageA(l, LVM_GETITEMSTATE, row, LVIS_SELECTED) != 0;
        if (was_selected) {
          cd->clrText = RGB(0xFB, 0xFB, 0xFB);
          cd->clrTextBk = RGB(0x41, 0x69, 0xE1);
          st.stateMask = LVIS_SELECTED;
          SendMessageA(l, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&st));
        }
        return CDRF_NOTIFYPOSTPAINT;
      case CDDS_ITEMPOSTPAINT:
        if (was_selected) {
          st.state = st.stateMask = LVIS_SELECTED;
          SendMessageA(l, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&st));
        }
        return CDRF_DODEFAULT;
      default: return CDRF_DODEFAULT;
    }
  };
  notes_.clear();
  RedrawWindow(l, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(state(l, 1) & LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_TRUE(notes(WM_NOTIFY, LVN_ITEMCHANGED).empty());
  // The row shows the list's own background, not the system highlight.
  HDC dc = GetDC(l);
  const RECT r1 = item_rect(l, 1);
  EXPECT_EQ(GetPixel(dc, 230, r1.top + 1), RGB(0x41, 0x69, 0xE1));
  ReleaseDC(l, dc);
}

TEST_F(ListViewTest, ScrollStateFollowsRowsAndScrollRequests) {
  HWND l = list(30);
  const int per_page = static_cast<int>(SendMessageA(l, LVM_GETCOUNTPERPAGE, 0, 0));
  ASSERT_GT(per_page, 0);
  ASSERT_LT(per_page, 30);
  SCROLLINFO si{sizeof(si), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(l, SB_VERT, &si));
  EXPECT_EQ(si.nMin, 0);
  EXPECT_EQ(si.nMax, 29);
  EXPECT_EQ(si.nPage, static_cast<UINT>(per_page));
  EXPECT_TRUE(GetWindowLongPtrA(l, GWL_STYLE) & WS_VSCROLL);
  SendMessageA(l, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(GetScrollPos(l, SB_VERT), 1);
  EXPECT_EQ(SendMessageA(l, LVM_GETTOPINDEX, 0, 0), 1);
  const int row_h = item_rect(l, 1).bottom - item_rect(l, 1).top;
  SendMessageA(l, LVM_SCROLL, 0, 3 * row_h);
  EXPECT_EQ(GetScrollPos(l, SB_VERT), 4);
  SendMessageA(l, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 100), 0);
  EXPECT_EQ(GetScrollPos(l, SB_VERT), 30 - per_page);  // clamped at the last page
  SendMessageA(l, LVM_ENSUREVISIBLE, 0, FALSE);
  EXPECT_EQ(GetScrollPos(l, SB_VERT), 0);
  // Horizontal: pixels, with a limit of the columns' width less the view.
  SendMessageA(l, LVM_SETCOLUMNWIDTH, 2, MAKELPARAM(400, 0));
  ASSERT_TRUE(GetScrollInfo(l, SB_HORZ, &si));
  EXPECT_EQ(si.nMax, 80 + 80 + 400 - 1);
  SendMessageA(l, LVM_SCROLL, 50, 0);
  EXPECT_EQ(GetScrollPos(l, SB_HORZ), 50);
  EXPECT_EQ(item_rect(l, 0).left, -50);
}

TEST_F(ListViewTest, FewRowsHideTheVerticalBar) {
  HWND l = list(2);
  EXPECT_FALSE(GetWindowLongPtrA(l, GWL_STYLE) & WS_VSCROLL);
  SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
  GetScrollInfo(l, SB_VERT, &si);
  EXPECT_LE(si.nMax - static_cast<int>(si.nPage) + 1, 0);
}

}  // namespace
}  // namespace platform::ui::testing
