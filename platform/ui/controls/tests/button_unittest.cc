// Buttons and statics: BN_CLICKED by mouse and keyboard, check boxes and
// radio groups, push buttons without a check state, owner drawing with its
// item state, STN_CLICKED.
#include "platform/ui/controls/tests/control_test.h"
#include "platform/ui/input_internal.h"

namespace platform::ui::testing {
namespace {

class ButtonTest : public ControlTest {};

TEST_F(ButtonTest, ClickInsideNotifiesOnce) {
  // The last argument is the control id, which comes back in the recorded note.
  HWND b = make(WC_BUTTONA, "Go", BS_PUSHBUTTON, 10, 10, 80, 24, 11);
  click(b, 5, 5);
  const auto clicks = notes(WM_COMMAND, BN_CLICKED);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].id, 11);
  EXPECT_EQ(clicks[0].from, b);
}

TEST_F(ButtonTest, ReleaseOutsideDoesNotClick) {
  HWND b = make(WC_BUTTONA, "Go", BS_PUSHBUTTON, 10, 10, 80, 24, 11);
  SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_TRUE(SendMessageA(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
  // The button is 80 wide, so x = 200 is outside. The button keeps the capture, so it sees the
  // move and drops its pushed look while the mouse button is still down.
  SendMessageA(b, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 5));
  EXPECT_FALSE(SendMessageA(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
  SendMessageA(b, WM_LBUTTONUP, 0, MAKELPARAM(200, 5));
  EXPECT_TRUE(notes(WM_COMMAND, BN_CLICKED).empty());
  // The capture has to be given up even when the press ends without a click.
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ButtonTest, SpaceKeyClicks) {
  HWND b = make(WC_BUTTONA, "Go", BS_PUSHBUTTON, 10, 10, 80, 24, 11);
  key(b, VK_SPACE);
  EXPECT_EQ(notes(WM_COMMAND, BN_CLICKED).size(), 1u);
}

// Each case clicks one box three times and compares the check state after each click. The
// three-state box goes from checked to indeterminate and back to unchecked.
TEST_F(ButtonTest, CheckBoxKinds) {
  struct Case {
    DWORD style;
    std::vector<WPARAM> after_clicks;
  } const cases[] = {
      {BS_AUTOCHECKBOX, {BST_CHECKED, BST_UNCHECKED, BST_CHECKED}},
      {BS_CHECKBOX, {BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED}},  // the owner checks it
      {BS_AUTO3STATE, {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}},
  };
  for (const Case& c : cases) {
    HWND b = make(WC_BUTTONA, "box", c.style, 10, 10, 80, 20, 12);
    for (WPARAM want : c.after_clicks) {
      click(b, 3, 3);
      // The style is printed on failure to tell which row of the table went wrong.
      EXPECT_EQ(static_cast<WPARAM>(SendMessageA(b, BM_GETCHECK, 0, 0)), want) << c.style;
    }
    // The next case creates its box at the same place with the same id.
    DestroyWindow(b);
  }
}

// BM_SETCHECK is sent directly, so this covers the message itself and not just clicking.
TEST_F(ButtonTest, PushButtonHasNoCheckState) {
  HWND b = make(WC_BUTTONA, "Go", BS_PUSHBUTTON, 10, 10, 80, 24, 11);
  SendMessageA(b, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
}

TEST_F(ButtonTest, AutoRadioButtonsUncheckTheirGroupOnly) {
  // WS_GROUP starts a new group, so a and b belong together and c stands alone.
  HWND a = make(WC_BUTTONA, "a", BS_AUTORADIOBUTTON | WS_GROUP, 10, 10, 60, 20, 21);
  HWND b = make(WC_BUTTONA, "b", BS_AUTORADIOBUTTON, 10, 30, 60, 20, 22);
  HWND c = make(WC_BUTTONA, "c", BS_AUTORADIOBUTTON | WS_GROUP, 10, 50, 60, 20, 23);
  click(a, 3, 3);
  click(c, 3, 3);
  // The click on c has left a checked, since they are in different groups.
  EXPECT_EQ(SendMessageA(a, BM_GETCHECK, 0, 0), 1);
  click(b, 3, 3);
  EXPECT_EQ(SendMessageA(a, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(SendMessageA(c, BM_GETCHECK, 0, 0), 1);  // another group
  EXPECT_EQ(SendMessageA(b, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON, DLGC_RADIOBUTTON);
}

TEST_F(ButtonTest, OwnerDrawAsksTheParentWithState) {
  HWND b = make(WC_BUTTONA, "od", BS_OWNERDRAW, 10, 10, 80, 24, 31);
  // Painting at once after each change gives each state its own WM_DRAWITEM; otherwise several
  // changes could end in a single repaint.
  UpdateWindow(b);
  SendMessageA(b, BM_SETSTATE, TRUE, 0);
  UpdateWindow(b);
  EnableWindow(b, FALSE);
  UpdateWindow(b);
  std::vector<UINT> states;
  // For WM_DRAWITEM the parent records itemState as the note's code.
  for (const auto& n : notes_)
    if (n.msg == WM_DRAWITEM) states.push_back(n.code);
  // At least three, as extra repaints are allowed. The disabled state is therefore read from the
  // last drawing and not from a fixed index.
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states[0] & ODS_SELECTED, 0u);
  EXPECT_EQ(states[1] & ODS_SELECTED, ODS_SELECTED);
  EXPECT_EQ(states.back() & ODS_DISABLED, ODS_DISABLED);
}

// The focus face: an owner-drawn button is drawn again with ODS_FOCUS when
// it gets the focus and without it when the focus moves on (by key or click).
TEST_F(ButtonTest, OwnerDrawIsDrawnAgainAsTheFocusComesAndGoes) {
  HWND b = make(WC_BUTTONA, "od", BS_OWNERDRAW | WS_TABSTOP, 10, 10, 80, 24, 32);
  HWND other = make(WC_EDITA, "", WS_TABSTOP, 10, 40, 80, 24, 33);
  UpdateWindow(b);
  // Searches backwards for the newest drawing of the button with id 32; -1 means it wasn't drawn.
  auto last_state = [&]() -> int {
    for (auto n = notes_.rbegin(); n != notes_.rend(); ++n)
      if (n->msg == WM_DRAWITEM && n->id == 32) return static_cast<int>(n->code);
    return -1;
  };
  struct Step {
    HWND focus;
    // Whether the button must show the focus after the step. The last step moves the focus to the
    // parent window, not to another control.
    bool focus_face;
  } const steps[] = {{b, true}, {other, false}, {b, true}, {host_, false}};
  for (const Step& s : steps) {
    // Emptied before each step, so a drawing from an earlier step can't pass for a new one.
    notes_.clear();
    SetFocus(s.focus);
    // The focus change only has to invalidate the button; this carries out the repaint before the
    // notes are read.
    UpdateWindow(b);
    const int state = last_state();
    ASSERT_NE(state, -1) << "not drawn again";
    EXPECT_EQ((state & ODS_FOCUS) != 0, s.focus_face);
  }
}

TEST_F(ButtonTest, DialogCodesOfDefaultAndPlainButtons) {
  HWND d = make(WC_BUTTONA, "OK", BS_DEFPUSHBUTTON, 10, 10, 80, 24, IDOK);
  HWND p = make(WC_BUTTONA, "No", BS_PUSHBUTTON, 10, 40, 80, 24, IDNO);
  EXPECT_TRUE(SendMessageA(d, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON);
  EXPECT_TRUE(SendMessageA(p, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON);
  // The dialog code must follow the current style, not the one the button was created with.
  SendMessageA(d, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  EXPECT_TRUE(SendMessageA(d, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON);
}

TEST_F(ButtonTest, StaticNotifiesOnlyWithNotifyStyle) {
  HWND plain = make(WC_STATICA, "label", SS_LEFT, 10, 10, 80, 20, 41);
  HWND notify = make(WC_STATICA, "link", SS_LEFT | SS_NOTIFY, 10, 40, 80, 20, 42);
  // click() sends straight to the window without a hit test, so the plain static does receive the
  // press and has to ignore it because of its style.
  click(plain, 3, 3);
  click(notify, 3, 3);
  const auto n = notes(WM_COMMAND, STN_CLICKED);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].id, 42);
}

// A press on a static without SS_NOTIFY goes to the window under it.
TEST_F(ButtonTest, PlainStaticIsTransparentToThePointer) {
  HWND plain = make(WC_STATICA, "label", SS_LEFT, 10, 10, 80, 20, 41);
  HWND notify = make(WC_STATICA, "link", SS_LEFT | SS_NOTIFY, 10, 40, 80, 20, 42);
  // Unlike click(), this posts raw mouse input with screen coordinates, so the hit test decides
  // which window gets the press. The queue is then emptied, so the results are there when it
  // returns.
  auto press = [](HWND w) {
    POINT p{5, 5};
    ClientToScreen(w, &p);
    PostMessageA(w, kRawMouseMessage, pack_raw_mouse(RawMouse::kLeftDown, MK_LBUTTON, 0), MAKELPARAM(p.x, p.y));
    PostMessageA(w, kRawMouseMessage, pack_raw_mouse(RawMouse::kLeftUp, 0, 0), MAKELPARAM(p.x, p.y));
    pump();
  };
  // Forgets messages logged while the windows were created, so the counts below start from zero.
  TestWindows::get().clear();
  press(plain);
  EXPECT_EQ(TestWindows::get().seen(host_, WM_LBUTTONDOWN).size(), 1u);
  EXPECT_TRUE(notes(WM_COMMAND, STN_CLICKED).empty());
  press(notify);
  // Still one: the second press stayed with the static that has SS_NOTIFY.
  EXPECT_EQ(TestWindows::get().seen(host_, WM_LBUTTONDOWN).size(), 1u);
  EXPECT_EQ(notes(WM_COMMAND, STN_CLICKED).size(), 1u);
}

}  // namespace
}  // namespace platform::ui::testing
