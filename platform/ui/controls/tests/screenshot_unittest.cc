// A dialog with one of each control, rendered off-screen and written to
// "controls_dialog.png" in the test's folder for people to look at, with
// assertions on the pixels that matter: the caret of the focused edit, the
// selection of an edit and of the list, the header's column separator.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ui/controls/commctrl.h"
#include "platform/ui/controls/image_list.h"
#include "platform/ui/dialog.h"
#include "platform/ui/tests/test_window.h"

namespace platform::ui {
namespace {

// Builds a dialog from an in-memory template, fills its controls through the same window messages
// a program would send, and reads the rendered pixels back. The fixture's SetUp runs the steps in
// order for each test: template, creation, showing, filling, then one immediate repaint, so the
// tests can read pixels without a message loop. The ids below tie these steps together: the
// template assigns them, and both the filling code and the tests find controls by them. The last
// test needs no dialog and compares text widths to see which font a face name resolves to.
enum : int { kPush = 10, kCheck, kRadio1, kRadio2, kLabel, kEdit, kSelEdit, kList, kBox, kBar, kSlider, kTab, kRich, kGroup, kClock };

// The lambda adds WS_CHILD and WS_VISIBLE to each item, so the calls list only what differs.
// Coordinates and sizes here matter to the tests: moving or narrowing a control can shift the
// pixels they sample.
DialogTemplate every_control() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.title = "Controls";
  t.cx = 560, t.cy = 400;
  auto add = [&](const char* cls, const char* text, int id, DWORD style, int x, int y, int cx, int cy) {
    DialogItemTemplate i;
    i.class_name = cls;
    i.text = text;
    i.id = id;
    i.style = WS_CHILD | WS_VISIBLE | style;
    i.x = x, i.y = y, i.cx = cx, i.cy = cy;
    t.items.push_back(i);
  };
  add(WC_EDITA, "caret here", kEdit, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 180, 24);
  // ES_NOHIDESEL keeps the selection drawn while the focus is in kEdit. Without it
  // EditSelectionIsHighlighted would find no highlight, as only one of the two edits can have the
  // focus.
  add(WC_EDITA, "selected words", kSelEdit, WS_TABSTOP | ES_NOHIDESEL, 10, 40, 180, 24);
  add(WC_BUTTONA, "Connect", kPush, WS_TABSTOP | BS_DEFPUSHBUTTON, 200, 10, 90, 26);
  add(WC_BUTTONA, "Remember ID", kCheck, WS_TABSTOP | BS_AUTOCHECKBOX, 200, 42, 130, 20);
  // WS_GROUP starts the radio group here; "Night" leaves it out and so belongs to the same group,
  // which makes the two exclude each other.
  add(WC_BUTTONA, "Day", kRadio1, WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 340, 10, 80, 20);
  add(WC_BUTTONA, "Night", kRadio2, BS_AUTORADIOBUTTON, 340, 32, 80, 20);
  add(WC_STATICA, "\xec\xb1\x84\xeb\x84\x90 Channel 7", kLabel, SS_LEFT, 430, 10, 120, 40);
  // LVS_SHOWSELALWAYS does for the list what ES_NOHIDESEL does for the edit: the selected row
  // stays marked although the focus is elsewhere.
  add(WC_LISTVIEWA, "", kList, WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, 10, 72, 300, 130);
  add(WC_LISTBOXA, "", kBox, WS_TABSTOP | LBS_NOTIFY, 320, 72, 120, 130);
  add(WC_SCROLLBARA, "", kBar, SBS_VERT, 450, 72, 17, 130);
  add(TRACKBAR_CLASSA, "", kSlider, WS_TABSTOP, 10, 210, 200, 30);
  add(WC_TABCONTROLA, "", kTab, 0, 220, 210, 330, 60);
  add(RICHEDIT_CLASSA, "", kRich, ES_MULTILINE | ES_READONLY, 10, 280, 300, 80);
  add(WC_BUTTONA, "Group", kGroup, BS_GROUPBOX, 320, 280, 200, 80);
  add(WC_STATICA, "00:30", kClock, SS_LEFT, 430, 50, 110, 22);
  return t;
}

void fill(HWND d) {
  HWND list = GetDlgItem(d, kList);
  const char* heads[] = {"No", "Name", "Description"};
  for (int c = 0; c < 3; ++c) {
    // Widths 50, 120 and 120 put the third column at x 170 to 290. No row gets text there, so the
    // tests can sample x = 280 without hitting a letter.
    LVCOLUMNA col{LVCF_TEXT | LVCF_WIDTH, 0, c == 0 ? 50 : 120, const_cast<char*>(heads[c]), 0, c};
    SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
  }
  SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  for (int r = 0; r < 4; ++r) {
    std::string no = std::to_string(r + 1), name = "Channel " + std::to_string(r + 1);
    LVITEMA it{};
    it.mask = LVIF_TEXT;
    it.iItem = r;
    it.pszText = no.data();
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
    // The same structure is reused for the second column: iItem still names the row, which must
    // already exist before a subitem's text can be set.
    it.iSubItem = 1;
    it.pszText = name.data();
    SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&it));
  }
  LVITEMA sel{};
  // stateMask names the bits to change and state gives their values. The message's wParam, 1, is
  // the zero-based row, so "Channel 2" is the selected one.
  sel.state = sel.stateMask = LVIS_SELECTED;
  SendMessageA(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&sel));
  for (const char* s : {"Record folder", "Sounds", "About"})
    SendMessageA(GetDlgItem(d, kBox), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SendMessageA(GetDlgItem(d, kBox), LB_SETCURSEL, 0, 0);
  // Range 0 to 100 with a page of 25 allows positions up to 100 - 25 + 1 = 76, so 30 is kept as
  // given.
  SCROLLINFO si{sizeof(si), SIF_ALL, 0, 100, 25, 30, 0};
  SetScrollInfo(GetDlgItem(d, kBar), SB_CTL, &si, TRUE);
  // The slider starts with a range of 0 to 100, so 60 is valid without setting a range first.
  SendMessageA(GetDlgItem(d, kSlider), TBM_SETPOS, TRUE, 60);
  for (const char* name : {"Chat", "Players", "Records"}) {
    TCITEMA it{TCIF_TEXT, 0, 0, const_cast<char*>(name), 0, 0, 0};
    SendMessageA(GetDlgItem(d, kTab), TCM_INSERTITEMA, 9, reinterpret_cast<LPARAM>(&it));
  }
  SendMessageA(GetDlgItem(d, kCheck), BM_SETCHECK, BST_CHECKED, 0);
  SendMessageA(GetDlgItem(d, kRadio2), BM_SETCHECK, BST_CHECKED, 0);
  HWND rich = GetDlgItem(d, kRich);
  SendMessageA(rich, EM_SETBKGNDCOLOR, 0, RGB(235, 235, 235));
  struct Run {
    const char* text;
    COLORREF color;
    bool link;
  } const runs[] = {{"[12:01] Kim: ", RGB(65, 105, 225), false}, {"hello\n", RGB(0, 0, 0), false},
                    {"Lee(8)", RGB(255, 0, 84), true}};
  for (const Run& r : runs) {
    // The end is read again for each run because the one before has lengthened the text. An empty
    // selection there makes the format apply to what is inserted next, and makes EM_REPLACESEL
    // append instead of overwriting.
    const auto end = static_cast<LONG>(GetWindowTextLengthA(rich));
    CHARRANGE at{end, end};
    SendMessageA(rich, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&at));
    CHARFORMAT2A cf{};
    cf.cbSize = sizeof(cf);
    // CFM_LINK is in the mask for plain runs too, so that their zero dwEffects switches the link
    // effect off explicitly.
    cf.dwMask = CFM_COLOR | CFM_LINK;
    cf.crTextColor = r.color;
    cf.dwEffects = r.link ? CFE_LINK : 0;
    SendMessageA(rich, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    SendMessageA(rich, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(r.text));
  }
  // The talk-time countdown's face: a seven-segment font stands in for it.
  static HFONT digital = CreateFontA(-18, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "DS-Digital");
  // WM_SETFONT does not pass ownership to the control. The font is a static, created once and
  // shared by the dialogs of all tests, so it must not be deleted along with one of them.
  SendMessageA(GetDlgItem(d, kClock), WM_SETFONT, reinterpret_cast<WPARAM>(digital), TRUE);
  // Characters 0 to 7 are the word "selected"; the end index 8 is exclusive, and the highlight
  // test measures up to that same index.
  SendMessageA(GetDlgItem(d, kSelEdit), EM_SETSEL, 0, 8);
  HWND edit = GetDlgItem(d, kEdit);
  SetFocus(edit);
  SendMessageA(edit, EM_SETSEL, 5, 5);  // caret between "caret" and " here"
}

