// The list scroll bars (auto-repeat on the test clock, arrows, pages, a list
// that cannot scroll), the skinned list's selected rows and header, and
// files dropped on the owner-drawn list box.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "app/skin/skin_list.h"
#include "app/skin/tests/skin_test.h"
#include "platform/core/clock.h"

namespace corvala::skin::testing {
namespace {

constexpr UINT kHostTemplate = 9400;

class Host : public CDialog {
 public:
  Host() : CDialog(kHostTemplate) {}
  // A list reports item changes to its parent, so they are counted here and then passed on
  // unchanged.
  BOOL OnNotify(WPARAM wp, LPARAM lp, LRESULT* result) override {
    if (reinterpret_cast<NMHDR*>(lp)->code == LVN_ITEMCHANGED) ++item_changes;
    return CDialog::OnNotify(wp, lp, result);
  }
  int item_changes = 0;
};

// A list that records the scroll requests its bars send it.
template <class Base>
class RecordingList : public Base {
 public:
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_VSCROLL || msg == WM_HSCROLL) codes.push_back({msg, LOWORD(wp)});
    // The request still reaches the list, so it really scrolls while being recorded. The low word
    // of wp is the scroll code; the position in the high word is dropped.
    return Base::WindowProc(msg, wp, lp);
  }
  std::vector<std::pair<UINT, WORD>> codes;
};

// The lists are locals of the tests, so they go out of scope before TearDown destroys their host
// window.
class Lists : public SkinTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_host(host_, kHostTemplate, {30, 30, 530, 390}));
  }
  void TearDown() override {
    host_.DestroyWindow();
    pump();
  }
  template <class List>
  void fill(List& list, int rows, int width) {
    // The list is 414 pixels wide and its columns take 70 + width. A width of 500 or 900 therefore
    // overflows sideways, while 100 gives 170 and fits. A failed ASSERT here leaves only this
    // helper, not the calling test.
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, CRect(19, 30, 433, 182), &host_, 1056));
    list.InsertColumn(0, "No", LVCFMT_CENTER, 70);
    list.InsertColumn(1, "Name", LVCFMT_CENTER, width);
    for (int i = 0; i < rows; ++i) {
      CString s;
      s.Format("%d", i + 1);
      list.InsertItem(i, s);
      list.SetItemText(i, 1, "Channel " + s);
    }
    list.InitScrollBars();
  }
  Host host_;
};

// Holding an arrow: nothing at the press, a line every 50 ms from 250 ms on,
// one more at the release.
TEST_F(Lists, ArrowAutoRepeatsOnTheClock) {
  RecordingList<CMainSkinListCtrl> list;
  fill(list, 40, 500);
  pump();
  platform::TestClock clock;
  clock.install();
  auto& bar = list.m_SkinVerticleScrollbar;
  CRect r;
  bar.GetClientRect(&r);
  const CPoint down(5, r.Height() - 30);
  bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(down.x, down.y));
  // The 250 ms wait produces no line itself; the first comes one 50 ms period later, at 300. By
  // 460 there have been lines at 300, 350, 400 and 450, which makes four.
  struct Step { int at_ms; std::size_t lines; } const steps[] = {{0, 0}, {240, 0}, {299, 0}, {300, 1}, {350, 2}, {400, 3}, {460, 4}};
  int now = 0;
  for (const Step& s : steps) {
    while (now < s.at_ms) {
      // Goes forward one millisecond at a time and pumps after each, so every timer fires at its
      // due time. One long jump could merge several ticks into a single message.
      clock.advance(1);
      ++now;
      pump();
    }
    pump();
    EXPECT_EQ(list.codes.size(), s.lines) << s.at_ms;
  }
  bar.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(down.x, down.y));
  // Four repeats plus the one sent at the release.
  ASSERT_EQ(list.codes.size(), 5u);
  for (const auto& c : list.codes) EXPECT_EQ(c, std::make_pair(WM_VSCROLL, static_cast<WORD>(SB_LINEDOWN)));
  // A repeat still running would add about ten lines in this time.
  clock.advance(500);
  pump();
  EXPECT_EQ(list.codes.size(), 5u);  // the repeat ended with the release
  clock.uninstall();
}

