// The bitmap buttons: check and radio behaviour of CxSkinButton as a table
// of press / release / key sequences, the radio group's posted unchecks,
// focus over hover, the key colour of CSkinButton and its shared picture.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/skin/bitmap_buttons.h"
#include "app/skin/skin_button.h"
#include "app/skin/xskin_button.h"
#include "app/skin/tests/skin_test.h"
#include "platform/ui/input_internal.h"

namespace corvala::skin::testing {
namespace {

constexpr UINT kHostTemplate = 9200;

class Host : public CDialog {
 public:
  Host() : CDialog(kHostTemplate) {}
  BOOL OnCommand(WPARAM wp, LPARAM lp) override {
    if (HIWORD(wp) == BN_CLICKED) clicks.push_back(LOWORD(wp));
    return CDialog::OnCommand(wp, lp);
  }
  std::vector<int> clicks;
};

class Buttons : public SkinTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_host(host_, kHostTemplate, {40, 40, 440, 240}));
  }
  void TearDown() override {
    host_.DestroyWindow();
    pump();
  }
  void press(HWND b, POINT at) { SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y)); }
  void release(HWND b, POINT at) { SendMessageA(b, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y)); }
  void paint(HWND b) { RedrawWindow(b, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW); }
  Host host_;
};

TEST_F(Buttons, CheckBoxAndRadioStateTransitions) {
  enum Event { kClickInside, kPressInReleaseOutside, kSpace, kDoubleClick, kSetCheck };
  struct Case {
    const char* name;
    DWORD style;
    int kind;
    bool checked_before;
    Event event;
    bool checked_after;
    bool clicked;
  } const cases[] = {
      {"check box click", BS_AUTOCHECKBOX, CxSkinButton::kCheckBox, false, kClickInside, true, true},
      {"check box click again", BS_AUTOCHECKBOX, CxSkinButton::kCheckBox, true, kClickInside, false, true},
      {"check box release outside", BS_AUTOCHECKBOX, CxSkinButton::kCheckBox, false, kPressInReleaseOutside, false, false},
      {"check box space", BS_AUTOCHECKBOX, CxSkinButton::kCheckBox, false, kSpace, true, false},
      {"check box double click", BS_AUTOCHECKBOX, CxSkinButton::kCheckBox, false, kDoubleClick, false, true},
      {"radio click", BS_AUTORADIOBUTTON, CxSkinButton::kRadio, false, kClickInside, true, true},
      {"radio click stays checked", BS_AUTORADIOBUTTON, CxSkinButton::kRadio, true, kClickInside, true, true},
      {"push button never checks", BS_PUSHBUTTON, CxSkinButton::kPush, false, kSetCheck, false, false},
      {"push button click", BS_PUSHBUTTON, CxSkinButton::kPush, false, kClickInside, false, true},
  };
  int id = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CxSkinButton b;
    ASSERT_TRUE(b.Create("", WS_CHILD | WS_VISIBLE | WS_TABSTOP | c.style, CRect(10, 10, 40, 30), &host_, ++id));
    b.SetSkin(386, 385, 0, 0);
    EXPECT_EQ(b.Kind(), c.kind);
    EXPECT_EQ(b.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
    b.SendMessage(BM_SETCHECK, c.checked_before);
    host_.clicks.clear();
    switch (c.event) {
      case kClickInside: press(b, {5, 5}), release(b, {5, 5}); break;
      case kPressInReleaseOutside:
        press(b, {5, 5});
        b.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 100));
        release(b, {200, 100});
        break;
      case kSpace: b.SetFocus(), b.SendMessage(WM_KEYDOWN, VK_SPACE, 0); break;
      case kDoubleClick:  // press, release, second press (the double click), release: two toggles
        press(b, {5, 5}), release(b, {5, 5});
        b.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5)), release(b, {5, 5});
        break;
      case kSetCheck: b.SendMessage(BM_SETCHECK, 1); break;
    }
    pump();
    EXPECT_EQ(b.SendMessage(BM_GETCHECK) != 0, c.checked_after);
    EXPECT_EQ(!host_.clicks.empty(), c.clicked);
    b.DestroyWindow();
  }
}

TEST_F(Buttons, DraggingOutOfAPressedButtonRaisesItAndBackPushesIt) {
  CxSkinButton b;
  ASSERT_TRUE(b.Create("", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(10, 10, 40, 30), &host_, 401));
  press(b, {5, 5});
  EXPECT_TRUE(b.GetState() & BST_PUSHED);
  b.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, 100));
  EXPECT_FALSE(b.GetState() & BST_PUSHED);
  b.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(6, 6));
  EXPECT_TRUE(b.GetState() & BST_PUSHED);
  release(b, {6, 6});
  EXPECT_EQ(b.SendMessage(BM_GETCHECK), 1);
}

