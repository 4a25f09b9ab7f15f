// Windows: focus, activation, capture, mouse tracking, subclassing, the
// non-client messages, geometry and modal dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "platform/core/module.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input_internal.h"
#include "platform/ui/tests/test_window.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

using testing::TestWindows;

// The suites in this file are aliases of this one type. make records each window it creates, and
// TearDown destroys those still alive, so a test may destroy its own windows early. Parents are
// made before their children and so go first; IsWindow then skips the children that went with
// them.
struct Fixture : ::testing::Test {
  void TearDown() override {
    for (HWND h : made)
      if (IsWindow(h)) DestroyWindow(h);
  }
  HWND make(testing::Handler h = {}, DWORD style = WS_OVERLAPPED, HWND parent = nullptr, int x = 0, int y = 0,
            int w = 100, int ht = 80) {
    HWND r = TestWindows::get().create(std::move(h), style, parent, x, y, w, ht);
    made.push_back(r);
    return r;
  }
  // Handles everything queued for this thread, paints included, until nothing is left. A window
  // procedure that takes WM_PAINT must therefore validate its window, or the paint stays due and
  // the loop does not end. Messages posted by a handler during the loop are handled too.
  static void drain() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  std::vector<HWND> made;
};

using Focus = Fixture;

TEST_F(Focus, SetFocusSendsKillThenSetWithTheOtherWindow) {
  HWND top = make({}, WS_OVERLAPPED | WS_VISIBLE);
  HWND a = make({}, WS_CHILD | WS_VISIBLE, top);
  HWND b = make({}, WS_CHILD | WS_VISIBLE, top);
  SetFocus(a);
  // Forgets the messages of creation and of the first SetFocus, so the counts below belong to the
  // one change from a to b.
  TestWindows::get().clear();
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(GetFocus(), b);
  ASSERT_EQ(TestWindows::get().seen(a, WM_KILLFOCUS).size(), 1u);
  // wParam names the other side of the change: the window gaining the focus in WM_KILLFOCUS, the
  // one losing it in WM_SETFOCUS.
  EXPECT_EQ(TestWindows::get().seen(a, WM_KILLFOCUS)[0].wp, reinterpret_cast<WPARAM>(b));
  ASSERT_EQ(TestWindows::get().seen(b, WM_SETFOCUS).size(), 1u);
  EXPECT_EQ(TestWindows::get().seen(b, WM_SETFOCUS)[0].wp, reinterpret_cast<WPARAM>(a));
  // The focus is on a child, but the active window is the top-level window that holds it.
  EXPECT_EQ(GetActiveWindow(), top);
}

