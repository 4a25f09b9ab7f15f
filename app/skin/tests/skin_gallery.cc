/*
 * Builds one dialog that shows the skin's controls side by side in fixed states, so that pictures
 * and pixel checks have known places to look at. The template must be registered before Create,
 * which leads to OnInitDialog, where the children are made, given their pictures and filled.
 * ShowStates comes after that, since it presses, checks, disables and scrolls controls that must
 * already exist. Hover is the exception: it is faked during creation by loading the hover picture
 * as the normal one. Two bitmaps are shared with controls but stay owned by the dialog, which
 * deletes them in its destructor.
 */
#include "app/skin/tests/skin_gallery.h"

#include "platform/ui/dialog.h"

namespace corvala::skin::testing {

BEGIN_MESSAGE_MAP(Gallery, CMainSkinDialog)
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void register_gallery_template() {
  platform::ui::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  t.x = 20, t.y = 20, t.cx = 960, t.cy = 600;
  t.title = "Corvala";
  platform::ui::register_dialog_template(kGalleryTemplate, t);
}

Gallery::Gallery() : CMainSkinDialog(kGalleryTemplate) {}

Gallery::~Gallery() {
  // The handles are still null if OnInitDialog never ran, hence the checks.
  if (badge_bitmap) DeleteObject(badge_bitmap);
  if (piece_bitmap) DeleteObject(piece_bitmap);
}

BOOL Gallery::OnEraseBkgnd(CDC* dc) {
  CRect r;
  GetClientRect(&r);
  // This colour shows through where a button picture has its transparent key colour, and the
  // gallery tests compare button corners with it. Returning TRUE tells Windows that the background
  // is done.
  dc->FillSolidRect(&r, RGB(0x1C, 0x22, 0x29));
  return TRUE;
}

BOOL Gallery::OnInitDialog() {
  CMainSkinDialog::OnInitDialog();
  const DWORD child = WS_CHILD | WS_VISIBLE;
  for (int i = 0; i < 4; ++i) {
    connect[i].Create("", child | BS_OWNERDRAW, CRect(10 + 150 * i, 10, 149 + 150 * i, 50), this, 100 + i);
    // The order is normal, pressed, focused, disabled; 294 serves as both the focused and the
    // hover face.
    connect[i].LoadBitmaps(293, 295, 294, 296);
    connect[i].SetHoverBitmap(294);
    // Two by two: i % 2 picks the column and i / 2 the row, so i = 3 gives x 290 to 560 and y 110
    // to 152.
    emergency[i].Create("", child | BS_OWNERDRAW, CRect(10 + 280 * (i % 2), 60 + 50 * (i / 2), 280 + 280 * (i % 2), 102 + 50 * (i / 2)), this, 110 + i);
    emergency[i].LoadBitmaps(407, 409, 408, 410);
    emergency[i].SetHoverBitmap(408);
    talk[i].Create("", child | BS_OWNERDRAW, CRect(10 + 320 * (i % 2), 170 + 50 * (i / 2), 320 + 320 * (i % 2), 215 + 50 * (i / 2)), this, 120 + i);
  }
  // The hover column wears its hover face (no pointer rests on it here).
  connect[1].LoadBitmaps(294, 295, 294, 296);
  emergency[1].LoadBitmaps(408, 409, 408, 410);
  talk[0].LoadBitmaps(313, 312, 313, 311);
  talk[1].LoadBitmaps(312, 312, 312, 311);
  talk[2].LoadBitmaps(310, 310, 310, 311);
  talk[3].LoadBitmaps(311, 311, 311, 311);
  for (int i = 0; i < 3; ++i) {
    check[i].Create("", child | BS_AUTOCHECKBOX, CRect(620 + 30 * i, 10, 640 + 30 * i, 30), this, 130 + i);
    check[i].SetSkin(386, 385, 0, 386);
    // Each row holds one tab's pictures in SetSkin's order, with the unchecked face first and the
    // checked face second. The middle tab therefore shows 487 once it is checked.
    static const UINT kTab[3][4] = {{493, 495, 494, 496}, {485, 487, 486, 488}, {489, 491, 490, 492}};
    tabs[i].Create("", child | BS_AUTOCHECKBOX, CRect(620 + 116 * i - (i ? 0 : 0), 270, 736 + 116 * i, 300), this, 140 + i);
    tabs[i].SetSkin(kTab[i][0], kTab[i][1], kTab[i][2], kTab[i][3]);
  }
  for (int i = 0; i < 2; ++i) {
    // WS_GROUP on the first button starts the group, which makes the two radio buttons exclude
    // each other.
    radios[i].Create("", child | BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP : 0), CRect(720 + 40 * i, 10, 742 + 40 * i, 32), this, 150 + i);
    radios[i].SetSkin(468, 467, 465, 466);
  }
  badge.Create("12", child, CRect(820, 12, 844, 29), this, 160);
  badge_bitmap = LoadBitmapA(nullptr, MAKEINTRESOURCEA(269));
  badge.SetBitmap(badge_bitmap);
  badge.SetColors(CSkinButton::kNormal, RGB(209, 226, 251), RGB(0, 0, 0));
  counter.Create("60", child | SS_RIGHT, CRect(620, 60, 700, 100), this, 170);
  counter.SetBkColor(RGB(0xF1, 0xF3, 0xF4), RGB(0xF1, 0xF3, 0xF4));
  counter.m_crText = RGB(0x85, 0x85, 0x85);
  // A negative height asks for characters 30 pixels high, not a 30 pixel line cell. The font
  // fields are set first and ReconstructFont then builds the font from them.
  counter.m_lf.lfHeight = -30;
  counter.SetFontName();
  counter.ReconstructFont();
  caption_label.Create("Channel 7 - Dispatch", child, CRect(710, 60, 930, 80), this, 171);
  caption_label.SetBkColor(RGB(0xFB, 0xFB, 0xFB), RGB(0xFB, 0xFB, 0xFB));
  edit.Create(child | WS_BORDER | ES_AUTOHSCROLL, CRect(710, 90, 930, 120), this, 172);
  edit.SetWindowText("10.0.0.5");
  for (int i = 0; i < 3; ++i) {
    // Without SS_NOTIFY a static control lets mouse clicks through to the dialog.
    slider[i].Create("", child | SS_NOTIFY, CRect(620, 130 + 35 * i, 700, 155 + 35 * i), this, 180 + i);
    slider[i].SetBitmapChannel(322, 325);
    slider[i].SetBitmapThumb(323, 324);
  }
  list.Create(child | LVS_REPORT | LVS_SHOWSELALWAYS, CRect(10, 320, 400, 480), this, 190);
  list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  list.InsertColumn(0, "No", LVCFMT_CENTER, 70);
  list.InsertColumn(1, "Channel", LVCFMT_CENTER, 160);
  list.InsertColumn(2, "Description", LVCFMT_CENTER, 260);
  static const char* kNames[] = {"Dispatch", "Patrol North", "Patrol South", "Fire 1", "Fire 2", "Medical", "Harbour", "Airport", "Rail", "Events"};
  for (int i = 0; i < 10; ++i) {
    CString no;
    no.Format("%d", 101 + i);
    list.InsertItem(i, no);
    list.SetItemText(i, 1, kNames[i]);
    list.SetItemText(i, 2, "talk group");
  }
  list.InitScrollBars();
  piece_bitmap = LoadBitmapA(nullptr, MAKEINTRESOURCEA(241));
  bar.Create(child | SBS_VERT, CRect(440, 320, 459, 500), this, 191);
  bar.SetBitmap(piece_bitmap);
  log.Create(child | WS_VSCROLL | ES_MULTILINE, CRect(480, 320, 760, 500), this, 192);
  CString lines;
  // The minute digit repeats after ten lines, from 12:00 to 12:09. A multiline edit needs \r\n to
  // break lines.
  for (int i = 0; i < 30; ++i) lines += "[12:0" + CString(std::to_string(i % 10).c_str()) + "] Kim: on my way\r\n";
  log.SetWindowText(lines);
  SkinWndScroll(&log, new CSkinScrollWnd, piece_bitmap);
  return TRUE;
}

void Gallery::ShowStates() {
  // The arrays decay to pointers to their first button, so one loop reaches the pressed and
  // disabled columns of both rows.
  for (CxBitmapButtonHover* row : {connect, emergency}) {
    row[2].SetState(TRUE);
    row[3].EnableWindow(FALSE);
  }
  talk[3].EnableWindow(FALSE);
  check[1].SetCheck(1);
  check[2].EnableWindow(FALSE);
  tabs[1].SetCheck(1);
  radios[1].SetCheck(1);
  slider[1].SetPos(60);
  slider[2].SetPos(60);
  slider[2].Enable(FALSE);
  list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  // Range 0 to 100 with a page of 20 lets the position go up to 100 - 20 + 1 = 81, so 40 puts the
  // thumb about halfway.
  SCROLLINFO si{sizeof(si), SIF_ALL, 0, 100, 20, 40, 0};
  bar.SetScrollInfo(&si, TRUE);
  RedrawWindow(nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

}  // namespace corvala::skin::testing