TEST_F(Buttons, CheckingOneRadioUnchecksTheOthersAfterTheMessage) {
  CxSkinButton r[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(r[i].Create("", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP : 0),
                            CRect(10 + 30 * i, 10, 30 + 30 * i, 30), &host_, 410 + i));
  }
  CxSkinButton other;  // the next group
  ASSERT_TRUE(other.Create("", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | WS_GROUP, CRect(200, 10, 220, 30), &host_, 420));
  other.SendMessage(BM_SETCHECK, 1);
  r[0].SendMessage(BM_SETCHECK, 1);
  pump();
  r[2].SendMessage(BM_SETCHECK, 1);
  EXPECT_EQ(r[0].SendMessage(BM_GETCHECK), 1);  // posted, not yet handled
  pump();
  EXPECT_EQ(r[0].SendMessage(BM_GETCHECK), 0);
  EXPECT_EQ(r[1].SendMessage(BM_GETCHECK), 0);
  EXPECT_EQ(r[2].SendMessage(BM_GETCHECK), 1);
  EXPECT_EQ(other.SendMessage(BM_GETCHECK), 1);
}

TEST_F(Buttons, CheckedSkinButtonShowsItsCheckedPicture) {
  CxSkinButton b;
  ASSERT_TRUE(b.Create("", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(10, 10, 30, 30), &host_, 430));
  b.SetSkin(386, 385, 0, 386);
  CBitmap checked;
  checked.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(385)));
  CBitmap unchecked;
  unchecked.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(386)));
  paint(b);
  EXPECT_EQ(client_pixel(b, 9, 10), bitmap_pixel(unchecked, 9, 10));
  b.SendMessage(BM_SETCHECK, 1);
  paint(b);
  EXPECT_EQ(client_pixel(b, 9, 10), bitmap_pixel(checked, 9, 10));  // the check mark
  EXPECT_NE(bitmap_pixel(checked, 9, 10), bitmap_pixel(unchecked, 9, 10));
}

TEST_F(Buttons, FocusPictureWinsOverHover) {
  CxBitmapButtonHover b;
  ASSERT_TRUE(b.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 110, 50), &host_, 440));
  b.LoadBitmaps(568, 570, 569, 571);
  b.SetHoverBitmap(566);  // a picture unlike the focus one
  CBitmap hover, focus, normal;
  hover.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(566)));
  focus.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(569)));
  normal.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(568)));
  const POINT mid{50, 20};
  host_.SetFocus();
  paint(b);
  EXPECT_EQ(client_pixel(b, mid.x, mid.y), bitmap_pixel(normal, mid.x, mid.y));
  b.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(mid.x, mid.y));
  EXPECT_TRUE(b.IsHovering());
  paint(b);
  EXPECT_EQ(client_pixel(b, mid.x, mid.y), bitmap_pixel(hover, mid.x, mid.y));
  b.SetFocus();
  paint(b);
  EXPECT_EQ(client_pixel(b, mid.x, mid.y), bitmap_pixel(focus, mid.x, mid.y));
  b.SendMessage(WM_MOUSELEAVE);
  EXPECT_FALSE(b.IsHovering());
}

