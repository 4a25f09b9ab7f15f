// The framework classes: message maps, CDialog with a template built in
// code, DoModal ended from a posted message, CString as the text type,
// CImage PNG round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "platform/ui/afx_temporaries.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/display.h"
#include "platform/ui/tests/test_window.h"

namespace {

// Counter and AskDialog both map this message, each to a handler of its own: the number gets its
// meaning from the class whose map is searched.
constexpr UINT WM_TILE_UPDATE = WM_USER + 210;
constexpr int IDD_ASK = 9001;
constexpr int IDC_NAME = 1001;
constexpr int IDC_GO = 1002;

// Records what its handlers receive, so that a test can tell from the counters and last values
// whether a message was routed here and with which arguments.
class Counter : public CWnd {
 public:
  int painted = 0;
  int created = 0;
  int timer_ticks = 0;
  WPARAM last_update = 0;
  int clicks = 0;
  CPoint last_click;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs) {
    ++created;
    // The base's answer is passed on because it decides whether creation goes ahead; -1 from
    // WM_CREATE makes CreateEx fail.
    return CWnd::OnCreate(cs);
  }
  afx_msg void OnPaint() {
    // Constructing the CPaintDC is what validates the window. Without it WM_PAINT would stay due
    // and pump() would never run dry.
    CPaintDC dc(this);
    ++painted;
  }
  afx_msg void OnTimer(UINT_PTR) { ++timer_ticks; }
  afx_msg LRESULT OnTileUpdate(WPARAM wp, LPARAM) {
    last_update = wp;
    // An arbitrary value that default handling would not return, so a test seeing 55 knows that
    // the handler's own result came back through SendMessage.
    return 55;
  }
  afx_msg void OnLButtonDown(UINT, CPoint p) {
    ++clicks;
    last_click = p;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Counter, CWnd)
  ON_WM_CREATE()
  ON_WM_PAINT()
  ON_WM_TIMER()
  ON_MESSAGE(WM_TILE_UPDATE, OnTileUpdate)
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

// A derived class whose own map adds a handler and leaves the base's in force.
class LoudCounter : public Counter {
 public:
  int closes = 0;

 protected:
  // Leaves out CWnd::OnClose, whose default handling destroys the window; the test relies on the
  // window surviving WM_CLOSE.
  afx_msg void OnClose() { ++closes; }
  DECLARE_MESSAGE_MAP()
};

// Naming Counter as the base chains the maps: a message not found here is looked up in Counter's
// map and then in CWnd's.
BEGIN_MESSAGE_MAP(LoudCounter, Counter)
  ON_WM_CLOSE()
END_MESSAGE_MAP()

void pump() {
  // Runs until the queue is empty and never waits, so whatever a test wants handled must already
  // be posted or due when this is called.
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

TEST(MessageMap, HandlersOfTheClassAndItsBasesAreCalled) {
  LoudCounter w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, "counter", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr));
  EXPECT_EQ(w.created, 1);
  EXPECT_EQ(CWnd::FromHandlePermanent(w.m_hWnd), &w);
  pump();
  // Exactly one: the paint due from showing the window was handled once and validated, and nothing
  // invalidated it again.
  EXPECT_EQ(w.painted, 1);
  EXPECT_EQ(w.SendMessage(WM_TILE_UPDATE, 9, 0), 55);
  EXPECT_EQ(w.last_update, 9u);
  w.SendMessage(WM_CLOSE);
  EXPECT_EQ(w.closes, 1);
  EXPECT_TRUE(::IsWindow(w.m_hWnd));  // OnClose did not call the default
  // MAKELPARAM puts x in the low word and y in the high one; the map entry unpacks them into
  // CPoint(7, 8).
  w.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 8));
  EXPECT_EQ(w.clicks, 1);
  EXPECT_EQ(w.last_click, CPoint(7, 8));
  // Kept because DestroyWindow clears m_hWnd, and the old handle is needed to show that the
  // permanent map has forgotten it.
  HWND h = w.m_hWnd;
  w.DestroyWindow();
  EXPECT_EQ(w.m_hWnd, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
}

