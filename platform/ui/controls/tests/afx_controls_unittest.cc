// The framework's control classes: reflection of notifications to the
// control's own handlers (custom draw of a skinned list, owner drawing of a
// button, colours of a label), and the wrappers' messages.
#include <gtest/gtest.h>

#include "platform/ui/afxwin.h"
#include "platform/ui/tests/test_window.h"

namespace {

// The dialog template, the SubclassDlgItem calls and the message map below all refer to the
// controls by these ids.
constexpr int IDD_HOST = 9301;
constexpr int IDC_LIST = 1056, IDC_OD = 1057, IDC_LABEL = 1058;

// A list that paints its selected rows in its own colours (the skinned lists' way).
class SkinList : public CListCtrl {
 public:
  // Counts rows drawn, one for each item prepaint stage.
  int prepaints = 0;
  // Carries the row's selection from its prepaint stage to its postpaint stage. One flag is enough
  // because a row is finished before the next one begins.
  bool row_selected_ = false;

 protected:
  afx_msg void OnCustomDraw(NMHDR* hdr, LRESULT* result) {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(hdr);
    const int row = static_cast<int>(cd->nmcd.dwItemSpec);
    switch (cd->nmcd.dwDrawStage) {
      // Asks for a notification per row; without this answer the item stages below would not come.
      case CDDS_PREPAINT: *result = CDRF_NOTIFYITEMDRAW; return;
      case CDDS_ITEMPREPAINT:
        ++prepaints;
        row_selected_ = GetItemState(row, LVIS_SELECTED) != 0;
        if (row_selected_) {
          cd->clrText = RGB(0xEB, 0xEB, 0xEB);
          cd->clrTextBk = RGB(0x41, 0x69, 0xE1);
          // The selection is taken off while the row is drawn, so that the list uses the two
          // colours set above and not its own selection colours. The postpaint stage puts it back,
          // which is why that stage is requested next.
          SetItemState(row, 0, LVIS_SELECTED);
        }
        *result = CDRF_NOTIFYPOSTPAINT;
        return;
      case CDDS_ITEMPOSTPAINT:
        // Only a row that was selected before gets the state again, so drawing leaves the
        // selection as it was.
        if (row_selected_) SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        *result = CDRF_DODEFAULT;
        return;
      default: *result = CDRF_DODEFAULT;
    }
  }
  DECLARE_MESSAGE_MAP()
};

// Reflection lets the list answer its own NM_CUSTOMDRAW, which is sent to the parent.
BEGIN_MESSAGE_MAP(SkinList, CListCtrl)
  ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
END_MESSAGE_MAP()

class DrawnButton : public CButton {
 public:
  int draws = 0;
  UINT last_state = 0;
  void DrawItem(LPDRAWITEMSTRUCT dis) override {
    ++draws;
    last_state = dis->itemState;
    // Fills the whole item with one colour that a test can look for with GetPixel.
    CDC::FromHandle(dis->hDC)->FillSolidRect(&dis->rcItem, RGB(10, 20, 30));
  }
};

class Label : public CStatic {
 public:
  // A member, because the handle returned from CtlColor is used for filling after the handler has
  // returned.
  CBrush brush_{RGB(1, 2, 3)};

 protected:
  afx_msg HBRUSH CtlColor(CDC* dc, UINT) {
    dc->SetBkMode(TRANSPARENT);
    return brush_;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Label, CStatic)
  ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class Host : public CDialog {
 public:
  Host() : CDialog(IDD_HOST) {}
  SkinList list_;
  DrawnButton button_;
  Label label_;
  int parent_clicks = 0;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // The controls already exist, created from the template. Attaching the objects routes their
    // messages through the classes above, and must come before the list is filled through list_.
    list_.SubclassDlgItem(IDC_LIST, this);
    button_.SubclassDlgItem(IDC_OD, this);
    label_.SubclassDlgItem(IDC_LABEL, this);
    list_.InsertColumn(0, "Name", LVCFMT_LEFT, 120);
    list_.InsertColumn(1, "Note", LVCFMT_CENTER, 100);
    for (int i = 0; i < 3; ++i) list_.InsertItem(i, ("row" + std::to_string(i)).c_str());
    list_.SetItemText(1, 1, "second");
    return TRUE;
  }
  // Counts the clicks on the list that get as far as the dialog.
  afx_msg void OnListClick(NMHDR*, LRESULT*) { ++parent_clicks; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Host, CDialog)
  ON_NOTIFY(NM_CLICK, IDC_LIST, OnListClick)
END_MESSAGE_MAP()

class AfxControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first, because the dialog created below needs the display.
    platform::ui::testing::TestWindows::get();  // off-screen display
    platform::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_VISIBLE;
    t.cx = 400, t.cy = 300;
    // Adds one visible child to the template. All three share the text "label" and differ in
    // class, id, style and place.
    auto item = [&](const char* cls, int id, DWORD style, int x, int y, int cx, int cy) {
      platform::ui::DialogItemTemplate i;
      i.class_name = cls;
      i.id = id;
      i.text = "label";
      i.style = WS_CHILD | WS_VISIBLE | style;
      i.x = x, i.y = y, i.cx = cx, i.cy = cy;
      t.items.push_back(i);
    };
    item(WC_LISTVIEWA, IDC_LIST, LVS_REPORT | LVS_SHOWSELALWAYS, 10, 10, 250, 120);
    item(WC_BUTTONA, IDC_OD, BS_PUSHBUTTON, 10, 140, 80, 30);
    item(WC_STATICA, IDC_LABEL, SS_LEFT, 100, 140, 80, 30);
    platform::ui::register_dialog_template(IDD_HOST, t);
    // The template has to be registered under its id before the dialog is created from it.
    ASSERT_TRUE(host_.Create(IDD_HOST));
  }
  Host host_;
};

