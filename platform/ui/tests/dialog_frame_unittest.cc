// Dialogs against their owners and the default caption: where a template
// puts a top-level dialog (the owner's client area, the screen with
// DS_ABSALIGN or without an owner, always whole on the display), and the
// caption's close box (hit test, pressed and released over it closes the
// dialog as Cancel does; released elsewhere it does not).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/display.h"
#include "platform/ui/input_internal.h"
#include "platform/ui/tests/test_window.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

using testing::TestWindows;

struct DialogFrame : ::testing::Test {
  void TearDown() override {
    for (HWND h : made)
      if (IsWindow(h)) DestroyWindow(h);
  }
  HWND keep(HWND h) {
    made.push_back(h);
    return h;
  }
  std::vector<HWND> made;
};

POINT ClientOriginOf(HWND w) {
  POINT p{0, 0};
  ClientToScreen(w, &p);
  return p;
}

TEST_F(DialogFrame, TemplatePositionCountsFromTheOwnersClientAreaAndStaysOnTheDisplay) {
  HWND owner = keep(TestWindows::get().create({}, WS_POPUP | WS_CAPTION | WS_VISIBLE, nullptr, 300, 200, 400, 300));
  const POINT client = ClientOriginOf(owner);
  ASSERT_NE(client.x, 300);  // the owner's frame sits between its corner and its client area
  const RECT screen = display_bounds_of(RECT{300, 200, 700, 500});
  struct Case {
    const char* what;
    DWORD extra_style;
    bool owned;
    int x, y;
    POINT expect;
  };
  const Case cases[] = {
      {"owned", 0, true, 10, 20, {client.x + 10, client.y + 20}},
      {"owned, at the template's origin", 0, true, 0, 0, client},
      {"absolute", DS_ABSALIGN, true, 10, 20, {10, 20}},
      {"no owner", 0, false, 10, 20, {10, 20}},
      {"past the display's corner", 0, true, 5000, 5000, {screen.right - 200, screen.bottom - 100}},
      {"left of the display", DS_ABSALIGN, true, -300, -50, {screen.left, screen.top}},
  };
  for (const Case& c : cases) {
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | c.extra_style;
    t.x = c.x, t.y = c.y, t.cx = 200, t.cy = 100;
    HWND d = keep(CreateDialogIndirectParamA(nullptr, &t, c.owned ? owner : nullptr, nullptr, 0));
    ASSERT_TRUE(d) << c.what;
    RECT r{};
    GetWindowRect(d, &r);
    EXPECT_EQ(r.left, c.expect.x) << c.what;
    EXPECT_EQ(r.top, c.expect.y) << c.what;
    EXPECT_EQ(r.right - r.left, 200) << c.what;
  }
}

TEST_F(DialogFrame, AChildDialogKeepsItsPlaceInTheParent) {
  HWND parent = keep(TestWindows::get().create({}, WS_POPUP | WS_CAPTION | WS_VISIBLE, nullptr, 300, 200, 400, 300));
  DialogTemplate t;
  t.style = WS_CHILD | WS_VISIBLE;
  t.x = 7, t.y = 9, t.cx = 50, t.cy = 40;
  HWND d = keep(CreateDialogIndirectParamA(nullptr, &t, parent, nullptr, 0));
  ASSERT_TRUE(d);
  POINT at{0, 0};
  ClientToScreen(d, &at);
  const POINT client = ClientOriginOf(parent);
  EXPECT_EQ(at.x, client.x + 7);
  EXPECT_EQ(at.y, client.y + 9);
}

