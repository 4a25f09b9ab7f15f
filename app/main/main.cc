// Corvala, the push-to-talk desktop client: the application object and the
// entry point.
#include <cstdio>
#include <cstdlib>

#include "app/main/main_app.h"
#include "app/main/threads_left.h"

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
  return platform::ui::run_application();
}