TEST_F(Focus, DisabledAndDestroyedWindowsDoNotKeepFocus) {
  HWND top = make({}, WS_OVERLAPPED | WS_VISIBLE);
  HWND a = make({}, WS_CHILD | WS_VISIBLE, top);
  EnableWindow(a, FALSE);
  // A disabled window is refused with null. Enabled again, the same window takes the focus, which
  // shows that the refusal came from its state.
  EXPECT_EQ(SetFocus(a), nullptr);
  EXPECT_NE(GetFocus(), a);
  EnableWindow(a, TRUE);
  SetFocus(a);
  EXPECT_EQ(GetFocus(), a);
  DestroyWindow(a);
  // The focus is not handed on to the parent when its holder is destroyed; no window has it.
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(Focus, ActivationMovesBetweenTopLevelWindows) {
  HWND one = make({}, WS_OVERLAPPED | WS_VISIBLE);
  HWND two = make({}, WS_OVERLAPPED | WS_VISIBLE, nullptr, 200, 0);
  SetActiveWindow(one);
  // Both windows may have had activation messages before this point; only those of the switch from
  // one to two are to be counted.
  TestWindows::get().clear();
  EXPECT_EQ(SetActiveWindow(two), one);
  auto deact = TestWindows::get().seen(one, WM_ACTIVATE);
  ASSERT_EQ(deact.size(), 1u);
  EXPECT_EQ(LOWORD(deact[0].wp), WA_INACTIVE);
  auto act = TestWindows::get().seen(two, WM_ACTIVATE);
  ASSERT_EQ(act.size(), 1u);
  EXPECT_EQ(LOWORD(act[0].wp), WA_ACTIVE);
  EXPECT_EQ(TestWindows::get().seen(two, WM_NCACTIVATE).size(), 1u);
  EXPECT_EQ(GetFocus(), two);  // the default handling focuses the activated window
}

// Where the keyboard focus and the activation end up. The windows: a main
// window with a button; a window it owns with a text box (as a PTT window
// with its chat box); a hidden window with a box. A window procedure that
// handles WM_ACTIVATE itself (as the skinned frames do) leaves the focus
// where it was; the window layer still moves it in.
TEST_F(Focus, ActivationMovesTheKeyboardFocusIntoTheActiveWindow) {
  // Marking WM_ACTIVATE as handled keeps it from DefWindowProcA, whose default handling would set
  // the focus. Any focus change these cases then see on activation comes from elsewhere in the
  // window layer.
  auto own_activation = [](HWND, UINT msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
    handled = msg == WM_ACTIVATE;
    return 0;
  };
  struct Case {
    const char* name;
    // Each case gets the six windows as arguments and leaves them in the state to be judged. The
    // two names after it are looked up in a map once the steps have run, since the handles do not
    // exist when the table is built.
    std::function<void(HWND main, HWND button, HWND owned, HWND box, HWND hidden, HWND hidden_box)> steps;
    const char* active;  // "main", "owned", "hidden" or "none"
    const char* focus;   // also "button", "box", "hidden_box"
  } cases[] = {
      {"a press on the main window after the owned window's box had the focus",
       [](HWND main, HWND, HWND, HWND box, HWND, HWND) {
         SetFocus(box);
         // The button covers (10,10)-(50,30) of the main window, so a press at (70,70) falls on
         // the main window itself and not on a control.
         PostMessageA(main, kRawMouseMessage, pack_raw_mouse(RawMouse::kLeftDown, MK_LBUTTON, 0), MAKELPARAM(70, 70));
         PostMessageA(main, kRawMouseMessage, pack_raw_mouse(RawMouse::kLeftUp, 0, 0), MAKELPARAM(70, 70));
         drain();
       },
       "main", "main"},
      {"the main window activated while the owned window's box has the focus",
       [](HWND main, HWND, HWND, HWND box, HWND, HWND) {
         SetFocus(box);
         SetActiveWindow(main);
       },
       "main", "main"},
      {"the desktop gives the main window the focus",
       [](HWND main, HWND, HWND, HWND box, HWND, HWND) {
         SetFocus(box);
         PostMessageA(main, kSystemActivate, 0, 0);
         drain();
       },
       "main", "main"},
      {"back to a window whose control last held the focus: that control",
       [](HWND main, HWND button, HWND owned, HWND, HWND, HWND) {
         // The focus is put on the button first, so the window has a last focus holder to go back
         // to when it is activated again. In the cases before this one the main window has none
         // and takes the focus itself.
         SetFocus(button);
         SetActiveWindow(owned);
         PostMessageA(main, kSystemActivate, 0, 0);
         drain();
       },
       "main", "button"},
      {"the desktop gives a hidden window the focus: nothing changes",
       [](HWND main, HWND, HWND, HWND, HWND hidden, HWND) {
         SetActiveWindow(main);
         // The window has no WS_VISIBLE style, and activation from the desktop must not reach it
         // while it is hidden. Main keeps both the activation and the focus.
         PostMessageA(hidden, kSystemActivate, 0, 0);
         drain();
       },
       "main", "main"},
      {"a box in a hidden window asks for the focus: refused",
       [](HWND main, HWND, HWND, HWND, HWND, HWND hidden_box) {
         SetActiveWindow(main);
         EXPECT_EQ(SetFocus(hidden_box), nullptr);
       },
       "main", "main"},
      {"that hidden window shown: the box has the focus",
       [](HWND main, HWND, HWND, HWND, HWND hidden, HWND hidden_box) {
         SetActiveWindow(main);
         // This request is refused as in the case above, but it is remembered: when the window is
         // shown, the focus goes to the box that asked and not to the window.
         SetFocus(hidden_box);
         ShowWindow(hidden, SW_SHOW);
       },
       "hidden", "hidden_box"},
      {"the active owned window hidden: its owner takes over",
       [](HWND, HWND, HWND owned, HWND box, HWND, HWND) {
         SetFocus(box);
         ShowWindow(owned, SW_HIDE);
       },
       "main", "main"},
      {"the box holding the focus hidden: the focus goes",
       [](HWND, HWND, HWND, HWND box, HWND, HWND) {
         SetFocus(box);
         // Only the box is hidden, not its window, so the activation stays with the owned window
         // while the focus ends at none. Compare the case above, where the whole window goes and
         // its owner takes over.
         ShowWindow(box, SW_HIDE);
       },
       "owned", "none"},
  };
  for (const Case& c : cases) {
    // Each case has a fresh set of windows, because the remembered focus of an earlier case would
    // change the outcome of the next. Main owns both the owned and the hidden window, so it is
    // made before them.
    HWND main = make(own_activation, WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 100, 100);
    HWND button = make({}, WS_CHILD | WS_VISIBLE, main, 10, 10, 40, 20);
    HWND owned = make(own_activation, WS_POPUP | WS_VISIBLE, main, 0, 120, 100, 100);
    HWND box = make({}, WS_CHILD | WS_VISIBLE, owned, 10, 10, 40, 20);
    HWND hidden = make(own_activation, WS_POPUP, main, 300, 0, 100, 100);
    HWND hidden_box = make({}, WS_CHILD | WS_VISIBLE, hidden, 10, 10, 40, 20);
    // Settles what creating and showing the windows has queued, so that it cannot mix with the
    // steps.
    drain();
    c.steps(main, button, owned, box, hidden, hidden_box);
    const std::map<std::string, HWND> names{{"main", main},     {"button", button}, {"owned", owned},
                                            {"box", box},       {"hidden", hidden}, {"hidden_box", hidden_box},
                                            {"none", nullptr}};
    EXPECT_EQ(GetActiveWindow(), names.at(c.active)) << c.name;
    EXPECT_EQ(GetFocus(), names.at(c.focus)) << c.name;
    // Owned windows go before their owner, so each handle is still valid when its turn comes. The
    // children go with their parents.
    for (HWND h : {hidden, owned, main}) DestroyWindow(h);
    drain();
  }
}

using Capture = Fixture;

TEST_F(Capture, CaptureTakesMouseInputAndReportsItsLoss) {
  HWND top = make({}, WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 200, 200);
  HWND a = make({}, WS_CHILD | WS_VISIBLE, top, 10, 10, 50, 50);
  HWND b = make({}, WS_CHILD | WS_VISIBLE, top, 100, 100, 50, 50);
  drain();
  EXPECT_EQ(SetCapture(a), nullptr);
  EXPECT_EQ(GetCapture(), a);
  // A press over b goes to a, in a's client coordinates.
  PostMessageA(b, kRawMouseMessage, pack_raw_mouse(RawMouse::kLeftDown, MK_LBUTTON, 0), MAKELPARAM(110, 120));
  MSG m;
  // The raw message becomes an ordinary mouse message when it is taken from the queue, and its
  // target is chosen there: posted to b, it comes out addressed to a.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, a);
  EXPECT_EQ(m.message, WM_LBUTTONDOWN);
  // The window a starts at (10,10) on the screen, so (110,120) becomes (100,110). That is outside
  // its 50 by 50 area, which is allowed while it has the capture.
  EXPECT_EQ(GET_X_LPARAM(m.lParam), 100);
  EXPECT_EQ(GET_Y_LPARAM(m.lParam), 110);
  TestWindows::get().clear();
  EXPECT_EQ(SetCapture(b), a);
  ASSERT_EQ(TestWindows::get().seen(a, WM_CAPTURECHANGED).size(), 1u);
  // lParam names the window that takes the capture over.
  EXPECT_EQ(TestWindows::get().seen(a, WM_CAPTURECHANGED)[0].lp, reinterpret_cast<LPARAM>(b));
  ReleaseCapture();
  EXPECT_EQ(GetCapture(), nullptr);
  // Letting go of the capture is reported to its holder in the same way as losing it to another
  // window.
  EXPECT_EQ(TestWindows::get().seen(b, WM_CAPTURECHANGED).size(), 1u);
}

TEST_F(Capture, DestroyingTheCaptureWindowReleasesIt) {
  HWND a = make();
  SetCapture(a);
  DestroyWindow(a);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Capture, PointerInputBecomesClientOrNonClientMessagesByHitTest) {
  HWND top = make({}, WS_POPUP | WS_CAPTION | WS_VISIBLE, nullptr, 100, 100, 200, 150);
  drain();
  RECT c{};
  GetClientRect(top, &c);
  POINT origin{0, 0};
  // Taking the client origin from the window itself keeps the two points right whatever the
  // thickness of the frame: five pixels below it is client area, five pixels above it is caption.
  ClientToScreen(top, &origin);
  struct Case {
    POINT screen;
    UINT expect;
    // A client press carries the button state in wParam, a non-client press the hit-test code.
    // That is why the two cases expect different values from the same raw input.
    WPARAM wp;
  };
  const Case cases[] = {
      {{origin.x + 5, origin.y + 5}, WM_LBUTTONDOWN, MK_LBUTTON},
      {{origin.x + 5, origin.y - 5}, WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION)},
  };
  for (const Case& k : cases) {
    PostMessageA(top, kRawMouseMessage, pack_raw_mouse(RawMouse::kLeftDown, MK_LBUTTON, 0),
                 MAKELPARAM(k.screen.x, k.screen.y));
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, k.expect);
    EXPECT_EQ(m.wParam, k.wp);
  }
}

