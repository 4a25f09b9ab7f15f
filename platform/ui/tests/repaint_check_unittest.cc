// The repaint check on windows of the test class: a paint that was lost (a
// child validated without drawing, a child moved without redrawing) is
// found with its area, a window painted right reports nothing, and the
// check leaves the thread's queue and the window as it found them.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <map>

#include <unistd.h>

#include "platform/ui/gdi.h"
#include "platform/ui/testing/repaint_check.h"
#include "platform/ui/tests/test_window.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

using testing::TestWindows;

// Two colours a window paints itself with; a paint can be dropped: the
// window is validated and nothing is drawn, as a lost paint leaves it.
struct Painted {
  COLORREF colour = RGB(40, 80, 160);
  bool drop_next = false;
};

class RepaintCheck : public ::testing::Test {
 protected:
  void TearDown() override {
    for (HWND h : made_)
      if (IsWindow(h)) DestroyWindow(h);
    testing::settle_paints();
  }
  HWND Make(DWORD style, HWND parent, RECT place, COLORREF colour) {
    auto state = std::make_shared<Painted>();
    state->colour = colour;
    HWND h = TestWindows::get().create(
        [state](HWND hwnd, UINT msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
          if (msg == WM_ERASEBKGND) {
            handled = true;
            return 1;  // the paint covers everything
          }
          if (msg != WM_PAINT) return 0;
          handled = true;
          PAINTSTRUCT ps;
          HDC dc = BeginPaint(hwnd, &ps);
          if (!state->drop_next) {
            RECT all{};
            GetClientRect(hwnd, &all);
            HBRUSH brush = CreateSolidBrush(state->colour);
            FillRect(dc, &all, brush);
            DeleteObject(brush);
          }
          state->drop_next = false;
          EndPaint(hwnd, &ps);
          return 0;
        },
        style, parent, place.left, place.top, place.right - place.left, place.bottom - place.top);
    states_[h] = state;
    made_.push_back(h);
    return h;
  }
  // A 200x150 pop-up with a 60x40 child at (20,30).
  void MakePair(DWORD style = WS_POPUP) {
    top_ = Make(style | WS_VISIBLE, nullptr, RECT{300, 200, 500, 350}, RGB(230, 230, 230));
    child_ = Make(WS_CHILD | WS_VISIBLE, top_, RECT{20, 30, 80, 70}, RGB(40, 80, 160));
    testing::settle_paints();
  }
  // The child's place in the top-level window's picture.
  RECT ChildInPicture() {
    RECT top{}, child{};
    GetWindowRect(top_, &top);
    GetWindowRect(child_, &child);
    OffsetRect(&child, -top.left, -top.top);
    return child;
  }
  // The child changes colour and the paint that should show it is lost.
  void LoseChildsPaint(COLORREF colour = RGB(200, 40, 40)) {
    states_[child_]->colour = colour;
    states_[child_]->drop_next = true;
    InvalidateRect(child_, nullptr, TRUE);
    testing::settle_paints();
  }

  std::vector<HWND> made_;
  std::map<HWND, std::shared_ptr<Painted>> states_;
  HWND top_ = nullptr, child_ = nullptr;
};

TEST_F(RepaintCheck, AWindowPaintedRightReportsNothing) {
  for (DWORD style : {DWORD{WS_POPUP}, DWORD{WS_OVERLAPPED | WS_CAPTION}}) {
    SCOPED_TRACE(style);
    MakePair(style);
    // A change painted through the ordinary road.
    states_[child_]->colour = RGB(10, 160, 60);
    InvalidateRect(child_, nullptr, TRUE);
    const testing::RepaintResult r = testing::check_repaint(top_);
    ASSERT_TRUE(r.taken) << r.failure;
    EXPECT_TRUE(r.stable()) << r.Describe();
    EXPECT_EQ(r.pixels, 0);
    EXPECT_REPAINT_STABLE(top_, "a window painted right");
  }
}

TEST_F(RepaintCheck, AChildsLostPaintIsFoundAtTheChild) {
  MakePair();
  LoseChildsPaint();
  const testing::RepaintResult r = testing::check_repaint(top_);
  ASSERT_TRUE(r.taken) << r.failure;
  const RECT child = ChildInPicture();
  EXPECT_EQ(r.area.left, child.left);
  EXPECT_EQ(r.area.top, child.top);
  EXPECT_EQ(r.area.right, child.right);
  EXPECT_EQ(r.area.bottom, child.bottom);
  EXPECT_EQ(r.pixels, 60 * 40);
  ASSERT_FALSE(r.children.empty());
  EXPECT_NE(r.children[0].find("(20,30)-(80,70)"), std::string::npos) << r.children[0];
  // The check repainted it: the window now shows what it holds.
  EXPECT_TRUE(testing::check_repaint(top_).stable());
}