// The close box's plate shows only with the focus, hovered or pressed; its
// normal face is see-through there. When the face goes back to normal, what
// the dialog shows under the button must come back, not the plate.
TEST_F(Buttons, SeeThroughFaceDoesNotKeepTheFaceBefore) {
  CxBitmapButtonHover close;
  ASSERT_TRUE(close.Create("", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, CRect(10, 10, 35, 36), &host_, 460));
  close.LoadBitmaps(326, 299, 298, 300);
  close.SetHoverBitmap(298);
  CButton other;
  ASSERT_TRUE(other.Create("x", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(60, 10, 120, 36), &host_, 461));
  CBitmap normal, focus;
  normal.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(326)));
  focus.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(298)));
  // A point of the plate where the normal face lets the dialog show.
  POINT plate{-1, -1};
  for (int y = 0; y < 26 && plate.x < 0; ++y)
    for (int x = 0; x < 25 && plate.x < 0; ++x)
      if (bitmap_pixel(normal, x, y) == RGB(255, 0, 255) && bitmap_pixel(focus, x, y) != RGB(255, 0, 255)) plate = {x, y};
  ASSERT_GE(plate.x, 0);
  pump();
  const COLORREF under = client_pixel(host_, 10 + plate.x, 10 + plate.y);
  struct Step {
    const char* what;
    std::function<void()> act;
    bool plate_shown;
  } const steps[] = {
      {"focus", [&] { close.SetFocus(); }, true},
      {"focus moved on", [&] { other.SetFocus(); }, false},
      {"hovered", [&] { close.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5)); }, true},
      {"left", [&] { close.SendMessage(WM_MOUSELEAVE); }, false},
      {"pressed", [&] { close.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)); }, true},
      {"released outside", [&] {
         close.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 200));
         close.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(200, 200));
         close.SendMessage(WM_MOUSELEAVE);
         other.SetFocus();  // the press gave the close box the focus
       }, false},
  };
  // Paints as the message loop would, parents first, without handing out
  // the leave message the pointer (elsewhere) would post.
  auto paint_now = [&] {
    for (int i = 0; i < 3; ++i) {
      UpdateWindow(host_);
      UpdateWindow(close);
    }
  };
  for (const Step& step : steps) {
    step.act();
    paint_now();
    const COLORREF seen = client_pixel(close, plate.x, plate.y);
    if (step.plate_shown) {
      EXPECT_NE(seen, under) << step.what;
    } else {
      EXPECT_EQ(seen, under) << step.what;
    }
  }
}

// A close box that ends its dialog with a click (as the PTT window's exit
// button hides its modeless window): the pointer was over it and the click
// gave it the keyboard focus, yet when the dialog is shown again the box
// shows its normal face, not the plate of its hover and focus faces. The
// pointer input goes through the layer as the display hands it over.
TEST_F(Buttons, ACloseBoxThatEndedItsDialogShowsItsNormalFaceWhenShownAgain) {
  struct Ending : public CDialog {
    Ending() : CDialog(kHostTemplate) {}
    BOOL OnCommand(WPARAM wp, LPARAM lp) override {
      if (LOWORD(wp) == 462 && HIWORD(wp) == BN_CLICKED) EndDialog(IDOK);
      return CDialog::OnCommand(wp, lp);
    }
  } dialog;
  ASSERT_TRUE(open_host(dialog, kHostTemplate, {40, 300, 440, 500}));
  CxBitmapButtonHover close;
  ASSERT_TRUE(close.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 35, 36), &dialog, 462));
  close.LoadBitmaps(326, 299, 298, 300);
  close.SetHoverBitmap(298);
  CBitmap normal, focus;
  normal.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(326)));
  focus.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(298)));
  POINT plate{-1, -1};
  for (int y = 0; y < 26 && plate.x < 0; ++y)
    for (int x = 0; x < 25 && plate.x < 0; ++x)
      if (bitmap_pixel(normal, x, y) == RGB(255, 0, 255) && bitmap_pixel(focus, x, y) != RGB(255, 0, 255)) plate = {x, y};
  ASSERT_GE(plate.x, 0);
  dialog.SetFocus();
  pump();
  const COLORREF under = client_pixel(dialog, 10 + plate.x, 10 + plate.y);
  // Over the box, pressed and released there: the click ends the dialog.
  const LPARAM at = MAKELPARAM(40 + 10 + 12, 300 + 10 + 12);  // screen
  using platform::ui::RawMouse;
  for (RawMouse kind : {RawMouse::kMove, RawMouse::kLeftDown, RawMouse::kLeftUp}) {
    PostMessageA(close, platform::ui::kRawMouseMessage,
                 platform::ui::pack_raw_mouse(kind, kind == RawMouse::kLeftDown ? MK_LBUTTON : 0, 0), at);
    pump();
    if (kind == RawMouse::kMove) {
      EXPECT_TRUE(close.IsHovering()) << "the move did not reach the box";
    }
  }
  ASSERT_FALSE(dialog.IsWindowVisible()) << "the click did not end the dialog";
  pump();

  dialog.ShowWindow(SW_SHOW);
  pump();
  EXPECT_FALSE(close.IsHovering()) << "the box is hovered though the pointer left with its window";
  EXPECT_NE(::GetFocus(), close.m_hWnd) << "the box that ended its dialog has the focus again";
  EXPECT_EQ(client_pixel(close, plate.x, plate.y), under) << "the box shows its plate when shown again";
  screenshot(dialog, "close_box_shown_again");
  dialog.DestroyWindow();
  pump();
}