TEST(MessageMap, UserMessagesPostedFromAnotherThreadReachTheHandler) {
  Counter w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, "counter", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
  // The join comes before pump() so that the message is certain to be queued by then; the handler
  // still runs on this thread, which owns the window.
  std::thread([&] { ::PostMessageA(w.m_hWnd, WM_TILE_UPDATE, 77, 0); }).join();
  pump();
  EXPECT_EQ(w.last_update, 77u);
}

TEST(MessageMap, SubclassedWindowKeepsItsPreviousProcedureForDefaults) {
  Counter plain;
  ASSERT_TRUE(plain.CreateEx(0, nullptr, "plain", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  // Detach parts the wrapper from the window without destroying it, so `sub` can take over a live
  // handle and `plain` no longer answers for it.
  HWND h = plain.Detach();
  Counter sub;
  ASSERT_TRUE(sub.SubclassWindow(h));
  EXPECT_EQ(sub.SendMessage(WM_TILE_UPDATE, 3, 0), 55);
  CString text;
  sub.GetWindowText(text);
  EXPECT_EQ(text, "plain");  // WM_GETTEXT went on to the default handling
  sub.DestroyWindow();
}

// Closes itself: OnInitDialog posts a message whose handler reads the text back and ends the
// dialog, so DoModal returns without any input.
class AskDialog : public CDialog {
 public:
  AskDialog() : CDialog(IDD_ASK) {}
  CString typed;
  bool initialised = false;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    initialised = true;
    SetDlgItemText(IDC_NAME, "Kim");
    // Posted, not sent, so it waits until the modal loop runs and EndDialog is called from within
    // that loop. The IDOK in wParam is what DoModal returns in the end.
    PostMessage(WM_TILE_UPDATE, IDOK, 0);
    return TRUE;
  }
  afx_msg LRESULT OnFinish(WPARAM wp, LPARAM) {
    // Read before EndDialog, because the control is gone once the modal run is over.
    GetDlgItemText(IDC_NAME, typed);
    EndDialog(static_cast<int>(wp));
    return 0;
  }
  afx_msg void OnGo() { EndDialog(IDC_GO); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(AskDialog, CDialog)
  ON_MESSAGE(WM_TILE_UPDATE, OnFinish)
  ON_BN_CLICKED(IDC_GO, OnGo)
END_MESSAGE_MAP()

void register_ask_template() {
  platform::ui::testing::TestWindows::get();  // the item class
  platform::ui::DialogTemplate t;
  t.title = "Ask";
  t.cx = 200;
  t.cy = 120;
  t.items.push_back({"ZarnTestWindow", "", IDC_NAME, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 10, 10, 100, 20});
  platform::ui::register_dialog_template(IDD_ASK, t);
}

TEST(Dialog, DoModalEndsWithEndDialogFromAPostedMessage) {
  register_ask_template();
  AskDialog dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(dlg.initialised);
  EXPECT_EQ(dlg.typed, "Kim");
  EXPECT_EQ(dlg.m_hWnd, nullptr);  // the window is gone after DoModal
}

// Ends through a command instead of the posted update message.
class CommandDialog : public AskDialog {
 protected:
  BOOL OnInitDialog() override {
    // Calls CDialog's version and skips AskDialog's on purpose: that one posts the message that
    // would end the dialog with IDOK first.
    CDialog::OnInitDialog();
    // With no IDC_GO control in the template, lParam is null and the handler is found from the id
    // and notification code in wParam alone.
    PostMessage(WM_COMMAND, MAKEWPARAM(IDC_GO, BN_CLICKED), 0);
    return TRUE;
  }
};

TEST(Dialog, CommandsReachTheirHandlersAndEscapeCancels) {
  register_ask_template();
  CommandDialog by_command;
  EXPECT_EQ(by_command.DoModal(), IDC_GO);

  class Cancelled : public AskDialog {
   protected:
    BOOL OnInitDialog() override {
      CDialog::OnInitDialog();
      // The key goes to the dialog window itself, and no class here handles it, so the cancel has
      // to come from the framework's own treatment of Escape.
      PostMessage(WM_KEYDOWN, VK_ESCAPE, 0);
      return TRUE;
    }
  } by_escape;
  EXPECT_EQ(by_escape.DoModal(), IDCANCEL);
}

// Made first and run later: OnInitDialog has run and the window waits
// hidden until RunModal shows it; the run ends as DoModal's would, with
// the window gone.
TEST(Dialog, CreateModalThenRunModalIsDoModalInTwoSteps) {
  register_ask_template();
  AskDialog dlg;
  ASSERT_TRUE(dlg.CreateModal());
  ASSERT_NE(dlg.m_hWnd, nullptr);
  // By now AskDialog has already posted its finishing message. It stays queued while the dialog is
  // hidden and is handled when RunModal pumps, which is why the run ends with IDOK.
  EXPECT_TRUE(dlg.initialised);
  EXPECT_FALSE(::IsWindowVisible(dlg.m_hWnd));
  EXPECT_EQ(dlg.RunModal(), IDOK);
  EXPECT_EQ(dlg.typed, "Kim");
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_EQ(dlg.RunModal(), -1);  // nothing left to run
}

TEST(Dialog, MissingTemplateFailsWithMinusOne) {
  CDialog none(424242);
  EXPECT_EQ(none.DoModal(), -1);
}

// A popup centred on its owner stays on the owner's display, as MFC keeps
// it; a child is centred wherever that falls.
TEST(Window, CenterWindowKeepsAPopupOnTheDisplay) {
  // The expected corners are derived from the display's size, so the cases hold at whatever
  // resolution the test runs. The popup is 300x460 throughout.
  const RECT screen = platform::ui::display_primary_bounds();
  const int sw = screen.right - screen.left, sh = screen.bottom - screen.top;
  struct Case {
    const char* name;
    // Second case: (953 - 300) / 2 = 326, while (404 - 460) / 2 = -28 is moved to the top edge, 0.
    // Third case: the owner's centre is (sw + 100, sh + 50), so the popup would start at (sw - 50,
    // sh - 180) and is pulled back to (sw - 300, sh - 460).
    CRect owner;
    CPoint expected;  // the popup's top-left corner
  } cases[] = {
      {"owner in the middle", CRect(sw / 2 - 200, sh / 2 - 100, sw / 2 + 200, sh / 2 + 100),
       CPoint(sw / 2 - 150, sh / 2 - 230)},
      {"owner at the top-left, shorter than the popup", CRect(0, 0, 953, 404), CPoint(326, 0)},
      {"owner past the right and bottom edges", CRect(sw - 100, sh - 50, sw + 300, sh + 150),
       CPoint(sw - 300, sh - 460)},
  };
  for (const Case& c : cases) {
    CWnd owner, popup;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_POPUP, c.owner.left, c.owner.top, c.owner.Width(),
                               c.owner.Height(), nullptr, nullptr));
    ASSERT_TRUE(popup.CreateEx(0, nullptr, "popup", WS_POPUP, 0, 0, 300, 460, nullptr, nullptr));
    // The owner is passed in because the popup was created without one.
    popup.CenterWindow(&owner);
    CRect placed;
    popup.GetWindowRect(&placed);
    EXPECT_EQ(placed.TopLeft(), c.expected) << c.name;
    EXPECT_EQ(placed.Size(), CSize(300, 460)) << c.name;
    popup.DestroyWindow();
    owner.DestroyWindow();
  }

  CWnd parent, child;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "parent", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr));
  ASSERT_TRUE(child.CreateEx(0, nullptr, "child", WS_CHILD, 0, 0, 300, 460, parent.m_hWnd, nullptr));
  child.CenterWindow();
  CRect placed;
  child.GetWindowRect(&placed);
  // (200 - 300) / 2 = -50 and (100 - 460) / 2 = -180, with no correction. The parent sits at the
  // screen's origin, so screen and parent coordinates agree.
  EXPECT_EQ(placed.TopLeft(), CPoint(-50, -180));
  child.DestroyWindow();
  parent.DestroyWindow();
}