TEST_F(Capture, TrackedWindowGetsOneLeaveWhenThePointerMovesAway) {
  HWND top = make({}, WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 200, 200);
  HWND a = make({}, WS_CHILD | WS_VISIBLE, top, 0, 0, 50, 50);
  drain();
  auto move_to = [&](int x, int y) {
    PostMessageA(top, kRawMouseMessage, pack_raw_mouse(RawMouse::kMove, 0, 0), MAKELPARAM(x, y));
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  };
  // Brings the pointer into the window before tracking is asked for, so that the later moves
  // really are a leave.
  PostMessageA(a, kRawMouseMessage, pack_raw_mouse(RawMouse::kMove, 0, 0), MAKELPARAM(10, 10));
  drain();
  TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, a, 0};
  ASSERT_TRUE(TrackMouseEvent(&tme));
  TestWindows::get().clear();
  move_to(150, 150);
  // The leave uses up the tracking request. A second move outside must not report another, so the
  // count stays at one.
  move_to(160, 160);
  EXPECT_EQ(TestWindows::get().seen(a, WM_MOUSELEAVE).size(), 1u);
}

// A control under the pointer that tracks it is hot until its leave. Its
// window hidden (by a click on the control, say), the leave comes at once:
// input queued meanwhile that shows the window again (a click elsewhere)
// finds the control cold, as its first picture must show it.
TEST_F(Capture, AControlHiddenUnderThePointerIsLeftBeforeItIsShownAgain) {
  struct Case {
    const char* name;
    bool hide_top;  // else the control itself
  };
  // Hiding the parent and hiding the control itself are different calls on different windows, but
  // both take the control from under the pointer and must end its tracking.
  for (const Case& c : {Case{"its window hidden", true}, Case{"the control hidden", false}}) {
    SCOPED_TRACE(c.name);
    bool hot = false;
    HWND top = make({}, WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 200, 200);
    HWND control = make(
        [&](HWND h, UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
          // A tracking request serves for one leave, so the control asks again on the first move
          // after each leave and not on every move.
          if (msg == WM_MOUSEMOVE && !hot) {
            TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, h, 0};
            TrackMouseEvent(&tme);
            hot = true;
          }
          if (msg == WM_MOUSELEAVE) hot = false;
          return 0;
        },
        WS_CHILD | WS_VISIBLE, top, 10, 10, 50, 50);
    HWND hidden = c.hide_top ? top : control;
    // -1 means that the release was not handled at all. The check for 0 then fails in that case
    // too, and not only when the control was still hot.
    int shown_hot = -1;
    HWND other = make(
        [&](HWND, UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
          if (msg == WM_LBUTTONUP) {
            ShowWindow(hidden, SW_SHOW);
            // Read right after the window is shown, inside the handler, because a leave that came
            // later would already have missed the first picture.
            shown_hot = hot ? 1 : 0;
          }
          return 0;
        },
        WS_POPUP | WS_VISIBLE, nullptr, 300, 0, 100, 100);
    drain();
    // The point lies inside the control, which covers (10,10)-(60,60). The move makes it hot and
    // starts its tracking.
    PostMessageA(control, kRawMouseMessage, pack_raw_mouse(RawMouse::kMove, 0, 0), MAKELPARAM(20, 20));
    drain();
    ASSERT_TRUE(hot);
    TestWindows::get().clear();
    ShowWindow(hidden, SW_HIDE);
    // The click elsewhere is all queued before any of it is handled.
    for (RawMouse kind : {RawMouse::kMove, RawMouse::kLeftDown, RawMouse::kLeftUp})
      PostMessageA(other, kRawMouseMessage, pack_raw_mouse(kind, kind == RawMouse::kLeftUp ? 0 : MK_LBUTTON, 0),
                   MAKELPARAM(320, 20));
    drain();
    EXPECT_EQ(shown_hot, 0) << "shown again with the control hot";
    EXPECT_EQ(TestWindows::get().seen(control, WM_MOUSELEAVE).size(), 1u);
    // The handlers refer to this pass's hot, hidden and shown_hot, so the windows are destroyed
    // while those still exist. Draining afterwards leaves the queue empty for the second pass.
    DestroyWindow(other);
    DestroyWindow(top);
    drain();
  }
}

// The press on the caption is dispatched from drain and its default handling runs a loop of its
// own, which takes the moves and the release from the queue. They are therefore all queued
// beforehand; without the release the loop would have nothing to end it.
TEST_F(Capture, CaptionDragRunsTheMoveLoopBetweenEnterAndExitSizeMove) {
  HWND w = make({}, WS_POPUP | WS_CAPTION | WS_VISIBLE, nullptr, 100, 100, 200, 150);
  drain();
  TestWindows::get().clear();
  auto raw = [&](RawMouse kind, int x, int y) {
    PostMessageA(w, kRawMouseMessage, pack_raw_mouse(kind, kind == RawMouse::kLeftUp ? 0 : MK_LBUTTON, 0),
                 MAKELPARAM(x, y));
  };
  raw(RawMouse::kLeftDown, 150, 110);  // on the caption
  raw(RawMouse::kMove, 160, 115);
  raw(RawMouse::kMove, 190, 140);
  raw(RawMouse::kLeftUp, 190, 140);
  drain();
  RECT r{};
  GetWindowRect(w, &r);
  // The window moves by the distance from the press to the last move: 190 - 150 = 40 across and
  // 140 - 110 = 30 down, which takes its corner from (100,100) to (140,130).
  EXPECT_EQ(r.left, 140);
  EXPECT_EQ(r.top, 130);
  EXPECT_EQ(GetCapture(), nullptr);
  const auto seq = TestWindows::get().sequence(w);
  auto enter = std::find(seq.begin(), seq.end(), WM_ENTERSIZEMOVE);
  auto exit = std::find(seq.begin(), seq.end(), WM_EXITSIZEMOVE);
  ASSERT_NE(enter, seq.end());
  ASSERT_NE(exit, seq.end());
  // Searched for only between the two marks, so a WM_MOVE sent after the loop would not count.
  EXPECT_NE(std::find(enter, exit, WM_MOVE), exit);  // moved while the loop ran
}

TEST_F(Capture, AConsumedCaptionPressDoesNotMove) {
  // A window that answers the press itself (as a maximised skinned dialog
  // does) never enters the move loop.
  HWND w = make([](HWND, UINT msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
    // With the press marked as handled, DefWindowProcA does not see it, and the default handling
    // is what starts the loop.
    handled = msg == WM_NCLBUTTONDOWN;
    return 0;
  }, WS_POPUP | WS_CAPTION | WS_VISIBLE, nullptr, 100, 100, 200, 150);
  drain();
  PostMessageA(w, kRawMouseMessage, pack_raw_mouse(RawMouse::kLeftDown, MK_LBUTTON, 0), MAKELPARAM(150, 110));
  PostMessageA(w, kRawMouseMessage, pack_raw_mouse(RawMouse::kMove, MK_LBUTTON, 0), MAKELPARAM(190, 140));
  drain();
  RECT r{};
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_TRUE(TestWindows::get().seen(w, WM_ENTERSIZEMOVE).empty());
}