TEST_F(AfxControlsTest, CustomDrawIsReflectedToTheList) {
  host_.list_.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  // The dialog was painted once when it was shown; count this redraw alone.
  host_.list_.prepaints = 0;
  host_.list_.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // Three rows, each with one prepaint stage.
  EXPECT_EQ(host_.list_.prepaints, 3);
  // Shows that the postpaint stage restored the selection removed for drawing.
  EXPECT_EQ(host_.list_.GetItemState(1, LVIS_SELECTED), LVIS_SELECTED);
  CRect r;
  host_.list_.GetItemRect(1, &r, LVIR_BOUNDS);
  CClientDC dc(&host_.list_);
  // With columns of 120 and 100 pixels, x = 200 lies in the second one, to the right of the
  // centred text, so the pixel shows the row's background colour.
  EXPECT_EQ(dc.GetPixel(200, r.top + 1), RGB(0x41, 0x69, 0xE1));
}

// SkinList reflects NM_CUSTOMDRAW only, so its NM_CLICK goes on to the dialog's message map.
TEST_F(AfxControlsTest, NotificationsWithoutReflectedHandlerReachTheParent) {
  CRect r;
  host_.list_.GetItemRect(0, &r, LVIR_BOUNDS);
  // The row's rectangle supplies the y position, so the test doesn't depend on the height of the
  // header.
  host_.list_.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, r.top + 2));
  host_.list_.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, r.top + 2));
  EXPECT_EQ(host_.parent_clicks, 1);
  EXPECT_EQ(host_.list_.GetNextItem(-1, LVNI_SELECTED), 0);
  EXPECT_EQ(host_.list_.GetItemText(1, 1), CString("second"));
}

TEST_F(AfxControlsTest, OwnerDrawnButtonDrawsItself) {
  // The template made a plain push button; the style is switched on the live control, and the
  // redraw then goes to DrawItem.
  host_.button_.ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
  host_.button_.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_GE(host_.button_.draws, 1);
  CClientDC dc(&host_.button_);
  EXPECT_EQ(dc.GetPixel(5, 5), RGB(10, 20, 30));
  // SetState changes the look without a click, and UpdateWindow makes the pending repaint happen
  // before the check.
  host_.button_.SetState(TRUE);
  host_.button_.UpdateWindow();
  EXPECT_TRUE(host_.button_.last_state & ODS_SELECTED);
}

TEST_F(AfxControlsTest, LabelColoursItself) {
  host_.label_.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  CClientDC dc(&host_.label_);
  // A point near the bottom right corner of the 80 by 30 label, away from its text, so it shows
  // the brush.
  EXPECT_EQ(dc.GetPixel(78, 28), RGB(1, 2, 3));
}

TEST_F(AfxControlsTest, ScrollLimitOfTheList) {
  // Rows 0 to 2 come from the dialog, so this makes 40.
  for (int i = 3; i < 40; ++i) host_.list_.InsertItem(i, "more");
  const int per_page = host_.list_.GetCountPerPage();
  // The limit is the first row of the last full page: if 7 rows fit, it is 33.
  EXPECT_EQ(host_.list_.GetScrollLimit(SB_VERT), 40 - per_page);
  // Asks for far more than the list holds, to show that the position stops at the limit.
  host_.list_.Scroll(CSize(0, 1000));
  EXPECT_EQ(host_.list_.GetScrollPos(SB_VERT), 40 - per_page);
}

}  // namespace