// The close box's middle in screen coordinates (none: {-1, -1}), from the
// hit test over the window's top right corner.
POINT CloseBoxMiddle(HWND d) {
  RECT r{};
  GetWindowRect(d, &r);
  RECT box{r.right, r.bottom, r.left, r.top};
  for (int y = r.top; y < r.top + 40; ++y)
    for (int x = r.right - 60; x < r.right; ++x)
      if (SendMessageA(d, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE)
        box = RECT{std::min<LONG>(box.left, x), std::min<LONG>(box.top, y), std::max<LONG>(box.right, x),
                   std::max<LONG>(box.bottom, y)};
  if (box.left > box.right) return POINT{-1, -1};
  return POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
}

TEST_F(DialogFrame, OnlyACaptionWithASystemMenuHasACloseBoxAtItsRightEnd) {
  struct Case {
    const char* what;
    DWORD style;
    bool box;
  };
  const Case cases[] = {
      {"caption and system menu", WS_POPUP | WS_CAPTION | WS_SYSMENU, true},
      {"caption only", WS_POPUP | WS_CAPTION, false},
      {"system menu without a caption", WS_POPUP | WS_SYSMENU | WS_BORDER, false},
  };
  for (const Case& c : cases) {
    DialogTemplate t;
    t.style = c.style;
    t.x = 100, t.y = 100, t.cx = 240, t.cy = 160;
    HWND d = keep(CreateDialogIndirectParamA(nullptr, &t, nullptr, nullptr, 0));
    ASSERT_TRUE(d) << c.what;
    const POINT box = CloseBoxMiddle(d);
    EXPECT_EQ(box.x >= 0, c.box) << c.what;
    if (!c.box) continue;
    RECT r{};
    GetWindowRect(d, &r);
    POINT origin = ClientOriginOf(d);
    EXPECT_GT(box.x, r.right - 30) << c.what;
    EXPECT_LT(box.y, origin.y) << c.what;  // in the caption, above the client area
    // The rest of the caption still drags.
    EXPECT_EQ(SendMessageA(d, WM_NCHITTEST, 0, MAKELPARAM(r.left + 40, box.y)), HTCAPTION) << c.what;
  }
}

// A modal dialog that, once shown, gets the pointer input `script` gives it
// (raw presses, moves and releases at screen points), then ends with 99 if
// nothing ended it once the queue has settled.
struct PointerStep {
  RawMouse kind;
  POINT at;
};
std::vector<PointerStep> g_pointer_script;
constexpr UINT kRunPointerScript = WM_USER + 71;
constexpr UINT kGiveUpOnPointer = WM_USER + 72;

INT_PTR CALLBACK scripted_dialog(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: PostMessageA(dlg, kRunPointerScript, 0, 0); return TRUE;
    case kRunPointerScript: {
      const POINT box = CloseBoxMiddle(dlg);
      for (const PointerStep& p : g_pointer_script) {
        const POINT at{p.at.x < 0 ? box.x : p.at.x, p.at.y < 0 ? box.y : p.at.y};
        const WPARAM buttons = p.kind == RawMouse::kLeftUp ? 0 : MK_LBUTTON;
        PostMessageA(dlg, kRawMouseMessage, pack_raw_mouse(p.kind, buttons, 0), MAKELPARAM(at.x, at.y));
      }
      PostMessageA(dlg, kGiveUpOnPointer, 0, 0);
      return TRUE;
    }
    case kGiveUpOnPointer:
      // Goes round the queue a few times first, behind whatever the input
      // posted (the close and the Cancel it turns into).
      if (wp < 4) PostMessageA(dlg, kGiveUpOnPointer, wp + 1, 0);
      else EndDialog(dlg, 99);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDCANCEL) EndDialog(dlg, IDCANCEL);
      return TRUE;
    default: return FALSE;
  }
}

TEST_F(DialogFrame, ThePressedCloseBoxClosesTheDialogAsCancelOnlyWhenReleasedOverIt) {
  const POINT kOnBox{-1, -1};  // filled in with the box's middle
  const POINT kAway{150, 150};
  struct Case {
    const char* what;
    std::vector<PointerStep> script;
    INT_PTR result;
  };
  const Case cases[] = {
      {"pressed and released on the box", {{RawMouse::kLeftDown, kOnBox}, {RawMouse::kLeftUp, kOnBox}}, IDCANCEL},
      {"dragged off the box and released",
       {{RawMouse::kLeftDown, kOnBox}, {RawMouse::kMove, kAway}, {RawMouse::kLeftUp, kAway}},
       99},
      {"dragged off and back on",
       {{RawMouse::kLeftDown, kOnBox}, {RawMouse::kMove, kAway}, {RawMouse::kMove, kOnBox}, {RawMouse::kLeftUp, kOnBox}},
       IDCANCEL},
  };
  for (const Case& c : cases) {
    g_pointer_script = c.script;
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.x = 100, t.y = 100, t.cx = 240, t.cy = 160;
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &t, nullptr, scripted_dialog, 0), c.result) << c.what;
    EXPECT_EQ(GetCapture(), nullptr) << c.what;
  }
}

}  // namespace
}  // namespace platform::ui