using Pointer = Fixture;

// The message a raw press at a screen point becomes, and its window (none
// when nothing is delivered).
MSG CookedPress(HWND post_to, RawMouse kind, POINT screen) {
  // The raw message is posted to the window found under the point. Where none is found, as may be
  // over a disabled window, it goes to post_to, so there is still input for the window layer to
  // judge.
  HWND target = WindowFromPoint(screen);
  PostMessageA(target ? target : post_to, kRawMouseMessage, pack_raw_mouse(kind, MK_LBUTTON, 0),
               MAKELPARAM(screen.x, screen.y));
  MSG m{};
  // A zeroed message has a null window handle, which the callers compare with a null expectation
  // to tell that nothing was delivered.
  if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) m = MSG{};
  return m;
}

TEST_F(Pointer, DisabledWindowsTakeNoMouseInput) {
  // A modal dialog's owner is disabled: nothing in it takes a press, and
  // the press brings the dialog up. A disabled control hands the press to
  // its parent.
  HWND owner = make({}, WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 300, 200);
  HWND button = make({}, WS_CHILD | WS_VISIBLE, owner, 10, 10, 50, 30);
  HWND off = make({}, WS_CHILD | WS_VISIBLE, owner, 100, 10, 50, 30);
  // Owned by the window under test and visible: this is the window that must come up when its
  // disabled owner is pressed.
  HWND dialog = make({}, WS_POPUP | WS_VISIBLE, owner, 400, 0, 100, 100);
  EnableWindow(off, FALSE);
  drain();
  struct Case {
    const char* name;
    bool owner_enabled;
    POINT at;
    HWND expect;  // null: nothing delivered
  } cases[] = {
      {"enabled owner, its control", true, {20, 20}, button},
      {"enabled owner, a disabled control: to the parent", true, {110, 20}, owner},
      {"disabled owner, its control", false, {20, 20}, nullptr},
      {"disabled owner, itself", false, {200, 150}, nullptr},
  };
  for (const Case& c : cases) {
    // Set in each pass, because the state carries over from the case before. The disabled control
    // stays disabled throughout.
    EnableWindow(owner, c.owner_enabled);
    // Takes the activation away from the dialog first. Otherwise the dialog could be active
    // already, and the check after the press would show nothing.
    SetActiveWindow(owner);
    const MSG m = CookedPress(owner, RawMouse::kLeftDown, c.at);
    EXPECT_EQ(m.hwnd, c.expect) << c.name;
    if (c.expect) {
      EXPECT_EQ(m.message, static_cast<UINT>(WM_LBUTTONDOWN)) << c.name;
    } else {
      EXPECT_EQ(GetActiveWindow(), dialog) << c.name << ": the modal dialog was not brought up";
    }
    drain();
  }
}

LRESULT CALLBACK plain_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(h, msg, wp, lp); }

// Whether a window gets double clicks is a style of its class, so each case registers a class of
// its own instead of using the shared test class. The same raw double press then arrives as
// WM_LBUTTONDBLCLK or as a second plain WM_LBUTTONDOWN.
TEST_F(Pointer, DoubleClicksOnlyForClassesThatAskForThem) {
  struct Case {
    const char* cls;
    UINT style;
    UINT expect;
  } cases[] = {
      {"ZarnTestDoubleClicks", CS_DBLCLKS, WM_LBUTTONDBLCLK},
      {"ZarnTestSingleClicks", 0, WM_LBUTTONDOWN},
  };
  for (const Case& c : cases) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.style = c.style;
    wc.lpfnWndProc = plain_proc;
    wc.lpszClassName = c.cls;
    RegisterClassExA(&wc);
    HWND w = CreateWindowExA(0, c.cls, "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    // This window was not created through make, so it is added to the list by hand for TearDown.
    made.push_back(w);
    drain();
    const MSG m = CookedPress(w, RawMouse::kLeftDouble, POINT{20, 20});
    EXPECT_EQ(m.hwnd, w) << c.cls;
    EXPECT_EQ(m.message, c.expect) << c.cls;
    DestroyWindow(w);
    drain();
  }
}

TEST_F(Pointer, TheWheelGoesUpToTheFirstWindowThatTakesIt) {
  HWND top = make([](HWND, UINT msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
    // The other two windows have no handler, so their default handling passes the wheel on to the
    // parent. Here it is marked as handled and goes no further.
    handled = msg == WM_MOUSEWHEEL;
    return 0;
  }, WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 300, 200);
  HWND middle = make({}, WS_CHILD | WS_VISIBLE, top, 10, 10, 200, 150);
  HWND tile = make({}, WS_CHILD | WS_VISIBLE, middle, 10, 10, 50, 50);
  drain();
  TestWindows::get().clear();
  // The tile covers (20,20)-(70,70) on the screen, so the pointer is over the innermost of the
  // three windows.
  PostMessageA(tile, kRawMouseMessage, pack_raw_mouse(RawMouse::kWheel, 0, -WHEEL_DELTA), MAKELPARAM(30, 30));
  drain();
  ASSERT_EQ(TestWindows::get().seen(tile, WM_MOUSEWHEEL).size(), 1u);
  ASSERT_EQ(TestWindows::get().seen(middle, WM_MOUSEWHEEL).size(), 1u);
  const auto at_top = TestWindows::get().seen(top, WM_MOUSEWHEEL);
  ASSERT_EQ(at_top.size(), 1u);
  // The sign has to survive the packing into the raw message and the way up: a negative value is a
  // turn towards the user.
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(at_top[0].wp), -WHEEL_DELTA);
  EXPECT_EQ(GET_X_LPARAM(at_top[0].lp), 30);  // screen coordinates, unchanged
}

