// The unattended demo run of scripts/run on a machine without a display:
// with CORVALA_SCREENSHOTS naming a folder, the main window writes its
// picture there every few seconds; with CORVALA_CLOSE_AFTER (seconds) it
// closes itself, as the user would with the close box, so that the
// off-screen run ends. Unset, nothing here happens.
#pragma once

#include <string>

#include "platform/ui/ui_types.h"

struct DemoRun {
  std::string screenshot_folder;  // empty: no screenshots
  int close_after_s = 0;          // 0: never

  static DemoRun FromEnvironment();
  bool active() const { return !screenshot_folder.empty() || close_after_s > 0; }
  // Writes the window's picture as "<folder>/<name>.png"; false when it
  // could not.
  bool Shot(HWND window, const std::string& name) const;
};