TEST(Types, RectPointSize) {
  CRect r(10, 20, 110, 70);
  EXPECT_EQ(r.Width(), 100);
  EXPECT_EQ(r.Height(), 50);
  EXPECT_EQ(r.CenterPoint(), CPoint(60, 45));
  // Takes 5 from each side, so the width drops by 10 to 90 and the height to 40; moving the
  // rectangle later keeps that size.
  r.DeflateRect(5, 5);
  EXPECT_EQ(r, CRect(15, 25, 105, 65));
  EXPECT_TRUE(r.PtInRect(CPoint(15, 25)));
  // The right edge is exclusive: x = 105 is outside while x = 15, the left edge, is inside.
  EXPECT_FALSE(r.PtInRect(CPoint(105, 25)));
  r.MoveToXY(0, 0);
  EXPECT_EQ(r.Size(), CSize(90, 40));
}

TEST(Image, PngRoundTripThroughCImage) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("zarn_ui_img_" + std::to_string(getpid()) + ".png")).string();
  CImage made;
  ASSERT_TRUE(made.Create(3, 2, 32));
  HDC dc = made.GetDC();
  // Two different colours in opposite corners: a picture that came back flipped or with red and
  // blue exchanged would fail the comparison.
  SetPixel(dc, 0, 0, RGB(255, 0, 0));
  SetPixel(dc, 2, 1, RGB(0, 0, 255));
  // The context is given back before saving, since the image's bitmap is selected into it until
  // then.
  made.ReleaseDC();
  ASSERT_EQ(made.Save(path.c_str()), 0);
  CImage loaded;
  ASSERT_EQ(loaded.Load(path.c_str()), 0);
  EXPECT_EQ(loaded.GetWidth(), 3);
  EXPECT_EQ(loaded.GetHeight(), 2);
  HDC l = loaded.GetDC();
  EXPECT_EQ(GetPixel(l, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(l, 2, 1), RGB(0, 0, 255));
  loaded.ReleaseDC();
  std::remove(path.c_str());
  CImage bad;
  EXPECT_NE(bad.Load("/nonexistent/picture.png"), 0);
  EXPECT_TRUE(bad.IsNull());
}