TEST_F(Pointer, ACaptionPressFromTheClientFollowsTheCursorWhileTheButtonIsDown) {
  // Programs pass the press on as a caption press, in client or screen
  // coordinates, sent or posted; the window follows the cursor's moves,
  // and a press passed on after the button went up starts nothing.
  struct Case {
    const char* name;
    bool client_coordinates;
    bool released_first;
    POINT expect;
  } cases[] = {
      {"screen coordinates", false, false, {140, 130}},
      {"client coordinates", true, false, {140, 130}},
      {"posted after the release", false, true, {100, 100}},
  };
  for (const Case& c : cases) {
    HWND w = make([&c](HWND h, UINT msg, WPARAM, LPARAM lp, bool& handled) -> LRESULT {
      if (msg != WM_LBUTTONDOWN) return 0;
      // lParam of a client press is in client coordinates. The press at (150,110) on the screen
      // arrives as (50,10), since the window starts at (100,100); ClientToScreen turns it back in
      // the other case.
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      if (!c.client_coordinates) ClientToScreen(h, &p);
      // Posted and not sent, so the handler returns before the caption press is dealt with. Input
      // handled in between can change whether the button is still down by then.
      PostMessageA(h, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(p.x, p.y));
      handled = true;
      return 0;
    }, WS_POPUP | WS_VISIBLE, nullptr, 100, 100, 200, 150);
    drain();
    auto raw = [&](RawMouse kind, int x, int y) {
      PostMessageA(w, kRawMouseMessage, pack_raw_mouse(kind, kind == RawMouse::kLeftUp ? 0 : MK_LBUTTON, 0),
                   MAKELPARAM(x, y));
    };
    raw(RawMouse::kLeftDown, 150, 110);
    if (c.released_first) {
      // A quick click: the caption press comes after the release; the
      // pointer's later move drags nothing, up to the next release.
      raw(RawMouse::kLeftUp, 150, 110);
      raw(RawMouse::kMove, 190, 140);
      raw(RawMouse::kLeftUp, 190, 140);
    } else {
      MSG m;
      // The press is dispatched by hand so that its handler posts the caption press before the
      // moves are queued. The move loop then starts first and finds the moves waiting.
      ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
      DispatchMessageA(&m);  // the press; the caption press is queued behind it
      raw(RawMouse::kMove, 160, 115);
      raw(RawMouse::kMove, 190, 140);
      raw(RawMouse::kLeftUp, 190, 140);
    }
    drain();
    RECT r{};
    GetWindowRect(w, &r);
    // A drag moves the window by 40 and 30, the way from (150,110) to (190,140), even when the
    // caption press carried client coordinates. So the distance is measured from the cursor and
    // not from the point in the message.
    EXPECT_EQ(r.left, c.expect.x) << c.name;
    EXPECT_EQ(r.top, c.expect.y) << c.name;
    // Neither a finished drag nor one that did not start may leave the mouse captured.
    EXPECT_EQ(GetCapture(), nullptr) << c.name;
    DestroyWindow(w);
    drain();
  }
}

using Subclass = Fixture;

LRESULT CALLBACK doubling_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
// The procedure that doubling_proc calls on to. It is global because a window procedure has no
// room for extra arguments, and it stays set after the test body: TearDown destroys the window,
// and the messages of that still pass through here.
WNDPROC g_previous = nullptr;
LRESULT CALLBACK doubling_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // Only the result of the test message is changed; all else is passed on as it came, so the
  // window keeps its normal behaviour.
  if (msg == WM_USER + 5) return 2 * CallWindowProcA(g_previous, h, msg, wp, lp);
  return CallWindowProcA(g_previous, h, msg, wp, lp);
}

TEST_F(Subclass, ReplacingTheProcedureChainsToThePreviousOne) {
  HWND w = make([](HWND, UINT msg, WPARAM wp, LPARAM, bool& handled) -> LRESULT {
    handled = msg == WM_USER + 5;
    return static_cast<LRESULT>(wp) + 1;
  });
  // SetWindowLongPtrA returns the procedure it replaces, and that value has to be kept, or there
  // is nothing to chain to.
  g_previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&doubling_proc)));
  ASSERT_NE(g_previous, nullptr);
  // Down the chain 20 becomes 21 in the handler, and on the way back doubling_proc makes it 42.
  EXPECT_EQ(SendMessageA(w, WM_USER + 5, 20, 0), 42);
  EXPECT_EQ(GetWindowLongPtrA(w, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&doubling_proc));
}

using NonClient = Fixture;

TEST_F(NonClient, CalcSizeDecidesTheClientAreaAndHitTestFollowsIt) {
  auto frame = [](HWND, UINT msg, WPARAM wp, LPARAM lp, bool& handled) -> LRESULT {
    // lParam points to NCCALCSIZE_PARAMS only when wParam is nonzero; with zero it points to a
    // plain RECT, which is left to the default handling.
    if (msg == WM_NCCALCSIZE && wp) {
      auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(lp);
      // The first rectangle comes in as the proposed window rectangle and goes back as the client
      // area, so what is cut off here becomes the frame.
      p->rgrc[0].left += 19;
      p->rgrc[0].top += 40;
      p->rgrc[0].right -= 19;
      p->rgrc[0].bottom -= 19;
      handled = true;
    }
    return 0;
  };
  HWND w = make(frame, WS_POPUP | WS_CAPTION, nullptr, 50, 60, 300, 200);
  RECT c{};
  GetClientRect(w, &c);
  // The sides take 19 + 19 = 38 of the width, and the top and bottom 40 + 19 = 59 of the height,
  // which leaves 262 by 141.
  EXPECT_EQ(c.right, 300 - 38);
  EXPECT_EQ(c.bottom, 200 - 59);
  POINT p{0, 0};
  ClientToScreen(w, &p);
  EXPECT_EQ(p.x, 50 + 19);
  EXPECT_EQ(p.y, 60 + 40);
  EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, MAKELPARAM(50 + 100, 60 + 100)), HTCLIENT);
  // The client area starts 40 below the window's top edge. A point 10 below that edge is inside
  // the window but above the client area, so it counts as caption; the point 100 below is in the
  // client area.
  EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, MAKELPARAM(50 + 100, 60 + 10)), HTCAPTION);
  EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, MAKELPARAM(10, 10)), HTNOWHERE);
  const auto sizes = TestWindows::get().seen(w, WM_SIZE);
  ASSERT_FALSE(sizes.empty());
  // The low word of WM_SIZE's lParam is the client width, so the program is told the size after
  // the frame was cut off.
  EXPECT_EQ(LOWORD(static_cast<UINT_PTR>(sizes.back().lp)), 262);
}

TEST_F(NonClient, WindowRegionShapesHitTestingAndIsOwnedByTheWindow) {
  HWND w = make({}, WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 100, 100);
  HRGN round = CreateEllipticRgn(0, 0, 100, 100);
  ASSERT_EQ(SetWindowRgn(w, round, TRUE), 1);
  EXPECT_EQ(WindowFromPoint(POINT{50, 50}), w);
  // The corner is within the window's rectangle but outside the ellipse, so the window does not
  // take the point.
  EXPECT_NE(WindowFromPoint(POINT{1, 1}), w);
  // GetWindowRgn fills a region that exists already, so an empty one is made first. It is a copy
  // and stays with the test, which deletes it at the end.
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetWindowRgn(w, copy), COMPLEXREGION);
  // The window takes ownership of a region it is given. The new one is not kept here for that
  // reason, and the old one is gone once it is replaced.
  SetWindowRgn(w, CreateRectRgn(0, 0, 10, 10), FALSE);
  EXPECT_FALSE(PtInRegion(round, 50, 50));  // the previous region was deleted
  DeleteObject(copy);
}

TEST_F(NonClient, LayeredOpacityNeedsTheLayeredStyle) {
  HWND w = make();
  EXPECT_FALSE(SetLayeredWindowAttributes(w, 0, 176, LWA_ALPHA));
  // The style bit is added to the ones already there; writing the bit alone would clear the
  // others.
  SetWindowLongPtrA(w, GWL_EXSTYLE, GetWindowLongPtrA(w, GWL_EXSTYLE) | WS_EX_LAYERED);
  EXPECT_TRUE(SetLayeredWindowAttributes(w, 0, 176, LWA_ALPHA));
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(w, nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 176);
  EXPECT_EQ(flags, LWA_ALPHA);
}