TEST_F(Lists, ReleasesScrollOnlyWhatWasPressed) {
  RecordingList<CMainSkinListCtrl> list;
  // 40 rows and 70 + 900 pixels of columns overflow both ways, so both bars have something to
  // scroll.
  fill(list, 40, 900);
  auto& h = list.m_SkinHorizontalScrollbar;
  auto& v = list.m_SkinVerticleScrollbar;
  CRect hr, vr;
  h.GetClientRect(&hr);
  v.GetClientRect(&vr);
  const int thumb = h.ThumbX();
  // The bar must send its request at the release, and only if the press was on the same part.
  // ThumbY is read while the table is built, before the down arrow case scrolls a line. The offset
  // of 30 still lies in the thumb after that small move.
  struct Case { CWnd* bar; CPoint press, release; std::vector<std::pair<UINT, WORD>> sent; } const cases[] = {
      {&h, {5, 5}, {5, 5}, {{WM_HSCROLL, SB_LINELEFT}}},                               // a click on the left arrow
      {&h, {hr.Width() - 5, 5}, {hr.Width() - 5, 5}, {{WM_HSCROLL, SB_LINERIGHT}}},     // right arrow
      {&h, {200, 50}, {5, 5}, {}},                                                      // released over an arrow not pressed
      {&h, {300, 5}, {300, 5}, {{WM_HSCROLL, SB_PAGERIGHT}}},                           // track right of the thumb
      {&v, {5, vr.Height() - 25}, {5, vr.Height() - 25}, {{WM_VSCROLL, SB_LINEDOWN}}},  // down arrow
      {&v, {5, v.ThumbY() + 30}, {5, v.ThumbY() + 30}, {}},                              // inside the thumb's 38 pixels
  };
  (void)thumb;
  for (const Case& c : cases) {
    // The cases share one list, so requests from the previous case must not count in this one.
    list.codes.clear();
    c.bar->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.press.x, c.press.y));
    c.bar->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(c.release.x, c.release.y));
    EXPECT_EQ(list.codes, c.sent) << c.press.x << "," << c.press.y;
  }
}

TEST_F(Lists, ListThatCannotScrollShowsNoThumb) {
  CMainSkinListCtrl list;
  fill(list, 3, 100);
  auto& h = list.m_SkinHorizontalScrollbar;
  EXPECT_EQ(list.GetScrollLimit(SB_HORZ), 0);
  // 19 is the thumb's position at the left end, just past the arrow.
  EXPECT_EQ(h.ThumbX(), 19);
  // Nothing to scroll: no bar at all, so it covers nothing beside the list.
  pump();
  EXPECT_FALSE(h.IsWindowVisible());
  // SendMessage reaches a hidden window too, so the drag is really tried even though a user could
  // not do it.
  h.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(25, 9));
  h.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 9));  // dragging scrolls nothing
  h.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(200, 9));
  EXPECT_EQ(list.GetScrollPos(SB_HORZ), 0);
}

TEST_F(Lists, SelectedRowInListColoursAndStillSelected) {
  CMainSkinListCtrl list;
  fill(list, 5, 200);
  list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  pump();
  // Selecting the row above sent its own change notification, so the count starts again just
  // before the repaint.
  host_.item_changes = 0;
  list.RedrawWindow();
  pump();
  CRect row;
  list.GetItemRect(1, &row, LVIR_BOUNDS);
  // COLORREF stores blue in the high byte, so 0xE16941 is red 0x41, green 0x69, blue 0xE1. The
  // point is 3 pixels below the row's top, clear of the text.
  EXPECT_EQ(client_pixel(list, 60, row.top + 3), static_cast<COLORREF>(0xE16941));
  EXPECT_TRUE(list.GetItemState(1, LVIS_SELECTED) & LVIS_SELECTED);
  EXPECT_EQ(host_.item_changes, 0);  // painting sends no selection notifications
  CRect other;
  list.GetItemRect(3, &other, LVIR_BOUNDS);
  EXPECT_EQ(client_pixel(list, 60, other.top + 3), static_cast<COLORREF>(0xFBFBFB));
}