// A child moved without a redraw leaves its picture at the old place and
// shows the parent's at the new one.
TEST_F(RepaintCheck, AChildMovedWithoutRedrawIsFoundAtBothPlaces) {
  struct Case {
    const char* what;
    UINT flags;
    long pixels;
    RECT area;
  } const cases[] = {
      {"moved without redraw", SWP_NOREDRAW, 2 * 60 * 40, RECT{20, 30, 160, 70}},
      {"moved", 0, 0, RECT{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakePair();
    SetWindowPos(child_, nullptr, 100, 30, 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE | c.flags);
    const testing::RepaintResult r = testing::check_repaint(top_);
    ASSERT_TRUE(r.taken) << r.failure;
    EXPECT_EQ(r.pixels, c.pixels) << r.Describe();
    if (c.pixels == 0) continue;
    EXPECT_EQ(r.area.left, c.area.left);
    EXPECT_EQ(r.area.top, c.area.top);
    EXPECT_EQ(r.area.right, c.area.right);
    EXPECT_EQ(r.area.bottom, c.area.bottom);
  }
}

// A child whose paint never validates it stays waiting for its paint
// however many paint messages it gets: it is named, and the check ends.
TEST_F(RepaintCheck, AChildThatStaysInvalidIsNamed) {
  MakePair();
  HWND stuck = TestWindows::get().create(
      [](HWND, UINT msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
        if (msg != WM_PAINT) return 0;
        handled = true;  // no BeginPaint: the window stays invalid
        return 0;
      },
      WS_CHILD | WS_VISIBLE, top_, 100, 30, 40, 20);
  made_.push_back(stuck);
  InvalidateRect(stuck, nullptr, TRUE);
  const testing::RepaintResult r = testing::check_repaint(top_);
  ASSERT_TRUE(r.taken) << r.failure;
  ASSERT_EQ(r.unpainted.size(), 1u);
  EXPECT_NE(r.unpainted[0].find("(0,0)-(40,20)"), std::string::npos) << r.unpainted[0];
  ValidateRect(stuck, nullptr);
}

TEST_F(RepaintCheck, IgnoredRectanglesAreLeftOutAndPicturesAreWritten) {
  MakePair();
  LoseChildsPaint();
  testing::RepaintOptions options;
  options.ignore = {RECT{0, 0, 50, 150}};  // the child's left half
  options.dump_stem = (std::filesystem::temp_directory_path() / ("repaint-self-" + std::to_string(getpid()))).string();
  const testing::RepaintResult r = testing::check_repaint(top_, options);
  ASSERT_TRUE(r.taken) << r.failure;
  EXPECT_EQ(r.pixels, 30 * 40);
  EXPECT_EQ(r.area.left, 50);
  ASSERT_EQ(r.written.size(), 3u);
  for (const std::string& path : r.written) {
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    EXPECT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS) << path;
    EXPECT_EQ(cairo_image_surface_get_width(png), 200) << path;
    if (path.ends_with(".diff.png")) {
      cairo_surface_flush(png);
      const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(png) +
                                                               45 * cairo_image_surface_get_stride(png));
      EXPECT_EQ(row[60], 0xFFFF0000u) << "a changed pixel is red";
      EXPECT_NE(row[150], 0xFFFF0000u);
    }
    cairo_surface_destroy(png);
    std::filesystem::remove(path);
  }
}

TEST_F(RepaintCheck, TheFailureNamesTheWindowAndTheArea) {
  MakePair();
  LoseChildsPaint();
  const ::testing::AssertionResult r = testing::RepaintStable("top_", "\"x\"", top_, "the test pop-up after a change");
  ASSERT_FALSE(r);
  const std::string text = r.message();
  EXPECT_NE(text.find("the test pop-up after a change"), std::string::npos) << text;
  EXPECT_NE(text.find("area (20,30)-(80,70) 60x40"), std::string::npos) << text;
  EXPECT_NE(text.find("2400 pixels"), std::string::npos) << text;
  // Its pictures are named after the test and the window, and exist.
  const std::string stem = "repaint-repaintcheck_thefailurenamesthewindowandthearea-the_test_pop_up_after_a_change";
  for (const char* suffix : {".before.png", ".after.png", ".diff.png"}) {
    EXPECT_NE(text.find(stem + suffix), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::remove(stem + suffix)) << suffix;
  }
  // The macro's form fails the test it sits in.
  LoseChildsPaint(RGB(250, 200, 0));
  EXPECT_NONFATAL_FAILURE(EXPECT_REPAINT_STABLE(top_, "the pop-up"), "the pop-up");
  for (const char* suffix : {".before.png", ".after.png", ".diff.png"})
    std::filesystem::remove("repaint-repaintcheck_thefailurenamesthewindowandthearea-the_pop_up" + std::string(suffix));
}

TEST_F(RepaintCheck, AHiddenWindowIsNoPass) {
  MakePair();
  ShowWindow(top_, SW_HIDE);
  const testing::RepaintResult r = testing::check_repaint(top_);
  EXPECT_FALSE(r.taken);
  EXPECT_FALSE(r.stable());
  EXPECT_NE(r.failure.find("hidden"), std::string::npos);
  EXPECT_NONFATAL_FAILURE(EXPECT_REPAINT_STABLE(top_, "the hidden pop-up"), "no picture");
}

// Only paint messages are handled: what was posted or is due stays queued,
// and the window is left valid.
TEST_F(RepaintCheck, TheQueueAndTheWindowAreLeftAsTheyWere) {
  MakePair();
  PostMessageA(child_, WM_USER + 7, 1, 2);
  PostMessageA(nullptr, WM_USER + 8, 3, 4);
  TestWindows::get().clear();
  EXPECT_TRUE(testing::check_repaint(top_).stable());
  EXPECT_TRUE(TestWindows::get().seen(child_, WM_USER + 7).empty()) << "a posted message was dispatched";
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, child_, WM_USER + 7, WM_USER + 7, PM_REMOVE));
  EXPECT_EQ(m.wParam, 1u);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 8, WM_USER + 8, PM_REMOVE));
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_FALSE(GetUpdateRect(top_, nullptr, FALSE));
  EXPECT_FALSE(GetUpdateRect(child_, nullptr, FALSE));
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE)) << "a paint is still due";
}

}  // namespace
}  // namespace platform::ui
