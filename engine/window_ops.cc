/*
 * Wraps the platform's window and display calls, copying each RECT into the plain rect that
 * callers use. A null window, a failed query or a display index out of range gives an all-zero
 * rect, so callers need no separate error path.
 */
#include "engine/window_ops.h"

#include <cstdint>
#include <vector>

#include "platform/ui/display.h"
#include "platform/ui/window.h"

namespace window_ops {

namespace {
rect from(const RECT& r) { return rect{r.left, r.top, r.right, r.bottom}; }
}  // namespace

rect client_rect(HWND window) {
  RECT r{};
  if (window == nullptr || !GetClientRect(window, &r)) return rect{};
  return from(r);
}

rect screen_rect(HWND window) {
  RECT r{};
  if (window == nullptr || !GetWindowRect(window, &r)) return rect{};
  return from(r);
}

void bring_to_front(HWND window) {
  if (window == nullptr) return;
  SetForegroundWindow(window);
  SetFocus(window);
}

rect primary_screen() { return from(platform::ui::display_primary_bounds()); }

int monitor_count() { return platform::ui::display_count(); }

rect monitor_rect(int index) {
  const std::vector<RECT> all = platform::ui::display_bounds();
  if (index < 0 || index >= static_cast<int>(all.size())) return rect{};
  return from(all[index]);
}

int mul_div(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  // Widened before multiplying: two ints can exceed 32 bits even when the quotient fits.
  const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  const std::int64_t half = (denominator > 0 ? denominator : -denominator) / 2;
  // Rounds half away from zero, as Win32 MulDiv does.
  const bool negative = (product < 0) != (denominator < 0);
  // Works on the magnitude so both signs round alike: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7 * 1
  // / 2 gives -4.
  std::int64_t magnitude = (product < 0 ? -product : product) + half;
  magnitude /= (denominator > 0 ? denominator : -denominator);
  const std::int64_t result = negative ? -magnitude : magnitude;
  if (result > INT32_MAX || result < INT32_MIN) return -1;
  return static_cast<int>(result);
}

}  // namespace window_ops