TEST_F(Lists, HeaderOfOneColumnHasEdgesAndNoDivider) {
  CSkinListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(19, 30, 433, 182), &host_, 1023));
  list.InsertColumn(0, "Name", LVCFMT_CENTER, 200);
  list.InitScrollBars();
  list.m_SkinHeaderCtrl.RedrawWindow();
  CBitmap left, right, strip;
  left.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(280)));
  right.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(278)));
  strip.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(279)));
  HWND header = list.m_SkinHeaderCtrl.m_hWnd;
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(client_pixel(header, 0, 8), bitmap_pixel(left, 0, 8));
  // The right edge picture is two pixels wide here: columns 198 and 199 of the 200 wide header
  // show its columns 0 and 1. A divider at the end of the single column would show up in these
  // pixels.
  EXPECT_EQ(client_pixel(header, 198, 8), bitmap_pixel(right, 0, 8));
  EXPECT_EQ(client_pixel(header, 199, 8), bitmap_pixel(right, 1, 8));
  EXPECT_EQ(client_pixel(header, 20, 1), bitmap_pixel(strip, 0, 1));
  screenshot(host_.m_hWnd, "skin_list_header");
}

TEST_F(Lists, DroppedFilesBecomeItems) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("skin_drop_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The temporary stream is closed at the end of the statement, so the contents are on disk before
  // the drop.
  for (const char* name : {"siren.wav", "notes.txt"}) std::ofstream(dir / name) << "x";
  fs::copy_file("/proc/self/exe", dir / "tool", fs::copy_options::overwrite_existing);  // a program: no icon
  COwnerDrawListBox box;
  ASSERT_TRUE(box.Create(WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_NOTIFY, CRect(16, 53, 192, 324), &host_, 1023));
  box.DragAcceptFiles();
  box.AddItem("Record folder", nullptr);
  box.m_nTextLayout = 1;
  // In host coordinates (40, 200) lies inside the box, which spans 16 to 192 across and 53 to 324
  // down. The drop takes a screen point, hence the conversion.
  POINT at{40, 200};
  ClientToScreen(host_.m_hWnd, &at);
  ASSERT_TRUE(platform::ui::drop_files(at, {(dir / "siren.wav").string(), (dir / "tool").string(), (dir / "notes.txt").string()}));
  pump();
  // The item already there plus two of the three files; the program is left out without stopping
  // the file after it. Names lose their extension, and the last file added ends up selected.
  ASSERT_EQ(box.GetCount(), 3);
  auto item = [&](int i) { return static_cast<COwnerDrawListBox::Item*>(box.GetItemDataPtr(i)); };
  EXPECT_STREQ(item(1)->text, "siren");
  EXPECT_STREQ(item(2)->text, "notes");
  EXPECT_EQ(box.GetCurSel(), 2);
  // The handle is copied out because the item cannot be read any more once FreeItemData has run.
  HICON icon = item(1)->icon;
  EXPECT_NE(platform::ui::icon_bitmap(icon), nullptr);
  box.RedrawWindow();
  screenshot(host_.m_hWnd, "skin_list_box_drop");
  box.FreeItemData();
  EXPECT_EQ(platform::ui::icon_bitmap(icon), nullptr);  // the extracted icon is freed
  // Nothing takes a drop where no window accepts files.
  POINT outside{5, 5};
  ClientToScreen(host_.m_hWnd, &outside);
  EXPECT_FALSE(platform::ui::drop_files(outside, {(dir / "notes.txt").string()}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvala::skin::testing