// TRUE for WM_INITDIALOG lets the dialog manager choose the first focus, which fill() later
// overrides; FALSE for the rest leaves those messages to default handling.
INT_PTR CALLBACK plain_proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

class Screenshot : public ::testing::Test {
 protected:
  // A failed creation stops here, before fill() could send messages to a null window, and the test
  // body is then not run.
  void SetUp() override {
    testing::TestWindows::get();  // off-screen presenter
    tmpl_ = every_control();
    dialog_ = CreateDialogIndirectParamA(nullptr, &tmpl_, nullptr, &plain_proc, 0);
    ASSERT_NE(dialog_, nullptr);
    ShowWindow(dialog_, SW_SHOW);
    fill(dialog_);
    // RDW_UPDATENOW paints before the call returns, and RDW_ALLCHILDREN includes the controls, so
    // the pixels are ready when the test body starts.
    RedrawWindow(dialog_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
  void TearDown() override { DestroyWindow(dialog_); }
  // Coordinates are relative to the control's client area, not the dialog's. The colour is copied
  // out before the DC is released.
  COLORREF pixel(int id, int x, int y) const {
    HWND c = GetDlgItem(dialog_, id);
    HDC dc = GetDC(c);
    const COLORREF p = GetPixel(dc, x, y);
    ReleaseDC(c, dc);
    return p;
  }
  DialogTemplate tmpl_;
  HWND dialog_ = nullptr;
};

TEST_F(Screenshot, WritesThePicture) {
  const std::string path = (std::filesystem::current_path() / "controls_dialog.png").string();
  ASSERT_TRUE(write_window_png(dialog_, path));
  // The size check only rules out an empty or stub file; the picture's content is left to people
  // and to the pixel tests.
  EXPECT_GT(std::filesystem::file_size(path), 1000u);
}

TEST_F(Screenshot, CaretStandsAtTheInsertionPoint) {
  HWND edit = GetDlgItem(dialog_, kEdit);
  // Only the focused edit shows a caret, so a lost focus is reported here instead of as a series
  // of wrong pixels.
  ASSERT_EQ(GetFocus(), edit);
  const LRESULT at = SendMessageA(edit, EM_POSFROMCHAR, 5, 0);
  const int x = GET_X_LPARAM(at), y = GET_Y_LPARAM(at);
  RECT fr{};
  SendMessageA(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&fr));
  // A one-pixel column of the text colour, over the whole line.
  for (int dy = 1; dy < 10; ++dy) EXPECT_EQ(pixel(kEdit, x, y + dy), RGB(0, 0, 0)) << dy;
  // Beside it, in the gap between the words, the background.
  EXPECT_EQ(pixel(kEdit, x + 2, y + 2), RGB(255, 255, 255));
  (void)fr;
}

TEST_F(Screenshot, EditSelectionIsHighlighted) {
  const LRESULT a = SendMessageA(GetDlgItem(dialog_, kSelEdit), EM_POSFROMCHAR, 0, 0);
  const LRESULT b = SendMessageA(GetDlgItem(dialog_, kSelEdit), EM_POSFROMCHAR, 8, 0);
  int highlight = 0, total = 0;
  for (int x = GET_X_LPARAM(a); x < GET_X_LPARAM(b); ++x)
    for (int y = GET_Y_LPARAM(a); y < GET_Y_LPARAM(a) + 12; ++y, ++total)
      if (pixel(kSelEdit, x, y) == GetSysColor(COLOR_HIGHLIGHT)) ++highlight;
  ASSERT_GT(total, 0);
  // Letters cover part of the area, so more than half is enough: of 600 sampled pixels, 301 pass,
  // since 602 > 600. Doubling avoids rounding in a division.
  EXPECT_GT(highlight * 2, total);  // the highlight shows between the letters
  // Past the selection: the plain background.
  EXPECT_EQ(pixel(kSelEdit, GET_X_LPARAM(b) + 40, GET_Y_LPARAM(a) + 1), RGB(255, 255, 255));
}

TEST_F(Screenshot, HeaderSeparatorAndSelectedRow) {
  HWND list = GetDlgItem(dialog_, kList);
  HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
  RECT col{};
  SendMessageA(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&col));
  HDC dc = GetDC(header);
  const int mid = (col.top + col.bottom) / 2;
  // The rectangle's right edge is exclusive, so right - 1 is the column's last pixel. Two pixels
  // further in, the plain face colour must be back, which keeps the separator thin.
  EXPECT_EQ(GetPixel(dc, col.right - 1, mid), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(GetPixel(dc, col.right - 3, mid), GetSysColor(COLOR_BTNFACE));
  ReleaseDC(header, dc);
  // LVIR_BOUNDS travels in the left member as input, and the message then overwrites the rectangle
  // with the row's bounds.
  RECT row{LVIR_BOUNDS, 0, 0, 0};
  SendMessageA(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
  EXPECT_EQ(pixel(kList, 280, row.top + 1), GetSysColor(COLOR_HIGHLIGHT));
  RECT other{LVIR_BOUNDS, 0, 0, 0};
  SendMessageA(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&other));
  EXPECT_EQ(pixel(kList, 280, other.top + 2), RGB(255, 255, 255));
}

}  // namespace
}  // namespace platform::ui

namespace platform::ui {
namespace {

// Measures on the screen DC. The old font is selected back before DeleteObject, because a font
// must not be deleted while it is selected into a DC.
int text_width(const char* face, const char* text) {
  HFONT font = CreateFontA(-24, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32A(dc, text, -1, &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return size.cx;
}

// Faces the windows name that Debian lacks stand in for free ones: the
// digital display's face is a seven-segment font, not the fallback face.
TEST(FontFaces, DigitalFaceIsASevenSegmentFont) {
  // An unknown face gives the fallback's width, so a different width shows that a substitution
  // took place; the equal widths below tie each name to its free face.
  EXPECT_NE(text_width("DS-Digital", "12:34"), text_width("No Such Face", "12:34"));
  EXPECT_EQ(text_width("DS-Digital", "12:34"), text_width("DSEG7 Classic", "12:34"));
  EXPECT_EQ(text_width("MS PGothic", "\xec\xb1\x84\xeb\x84\x90"), text_width("NanumGothic", "\xec\xb1\x84\xeb\x84\x90"));
}

}  // namespace
}  // namespace platform::ui
