// Corvala, the push-to-talk desktop client: the application object and the
// entry point.
#include <cstdio>
#include <cstdlib>

#include "app/main/main_app.h"
#include "app/main/threads_left.h"
#include "platform/ui/display.h"
#include "platform/ui/quit_signals.h"

namespace {
CHalvexPCReceiverApp theApp;

// Runs after the process-wide workers that end at exit (the display, the
// notification sounds) have been destroyed and joined: a thread of ours
// still running then is a fault worth a line in the log.
void ReportThreadsLeft() {
  const std::string left = DescribeThreadsLeft(ThreadsBesidesThisOne());
  if (!left.empty()) std::fprintf(stderr, "Corvala: at exit, %s\n", left.c_str());
}
}  // namespace

int main() {
  std::atexit(ReportThreadsLeft);
  int status = 0;
  {
    // SIGTERM and SIGINT (a log-out, kill, Ctrl-C, a service manager's stop)
    // close the program as its close box does: the open clips filed, the
    // settings and the database written.
    platform::ui::QuitOnSignals signals;
    status = platform::ui::run_application();
  }
  // Windows that could not be shown end the program rather than leave it
  // waiting on a dialog nobody sees.
  const std::string display_failure = platform::ui::display_failure();
  if (!display_failure.empty()) {
    std::fprintf(stderr, "Corvala: cannot show its windows: %s\n", display_failure.c_str());
    if (status == 0) status = 1;
  }
  return status;
}