// A check box with a focus margin shows a frame while it has the focus,
// checked or not, and none once the focus has moved on.
TEST_F(Buttons, CheckBoxShowsTheFocusCheckedOrNot) {
  CxSkinButton box;
  ASSERT_TRUE(box.Create("", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, CRect(10, 10, 30, 30), &host_, 470));
  box.SetSkin(386, 385, 0, 386);
  box.m_FocusRectMargin = 1;
  CButton other;
  ASSERT_TRUE(other.Create("x", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(60, 10, 120, 36), &host_, 471));
  constexpr COLORREF kFrame = RGB(128, 128, 128);
  struct Case {
    bool checked, focused;
  } const cases[] = {{false, true}, {true, true}, {false, false}, {true, false}};
  for (const Case& c : cases) {
    box.SetCheck(c.checked ? BST_CHECKED : BST_UNCHECKED);
    if (c.focused) {
      box.SetFocus();
    } else {
      other.SetFocus();
    }
    pump();
    const bool framed = client_pixel(box, 1, 10) == kFrame && client_pixel(box, 10, 1) == kFrame;
    EXPECT_EQ(framed, c.focused) << "checked " << c.checked << " focused " << c.focused;
  }
}

TEST_F(Buttons, HoverButtonLeavesTheKeyColourOut) {
  CxBitmapButtonHover b;
  ASSERT_TRUE(b.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 35, 36), &host_, 450));
  b.LoadBitmaps(326, 299, 298, 300);
  CBitmap normal;
  normal.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(326)));
  ASSERT_EQ(bitmap_pixel(normal, 0, 0), RGB(255, 0, 255));
  HDC dc = GetDC(b);
  RECT r{0, 0, 25, 26};
  HBRUSH green = CreateSolidBrush(RGB(0, 128, 0));
  FillRect(dc, &r, green);
  DeleteObject(green);
  DrawTransparentBitmap(normal, dc, 0, 0, RGB(255, 0, 255));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 128, 0));  // the key colour is not drawn
  EXPECT_EQ(GetPixel(dc, 12, 12), bitmap_pixel(normal, 12, 12));
  ReleaseDC(b, dc);
}

TEST_F(Buttons, SkinButtonKeysItsPictureOverTheStateColourAndLeavesItAlone) {
  HDC screen = GetDC(nullptr);
  HBITMAP shared = CreateCompatibleBitmap(screen, 20, 10);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, shared);
  RECT left{0, 0, 10, 10}, right{10, 0, 20, 10};
  HBRUSH key = CreateSolidBrush(RGB(255, 0, 255)), green = CreateSolidBrush(RGB(0, 160, 0));
  FillRect(mem, &left, key);
  FillRect(mem, &right, green);
  DeleteObject(key);
  DeleteObject(green);
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);

  CSkinButton a, b;
  ASSERT_TRUE(a.Create("", WS_CHILD | WS_VISIBLE, CRect(10, 10, 50, 30), &host_, 460));
  ASSERT_TRUE(b.Create("", WS_CHILD | WS_VISIBLE, CRect(60, 10, 100, 30), &host_, 461));
  EXPECT_EQ(a.SetBitmap(shared), 0);
  EXPECT_EQ(b.SetBitmap(shared), 0);
  EXPECT_EQ(a.SetBitmap(shared), 0);  // the same picture again: nothing to do
  EXPECT_EQ(bitmap_pixel(shared, 2, 2), RGB(255, 0, 255));  // the caller's picture is untouched
  a.SetColors(CSkinButton::kNormal, RGB(209, 226, 251), RGB(0, 0, 0));
  a.SetColors(CSkinButton::kPressedOrChecked, RGB(20, 30, 40), RGB(255, 255, 255));
  paint(a);
  EXPECT_EQ(client_pixel(a, 5, 10), RGB(209, 226, 251));  // key colour shows the state colour
  EXPECT_EQ(client_pixel(a, 35, 10), RGB(0, 160, 0));
  a.m_bChecked = TRUE;  // checked draws like pressed
  paint(a);
  EXPECT_EQ(client_pixel(a, 5, 10), RGB(20, 30, 40));
  EXPECT_EQ(a.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
  a.SendMessage(BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EXPECT_EQ(a.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
  EXPECT_TRUE(a.SendMessage(WM_GETDLGCODE) & DLGC_DEFPUSHBUTTON);
  a.DestroyWindow();
  b.DestroyWindow();
  DeleteObject(shared);
}

}  // namespace
}  // namespace corvala::skin::testing