// A picture registered by its file is read at its first load and kept:
// the file changing afterwards changes nothing; a file that cannot be
// read gives no picture.
TEST(Image, BitmapFilesAreReadAtTheirFirstLoad) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("zarn_ui_res_" + std::to_string(getpid()) + ".png")).string();
  // Returns nothing because gtest's ASSERT macros can only be used in a function returning void.
  auto save = [&](COLORREF colour) {
    CImage made;
    ASSERT_TRUE(made.Create(2, 2, 32));
    HDC dc = made.GetDC();
    for (int i = 0; i < 4; ++i) SetPixel(dc, i % 2, i / 2, colour);
    made.ReleaseDC();
    ASSERT_EQ(made.Save(path.c_str()), 0);
  };
  // Uses up the bitmap it is given. The old object is selected back first, because GDI does not
  // delete a bitmap that is still selected into a context.
  auto pixel = [](HBITMAP b) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, b);
    const COLORREF c = GetPixel(dc, 1, 1);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(b);
    return c;
  };
  save(RGB(255, 0, 0));
  platform::ui::register_bitmap_file(9101, path);
  platform::ui::register_bitmap_file(9102, "/nonexistent/picture.png");
  save(RGB(0, 0, 255));  // before the first load: this one is read
  HBITMAP first = LoadBitmapA(nullptr, MAKEINTRESOURCEA(9101));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(pixel(first), RGB(0, 0, 255));
  save(RGB(0, 255, 0));
  // The file is green by now and the first bitmap has been deleted, so blue can only come from the
  // picture kept since the first load.
  HBITMAP second = LoadBitmapA(nullptr, MAKEINTRESOURCEA(9101));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(pixel(second), RGB(0, 0, 255));
  EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(9102)), nullptr);
  // Asked a second time to show that a failed load does not leave something behind that the next
  // load would return.
  EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(9102)), nullptr);
  std::remove(path.c_str());
}

