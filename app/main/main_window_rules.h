// The main window's decisions that need no window: where it opens, where
// its bars' controls go, and how mouse-wheel turns become board scroll
// steps. Pure functions and one small accumulator, tested in tables.
#pragma once

#include <string>
#include <vector>

#include "app/records/login_info.h"
#include "platform/ui/ui_types.h"

// The window's size when nothing is restored, and its minimum.
constexpr int kMainDefaultWidth = 953;
constexpr int kMainDefaultHeight = 404;
constexpr int kTopBarHeight = 56;
constexpr int kBottomBarHeight = 61;

struct PlacementDecision {
  enum Kind { kDefaultSize, kRestore, kMaximise } kind = kDefaultSize;
  RECT rect{};  // kRestore: left, top, right, bottom
};

// The saved x, y, cx, cy are restored when all four are decimal numbers,
// the size is positive and the saved top-left corner lies inside the
// bounds of one of the displays, moved wholly onto the nearest display
// where it would reach past the edges; otherwise the window opens maximised when
// it was closed so ("full"), else at the default size.
PlacementDecision DecidePlacement(const LoginInfo& login, const std::vector<RECT>& displays);

// The placement texts of a window rectangle (left, top, width, height).
void StorePlacement(LoginInfo& login, const RECT& window, bool maximised);

// Left offsets of the bars' controls: the bottom bar is centred on a
// 967-pixel strip, the top-right controls keep to the right edge.
int BottomOffset(int client_width);
int TopOffset(int client_width);

// Wheel turns arrive in deltas of 120 per notch, or finer from smooth
// wheels and touch pads; the remainder is kept until it makes a step.
class WheelAccumulator {
 public:
  // Adds a delta; returns the whole steps it completes (positive: up).
  int Add(int delta);
  void Reset() { rest_ = 0; }

 private:
  int rest_ = 0;
};

// The board's scroll position after steps (up is towards the minimum),
// clamped to [min, max]; unchanged when the range's maximum is 0.
int ScrollAfterSteps(int position, int steps, int min, int max);
