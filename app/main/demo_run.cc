/*
 * Reads the demo run's two environment variables and saves window pictures as PNG files.
 */
#include "app/main/demo_run.h"

#include <cstdlib>

#include "app/records/settings.h"
#include "platform/ui/gdi.h"

DemoRun DemoRun::FromEnvironment() {
  DemoRun d;
  if (const char* folder = std::getenv("CORVALA_SCREENSHOTS")) d.screenshot_folder = folder;
  if (const char* seconds = std::getenv("CORVALA_CLOSE_AFTER")) {
    int value = 0;
    // "30" gives 30; rejected text, zero, negatives and 86400 or more leave 0, so the window never
    // closes itself.
    if (ParseSettingInt(seconds, value) && value > 0 && value < 24 * 3600) d.close_after_s = value;
  }
  return d;
}

bool DemoRun::Shot(HWND window, const std::string& name) const {
  if (screenshot_folder.empty() || !window) return false;
  return platform::ui::write_window_png(window, screenshot_folder + "/" + name + ".png");
}