// Every load of a picture is a bitmap of its own: drawing into one (a
// control painting over its picture) shows in no other load, earlier or
// later.
TEST(Image, LoadedBitmapsAreTheirOwnWhenDrawnInto) {
  auto with_dc = [](HBITMAP b, auto&& fn) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, b);
    fn(dc);
    SelectObject(dc, old);
    DeleteDC(dc);
  };
  HBITMAP picture = CreateCompatibleBitmap(nullptr, 2, 2);
  with_dc(picture, [](HDC dc) {
    for (int i = 0; i < 4; ++i) SetPixel(dc, i % 2, i / 2, RGB(0, 0, 255));
  });
  platform::ui::register_bitmap_resource(9103, picture);
  auto pixel = [&](HBITMAP b) {
    // Stays CLR_INVALID if the pixel cannot be read, which matches none of the expected colours.
    COLORREF c = CLR_INVALID;
    with_dc(b, [&](HDC dc) { c = GetPixel(dc, 1, 1); });
    return c;
  };
  HBITMAP first = LoadBitmapA(nullptr, MAKEINTRESOURCEA(9103));
  HBITMAP second = LoadBitmapA(nullptr, MAKEINTRESOURCEA(9103));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);
  with_dc(first, [](HDC dc) { PatBlt(dc, 0, 0, 2, 2, WHITENESS); });
  EXPECT_EQ(pixel(first), RGB(255, 255, 255));
  EXPECT_EQ(pixel(second), RGB(0, 0, 255)) << "an earlier load changed";
  // Loaded after the drawing, so it would come out white if `first` shared its pixels with the
  // registered picture.
  HBITMAP third = LoadBitmapA(nullptr, MAKEINTRESOURCEA(9103));
  EXPECT_EQ(pixel(third), RGB(0, 0, 255)) << "a later load changed";
  for (HBITMAP b : {first, second, third}) DeleteObject(b);
}

// Wrappers of handles: one per live handle, the same object for as long as
// the handle lives, however many others come and go; those of dead handles
// are dropped, so the table stays within a bound of the live ones.
TEST(Wrappers, LiveHandlesKeepTheirWrapperAndDeadOnesAreDropped) {
  struct Wrapper {
    int made = 0;
  };
  platform::ui::Temporaries<int, Wrapper> wrappers;
  std::vector<bool> alive(5000, false);
  // The table asks this about the handles it holds, so a handle must be marked alive before get()
  // is called for it.
  auto is_alive = [&](int h) { return alive[static_cast<std::size_t>(h)]; };
  std::vector<Wrapper*> kept;
  for (int h = 0; h < 100; ++h) {
    alive[static_cast<std::size_t>(h)] = true;
    // Addresses are kept, not copies: the test is about identity, so a wrapper dropped and made
    // anew would normally show up as a different pointer.
    kept.push_back(&wrappers.get(h, is_alive));
  }
  std::size_t largest = 0;
  for (int h = 100; h < 5000; ++h) {
    alive[static_cast<std::size_t>(h)] = true;
    wrappers.get(h, is_alive);
    alive[static_cast<std::size_t>(h)] = false;  // a temporary handle, gone at once
    // Measured after each handle dies, so the peak is caught and not only the final size.
    largest = std::max(largest, wrappers.size());
  }
  for (int h = 0; h < 100; ++h) EXPECT_EQ(&wrappers.get(h, is_alive), kept[static_cast<std::size_t>(h)]) << h;
  // With 100 handles alive the limit is 201; keeping every wrapper would have reached 5000.
  EXPECT_LE(largest, 2u * 100u + 1u) << "dead handles' wrappers were kept";
}

TEST(MemoryContext, OffscreenCanvasCopiedToTheWindowInOneBlit) {
  Counter w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, "memo", WS_POPUP | WS_VISIBLE, 0, 0, 20, 10, nullptr, nullptr));
  // Handles the paint due from showing the window first, so that it cannot come later and
  // interfere with the pixels drawn below.
  pump();
  CClientDC target(&w);
  CDC memory;
  ASSERT_TRUE(memory.CreateCompatibleDC(&target));
  CBitmap canvas;
  ASSERT_TRUE(canvas.CreateCompatibleBitmap(&target, 20, 10));
  CBitmap* old = memory.SelectObject(&canvas);
  memory.FillSolidRect(0, 0, 20, 10, RGB(1, 2, 3));
  target.BitBlt(0, 0, 20, 10, &memory, 0, 0, SRCCOPY);
  // `canvas` is declared after `memory` and so destroyed before it; it must be out of the context
  // by then for its bitmap to be deleted.
  memory.SelectObject(old);
  // The last pixel of the 20x10 area, which is reached only if the copy covered the full width and
  // height.
  EXPECT_EQ(target.GetPixel(19, 9), RGB(1, 2, 3));
  EXPECT_EQ(canvas.GetSize(), CSize(20, 10));
}

}  // namespace
