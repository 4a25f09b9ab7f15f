// The rule that keeps a window wholly on a display.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/ui/display.h"

namespace platform::ui {

namespace {

std::int64_t overlap(const RECT& a, const RECT& b) {
  const std::int64_t w = std::min<std::int64_t>(a.right, b.right) - std::max<std::int64_t>(a.left, b.left);
  const std::int64_t h = std::min<std::int64_t>(a.bottom, b.bottom) - std::max<std::int64_t>(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// The squared gap between two rectangles that do not overlap.
std::int64_t gap(const RECT& a, const RECT& b) {
  const std::int64_t dx = std::max<std::int64_t>({0, std::int64_t{b.left} - a.right, std::int64_t{a.left} - b.right});
  const std::int64_t dy = std::max<std::int64_t>({0, std::int64_t{b.top} - a.bottom, std::int64_t{a.top} - b.bottom});
  return dx * dx + dy * dy;
}

bool inside(const RECT& window, const RECT& display) {
  return window.left >= display.left && window.top >= display.top && window.right <= display.right &&
         window.bottom <= display.bottom;
}

// The start of a span of `size` moved into [low, high); its start at `low`
// when it is longer.
LONG kept(LONG start, LONG size, LONG low, LONG high) { return std::max(low, std::min(start, high - size)); }

}  // namespace

RECT keep_on_display(const RECT& window, const std::vector<RECT>& displays) {
  if (displays.empty()) return window;
  for (const RECT& d : displays)
    if (inside(window, d)) return window;
  // The display showing most of the window, or the nearest when none shows
  // any of it; the first of equals (the primary one comes first).
  const RECT* best = &displays.front();
  std::int64_t best_overlap = -1, best_gap = std::numeric_limits<std::int64_t>::max();
  for (const RECT& d : displays) {
    const std::int64_t o = overlap(window, d), g = o > 0 ? 0 : gap(window, d);
    if (o > best_overlap || (o == 0 && best_overlap == 0 && g < best_gap)) {
      best = &d;
      best_overlap = o;
      best_gap = g;
    }
  }
  const LONG w = window.right - window.left, h = window.bottom - window.top;
  const LONG x = kept(window.left, w, best->left, best->right), y = kept(window.top, h, best->top, best->bottom);
  return RECT{x, y, x + w, y + h};
}

}  // namespace platform::ui