TEST_F(NonClient, LayeredFunctionIsFoundByNameInUser32) {
  HMODULE user32 = LoadLibraryA("USER32.DLL");
  ASSERT_NE(user32, nullptr);
  using Fn = BOOL (*)(HWND, COLORREF, BYTE, DWORD);
  // GetProcAddress gives an untyped function pointer, so the signature in Fn has to match the real
  // function exactly. The call and the value read back show that the one found works on the same
  // windows.
  auto fn = reinterpret_cast<Fn>(GetProcAddress(user32, "SetLayeredWindowAttributes"));
  ASSERT_NE(fn, nullptr);
  HWND w = make();
  SetWindowLongPtrA(w, GWL_EXSTYLE, WS_EX_LAYERED);
  EXPECT_TRUE(fn(w, 0, 176, LWA_ALPHA));
  BYTE alpha = 0;
  GetLayeredWindowAttributes(w, nullptr, &alpha, nullptr);
  EXPECT_EQ(alpha, 176);
  FreeLibrary(user32);
}

using Dialogs = Fixture;

// A private message, above WM_USER, that asks the dialog below to end itself.
constexpr UINT kFinish = WM_USER + 40;

INT_PTR CALLBACK ending_dialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    // The end is posted and not called from here, so the dialog is fully set up and its modal loop
    // is running when EndDialog comes.
    PostMessageA(dlg, kFinish, static_cast<WPARAM>(lp), 0);
    return TRUE;
  }
  if (msg == kFinish) {
    EndDialog(dlg, static_cast<INT_PTR>(wp));
    return TRUE;
  }
  return FALSE;
}

TEST_F(Dialogs, ModalDialogEndsByEndDialogFromAPostedMessage) {
  TestWindows::get();
  HWND owner = make({}, WS_OVERLAPPED | WS_VISIBLE);
  DialogTemplate t;
  t.title = "Ask";
  t.items.push_back(DialogItemTemplate{"ZarnTestWindow", "field", 100, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 5, 5, 50, 20});
  // The 77 goes all the way round: the last argument arrives as lParam of WM_INITDIALOG, is posted
  // as wParam of kFinish, and EndDialog hands it back as the result.
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &t, owner, ending_dialog, 77), 77);
  EXPECT_TRUE(IsWindowEnabled(owner));  // re-enabled after the modal loop
}

INT_PTR CALLBACK probing_dialog(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  // Static, because the owner is read in one call of the procedure and used in a later one.
  static HWND owner_seen;
  if (msg == WM_INITDIALOG) {
    owner_seen = GetParent(dlg);
    // The key goes through the modal loop, where the dialog handling turns Escape into a
    // WM_COMMAND with IDCANCEL. The procedure itself does not look at keys.
    PostMessageA(dlg, WM_KEYDOWN, VK_ESCAPE, 0);
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) {
    // The owner's state is read before EndDialog is called, while the dialog is still modal. The
    // result tells the two states apart: 2 for a disabled owner, 1 for an enabled one.
    EndDialog(dlg, IsWindowEnabled(owner_seen) ? 1 : 2);
    return TRUE;
  }
  return FALSE;
}

TEST_F(Dialogs, OwnerIsDisabledWhileModalAndEscapeCancels) {
  HWND owner = make({}, WS_OVERLAPPED | WS_VISIBLE);
  DialogTemplate t;
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &t, owner, probing_dialog, 0), 2);
}

TEST_F(Dialogs, QuitDuringAModalLoopEndsItAndIsPostedAgain) {
  DialogTemplate t;
  auto quitting = [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR {
    // The quit is requested while the dialog is being set up, so the modal loop meets it without
    // any further input.
    if (msg == WM_INITDIALOG) PostQuitMessage(3);
    return msg == WM_INITDIALOG;
  };
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &t, nullptr, quitting, 0), -1);
  MSG m;
  // The modal loop has to pass the quit on, or the program's outer loop would not hear of it.
  // Taking it out here with its code 3 also keeps it away from later tests on this thread.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
}

TEST_F(Dialogs, ItemsAreChildrenWithTheirIdsAndTabOrder) {
  TestWindows::get();  // the item class
  DialogTemplate t;
  for (int id : {10, 11, 12})
    t.items.push_back(DialogItemTemplate{"ZarnTestWindow", "x", id, WS_CHILD | WS_VISIBLE | (id == 11 ? 0u : WS_TABSTOP), 0, 0, 0, 10, 10});
  HWND d = CreateDialogIndirectParamA(nullptr, &t, nullptr, nullptr, 0);
  ASSERT_TRUE(d);
  made.push_back(d);
  HWND first = GetDlgItem(d, 10), last = GetDlgItem(d, 12);
  ASSERT_TRUE(first && last);
  EXPECT_EQ(GetDlgCtrlID(last), 12);
  // Item 11 has no WS_TABSTOP and is passed over, so 10 leads to 12. From the last item the order
  // wraps round to the first.
  EXPECT_EQ(GetNextDlgTabItem(d, first, FALSE), last);
  EXPECT_EQ(GetNextDlgTabItem(d, last, FALSE), first);
  SetDlgItemTextA(d, 11, "hello");
  char buf[16];
  // The returned count leaves out the terminator.
  EXPECT_EQ(GetDlgItemTextA(d, 11, buf, sizeof buf), 5u);
  EXPECT_STREQ(buf, "hello");
}

using Geometry = Fixture;

TEST_F(Geometry, ChildPositionsAreRelativeToTheParentClientArea) {
  HWND top = make({}, WS_POPUP | WS_BORDER, nullptr, 100, 200, 300, 300);
  HWND child = make({}, WS_CHILD, top, 10, 20, 30, 40);
  RECT r{};
  GetWindowRect(child, &r);
  // The parent's window starts at 100, its border takes one pixel, and the child lies 10 into the
  // client area: 111. Downwards it is 200 + 1 + 20 = 221.
  EXPECT_EQ(r.left, 100 + 1 + 10);
  EXPECT_EQ(r.top, 200 + 1 + 20);
  MoveWindow(child, 5, 6, 7, 8, TRUE);
  GetWindowRect(child, &r);
  EXPECT_EQ(r.right - r.left, 7);
  POINT p{0, 0};
  // The child's own origin, seen from the parent's client area, is the place it was just moved to.
  // The border plays no part here, as both sides are client coordinates.
  MapWindowPoints(child, top, &p, 1);
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 6);
}

