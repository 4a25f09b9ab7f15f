// A check that a window shows what it holds: the picture of a top-level
// window as the display composes it is taken, the window is made to repaint
// itself whole (every child, its background and its frame), the picture is
// taken again, and whatever differs is paint that was lost or left stale.
//
// It runs on the thread that owns the window. Before the first picture the
// paint messages already due are handled (what the message loop does once
// it is idle); nothing else of the thread's queue is touched: posted
// messages and timers stay where they were, so the check can sit at any
// moment of a scenario.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace platform::ui::testing {

struct RepaintOptions {
  // Window-coordinate rectangles left out of the comparison (a live video
  // frame, a clock).
  std::vector<RECT> ignore;
  // Where a difference writes its pictures (`<stem>.before.png`,
  // `.after.png`, `.diff.png`); empty: nothing is written.
  std::string dump_stem;
};

struct RepaintResult {
  bool taken = false;  // both pictures were taken
  std::string failure;  // why they were not
  RECT area{};  // bounding rectangle of the differing pixels, window coordinates
  long pixels = 0;  // how many differ
  WindowImage before, after;
  // The shown child windows under the area: "id 1012 'CH' (40,12)-(90,30)".
  std::vector<std::string> children;
  std::vector<std::string> written;  // PNG files written for it
  // Shown windows of the tree still waiting for their paint once the due
  // paints were handled (a paint message that never came).
  std::vector<std::string> unpainted;

  bool stable() const { return taken && pixels == 0; }
  // One line: the area, its size, the count and the children under it.
  std::string Describe() const;
};

// Where two pictures of a window differ (pixels in the ignored rectangles
// left out); pictures of different sizes differ everywhere.
struct PictureDiff {
  RECT area{};
  long pixels = 0;
};
PictureDiff diff_pictures(const WindowImage& before, const WindowImage& after, const std::vector<RECT>& ignore = {});
// The window's picture as composed once its due paints are done.
WindowImage settled_picture(HWND top_level);

// Settles the window's pending paints, takes its picture, repaints it whole
// and compares.
RepaintResult check_repaint(HWND top_level, const RepaintOptions& options = {});

// Writes the two pictures and a diff picture (the after picture dimmed,
// differing pixels in red, the area outlined in yellow) as
// `<stem>.before.png`, `<stem>.after.png` and `<stem>.diff.png`; the paths
// go into result.written.
bool write_repaint_pictures(RepaintResult& result, const std::string& stem);

// Handles the thread's due paint messages (and nothing else); bounded.
void settle_paints();

// gtest form: the failure names the window (`what`) and the area, and
// writes the pictures into the test's working folder as
// "repaint-<test>-<what>.*.png".
::testing::AssertionResult RepaintStable(const char* hwnd_expr, const char* what_expr, HWND top_level,
                                         const std::string& what);
::testing::AssertionResult RepaintStableIgnoring(const char* hwnd_expr, const char* what_expr,
                                                 const char* ignore_expr, HWND top_level, const std::string& what,
                                                 const std::vector<RECT>& ignore);

}  // namespace platform::ui::testing

#define EXPECT_REPAINT_STABLE(hwnd, what) EXPECT_PRED_FORMAT2(::platform::ui::testing::RepaintStable, hwnd, what)
#define ASSERT_REPAINT_STABLE(hwnd, what) ASSERT_PRED_FORMAT2(::platform::ui::testing::RepaintStable, hwnd, what)
// With rectangles (window coordinates) left out, e.g. a live picture.
#define EXPECT_REPAINT_STABLE_IGNORING(hwnd, what, ignore) \
  EXPECT_PRED_FORMAT3(::platform::ui::testing::RepaintStableIgnoring, hwnd, what, ignore)
