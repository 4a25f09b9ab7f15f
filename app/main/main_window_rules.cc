#include "app/main/main_window_rules.h"

#include <algorithm>
#include <cstdio>

#include "app/records/settings.h"
#include "platform/ui/display.h"

PlacementDecision DecidePlacement(const LoginInfo& login, const std::vector<RECT>& displays) {
  PlacementDecision d;
  // A window closed maximised opens maximised, wherever its saved corner is
  // (the maximised rectangle itself lies on a display).
  if (login.fullMode == "full") {
    d.kind = PlacementDecision::kMaximise;
    return d;
  }
  d.kind = PlacementDecision::kDefaultSize;
  int x = 0, y = 0, cx = 0, cy = 0;
  if (!ParseSettingInt(login.x.str(), x) || !ParseSettingInt(login.y.str(), y) ||
      !ParseSettingInt(login.cx.str(), cx) || !ParseSettingInt(login.cy.str(), cy)) {
    return d;
  }
  if (cx <= 0 || cy <= 0) return d;
  const bool on_a_display = std::any_of(displays.begin(), displays.end(), [&](const RECT& r) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  });
  if (!on_a_display) return d;
  d.kind = PlacementDecision::kRestore;
  // A window that would reach past the edges opens wholly on the screen.
  d.rect = platform::ui::keep_on_display(RECT{x, y, x + cx, y + cy}, displays);
  return d;
}

void StorePlacement(LoginInfo& login, const RECT& window, bool maximised) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(window.left));
  login.x = text;
  std::snprintf(text, sizeof text, "%d", static_cast<int>(window.top));
  login.y = text;
  std::snprintf(text, sizeof text, "%d", static_cast<int>(window.right - window.left));
  login.cx = text;
  std::snprintf(text, sizeof text, "%d", static_cast<int>(window.bottom - window.top));
  login.cy = text;
  login.fullMode = maximised ? "full" : "";
}

int BottomOffset(int client_width) { return client_width < 967 ? 0 : (client_width - 967) / 2; }
int TopOffset(int client_width) { return client_width < 917 ? 0 : client_width - 917; }

int WheelAccumulator::Add(int delta) {
  // A turn against the kept remainder starts afresh, so a reversal acts at
  // once instead of first cancelling what was left over.
  if ((delta > 0 && rest_ < 0) || (delta < 0 && rest_ > 0)) rest_ = 0;
  rest_ += delta;
  const int steps = rest_ / 120;
  rest_ -= steps * 120;
  return steps;
}

int ScrollAfterSteps(int position, int steps, int min, int max) {
  if (max == 0) return position;
  const long long next = static_cast<long long>(position) - steps;
  if (next < min) return min;
  if (next > max) return max;
  return static_cast<int>(next);
}