TEST_F(Geometry, RedrawingAnAreaWithItsChildrenInvalidatesOnlyThePartOverEachChild) {
  // A label's rectangle redrawn with RDW_ALLCHILDREN: the child under it
  // gets the overlap in its own coordinates, a child elsewhere nothing, a
  // grandchild under the area its part too.
  HWND top = make({}, WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 300, 200);
  HWND under = make({}, WS_CHILD | WS_VISIBLE, top, 10, 10, 100, 40);
  HWND inner = make({}, WS_CHILD | WS_VISIBLE, under, 50, 5, 30, 20);
  HWND away = make({}, WS_CHILD | WS_VISIBLE, top, 10, 150, 200, 40);
  drain();
  // Clears what is left to paint, so an update rectangle found below can only come from the
  // RedrawWindow call.
  for (HWND h : {top, under, inner, away}) ValidateRect(h, nullptr);
  const RECT label{60, 20, 90, 30};
  RedrawWindow(top, &label, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  RECT r{};
  EXPECT_TRUE(GetUpdateRect(under, &r, FALSE));
  auto text = [](const RECT& q) {
    return std::to_string(q.left) + "," + std::to_string(q.top) + "-" + std::to_string(q.right) + "," +
           std::to_string(q.bottom);
  };
  // The child starts at (10,10), so the label's (60,20)-(90,30) becomes (50,10)-(80,20) in its
  // coordinates.
  EXPECT_EQ(text(r), "50,10-80,20");
  EXPECT_TRUE(GetUpdateRect(inner, &r, FALSE));
  // The grandchild starts at (60,15) in the top window. The label reaches it from 5 to 15 down and
  // over its full width of 30.
  EXPECT_EQ(text(r), "0,5-30,15");
  EXPECT_FALSE(GetUpdateRect(away, &r, FALSE)) << "a child away from the area was invalidated";
  // Without an area every child is redrawn whole.
  RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
  EXPECT_TRUE(GetUpdateRect(away, &r, FALSE));
  EXPECT_EQ(text(r), "0,0-200,40");
}

// A window whose paint fills all its client area with the colour `*fill`
// (through the paint DC, which keeps it to the update region).
testing::Handler Filler(const COLORREF* fill) {
  // The lambda keeps the pointer, and the colour is read at each paint. A test can so change the
  // variable and see which areas have been painted since; the variable has to live as long as
  // paints may come.
  return [fill](HWND h, UINT msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
    if (msg == WM_ERASEBKGND) {
      // Answering the erase as done keeps the class background out of the picture, so a pixel
      // shows only what some paint put there.
      handled = true;
      return 1;
    }
    if (msg != WM_PAINT) return 0;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT all{};
    GetClientRect(h, &all);
    HBRUSH b = CreateSolidBrush(*fill);
    FillRect(dc, &all, b);
    DeleteObject(b);
    EndPaint(h, &ps);
    handled = true;
    return 0;
  };
}

COLORREF ShownAt(HWND top, int x, int y) {
  // The coordinates are the top window's client coordinates. Its DC also shows what its children
  // have drawn, so one reader serves for every window in the tree.
  HDC dc = GetDC(top);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(top, dc);
  return c;
}

TEST_F(Geometry, APaintCoversTheAreasInvalidatedNotTheBoxAroundThem) {
  // Two areas of a parent (each with the child under it) invalidated
  // before one paint: the child between them, never invalidated, is not
  // painted over by the parent.
  COLORREF parent_fill = RGB(200, 0, 0);
  const COLORREF child_fill = RGB(0, 0, 200);
  HWND top = make(Filler(&parent_fill), WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 300, 100);
  HWND children[3];
  // The children cover 10 to 90, 110 to 190 and 210 to 290 across, each inside its own third of
  // the parent, with a strip of the parent on both sides.
  for (int i = 0; i < 3; ++i) children[i] = make(Filler(&child_fill), WS_CHILD | WS_VISIBLE, top, 10 + 100 * i, 10, 80, 80);
  drain();
  // Changed after the first full paint, so red marks parent areas left alone since then and green
  // marks those painted again.
  parent_fill = RGB(0, 200, 0);
  // The first and last thirds are invalidated. Their bounding box is the whole window, so a paint
  // clipped to the box instead of the region would run over the middle child.
  for (int i : {0, 2}) {
    RECT over{100 * i, 0, 100 * i + 100, 100};
    RedrawWindow(top, &over, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
  RECT update{};
  ASSERT_TRUE(GetUpdateRect(top, &update, FALSE));
  EXPECT_EQ(update.left, 0);
  EXPECT_EQ(update.right, 300) << "the update rectangle is the bounds of the update region";
  drain();
  EXPECT_EQ(ShownAt(top, 150, 50), child_fill) << "the child between the areas was painted over";
  EXPECT_EQ(ShownAt(top, 50, 50), child_fill) << "a child under an area was not painted again";
  EXPECT_EQ(ShownAt(top, 5, 50), parent_fill) << "the parent did not paint its areas";
  // Column 105 is parent surface in the middle third, between the third's edge and its child. It
  // keeps the red of the first paint.
  EXPECT_EQ(ShownAt(top, 105, 50), RGB(200, 0, 0)) << "the parent painted outside its areas";
  EXPECT_FALSE(GetUpdateRect(children[1], nullptr, FALSE));

  // Validating part of the region leaves the rest to paint.
  RECT left{0, 0, 100, 100}, right{200, 0, 300, 100};
  InvalidateRect(top, &left, FALSE);
  InvalidateRect(top, &right, FALSE);
  // Taking the left area out of the region leaves only the right one, so the bounds now start at
  // 200.
  ValidateRect(top, &left);
  ASSERT_TRUE(GetUpdateRect(top, &update, FALSE));
  EXPECT_EQ(update.left, 200);
  ValidateRect(top, &right);
  EXPECT_FALSE(GetUpdateRect(top, &update, FALSE));
}

TEST_F(Geometry, AWindowThatIsNotSeenDrawsNothing) {
  // A control on a hidden page, drawing at once through its own DC (a
  // scroll bar set while another page is shown), leaves the screen alone.
  const COLORREF page_fill = RGB(0, 0, 200);
  HWND top = make({}, WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 200, 100);
  make(Filler(&page_fill), WS_CHILD | WS_VISIBLE, top, 0, 0, 200, 100);  // the page shown
  HWND hidden_page = make({}, WS_CHILD, top, 0, 0, 200, 100);
  // The control has the visible style itself and is unseen only because its parent is hidden.
  // Drawing must depend on the whole chain of parents and not on the window's own style.
  HWND control = make({}, WS_CHILD | WS_VISIBLE, hidden_page, 150, 0, 50, 100);
  drain();
  // Makes sure that the shown page is on the screen first, or the comparison after the drawing
  // would say nothing.
  ASSERT_EQ(ShownAt(top, 170, 50), page_fill);
  for (HWND h : {control, hidden_page}) {
    HDC dc = GetDC(h);
    RECT all{0, 0, 200, 100};
    HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
    FillRect(dc, &all, red);
    DeleteObject(red);
    ReleaseDC(h, dc);
  }
  // Column 170 lies under the control, which starts at 150, and column 20 only under the hidden
  // page. The two points so catch drawing by either window.
  EXPECT_EQ(ShownAt(top, 170, 50), page_fill);
  EXPECT_EQ(ShownAt(top, 20, 50), page_fill);
}

TEST_F(Geometry, OverlappingSiblingsLookTheSameWhetherPaintedOneByOneOrAllAtOnce) {
  const COLORREF upper_fill = RGB(0, 0, 200), lower_fill = RGB(0, 200, 0);
  HWND top = make({}, WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 200, 100);
  HWND upper = make(Filler(&upper_fill), WS_CHILD | WS_VISIBLE, top, 0, 0, 120, 100);  // made first: on top
  // The two share columns 80 to 120. Column 100 shows which of them is on top, and column 150
  // shows that the lower one was painted at all.
  HWND lower = make(Filler(&lower_fill), WS_CHILD | WS_VISIBLE, top, 80, 0, 120, 100);
  struct Road {
    const char* name;
    std::function<void()> paint;
  } const roads[] = {
      {"paint messages", [&] {
         InvalidateRect(upper, nullptr, TRUE);
         InvalidateRect(lower, nullptr, TRUE);
         drain();
       }},
      {"RedrawWindow", [&] {
         // RDW_UPDATENOW has the painting done before the call returns, so no drain is needed and
         // the message queue has no part in the order.
         RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
       }},
  };
  for (const Road& road : roads) {
    drain();
    road.paint();
    EXPECT_EQ(ShownAt(top, 100, 50), upper_fill) << road.name << ": the lower sibling covers the upper one";
    EXPECT_EQ(ShownAt(top, 150, 50), lower_fill) << road.name;
  }
}

TEST_F(Geometry, AChildThatClipsItsSiblingsLeavesThoseAboveItAlone) {
  // The lower of two overlapping children repaints alone: with
  // WS_CLIPSIBLINGS it keeps off the upper one, without it covers it.
  const COLORREF upper_fill = RGB(0, 0, 200), lower_fill = RGB(0, 200, 0);
  for (const bool clips : {true, false}) {
    HWND top = make({}, WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 200, 100);
    make(Filler(&upper_fill), WS_CHILD | WS_VISIBLE, top, 0, 0, 120, 100);
    HWND lower = make(Filler(&lower_fill), WS_CHILD | WS_VISIBLE | (clips ? WS_CLIPSIBLINGS : 0), top, 80, 0, 120, 100);
    drain();
    // Only the lower child is due to paint. If the upper one were invalidated too, it would paint
    // itself back over the overlap and hide the difference.
    InvalidateRect(lower, nullptr, TRUE);
    drain();
    EXPECT_EQ(ShownAt(top, 100, 50), clips ? upper_fill : lower_fill) << (clips ? "clipping" : "not clipping");
    EXPECT_EQ(ShownAt(top, 150, 50), lower_fill);
  }
}

TEST_F(Geometry, PaintGoesToShownInvalidWindowsParentsFirstBottomSiblingFirst) {
  // Windows invalidated in a scrambled order are painted as a walk of the
  // trees meets them: each window before its children, siblings from the
  // bottom of the z-order up (so an upper sibling stays on top where they
  // overlap, as after RedrawWindow); a hidden window (or one under a
  // hidden parent) waits until it is shown, and a destroyed one is never
  // painted.
  std::vector<HWND> painted;
  auto record = [&](HWND h, UINT msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
    if (msg != WM_PAINT) return 0;
    painted.push_back(h);
    // BeginPaint takes the window out of the waiting paints. As the message is marked as handled,
    // nothing else would do so, and drain would not end.
    PAINTSTRUCT ps;
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    handled = true;
    return 0;
  };
  HWND top = make(record, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, nullptr, 0, 0, 300, 200);
  HWND first = make(record, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, top, 0, 0, 100, 100);
  HWND second = make(record, WS_CHILD | WS_VISIBLE, top, 150, 0, 100, 100);
  HWND inner = make(record, WS_CHILD | WS_VISIBLE, first, 10, 10, 20, 20);  // made after `second`
  HWND hidden = make(record, WS_CHILD, top, 0, 150, 50, 40);
  HWND other = make(record, WS_POPUP, nullptr, 400, 0, 100, 100);  // hidden top-level
  HWND under_other = make(record, WS_CHILD | WS_VISIBLE, other, 0, 0, 50, 50);
  HWND doomed = make(record, WS_CHILD | WS_VISIBLE, top, 0, 120, 50, 20);
  drain();
  painted.clear();
  // Children come before parents here and the hidden windows are mixed in, so an implementation
  // that painted in order of invalidation would give a different list.
  for (HWND h : {doomed, under_other, inner, second, hidden, first, top}) InvalidateRect(h, nullptr, TRUE);
  DestroyWindow(doomed);
  drain();
  // The window first was made before second and so lies above it, which puts second ahead of it.
  // The grandchild inner follows its parent although it was made later than second.
  EXPECT_EQ(painted, (std::vector<HWND>{top, second, first, inner}));
  painted.clear();
  ShowWindow(hidden, SW_SHOW);
  drain();
  EXPECT_EQ(painted, (std::vector<HWND>{hidden}));
  painted.clear();
  // Shows the window without activating it. Its child has been waiting as well and may now be
  // painted, after its parent.
  ShowWindow(other, SW_SHOWNA);
  drain();
  ASSERT_FALSE(painted.empty());
  EXPECT_EQ(painted.front(), other);
  EXPECT_NE(std::find(painted.begin(), painted.end(), under_other), painted.end()) << "the child of a window shown";
  // Invalidated while shown, hidden before its paint, shown again.
  drain();
  painted.clear();
  InvalidateRect(second, nullptr, TRUE);
  ShowWindow(second, SW_HIDE);
  drain();
  // The invalidation made while the window was shown is held back once it is hidden. After it is
  // shown again it gives one paint, not one for each reason.
  EXPECT_EQ(std::count(painted.begin(), painted.end(), second), 0);
  ShowWindow(second, SW_SHOW);
  drain();
  EXPECT_EQ(std::count(painted.begin(), painted.end(), second), 1);
}

TEST_F(Geometry, ShowAndHideSendShowWindowAndTrackVisibilityOfTheChain) {
  HWND top = make();
  HWND child = make({}, WS_CHILD | WS_VISIBLE, top);
  EXPECT_FALSE(IsWindowVisible(child));  // parent hidden
  // ShowWindow returns whether the window was visible before the call and not whether it worked:
  // false when first shown, true when hidden again.
  EXPECT_FALSE(ShowWindow(top, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_TRUE(ShowWindow(top, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(top));
  EXPECT_EQ(TestWindows::get().seen(top, WM_SHOWWINDOW).size(), 2u);
}

TEST_F(Geometry, ShowWindowAsyncFromAnotherThreadIsCarriedOutByTheOwner) {
  HWND w = make();
  std::thread([&] { ShowWindowAsync(w, SW_SHOW); }).join();
  // The other thread has finished, yet nothing has changed: the request only waits in the queue of
  // the thread that owns the window, and is carried out when that thread drains it.
  EXPECT_FALSE(IsWindowVisible(w));
  drain();
  EXPECT_TRUE(IsWindowVisible(w));
}

}  // namespace
}  // namespace platform::ui
