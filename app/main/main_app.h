// CHalvexPCReceiverApp: the program's application object. InitInstance
// refuses a second copy of the program (of the same user), prepares the
// shared HTTP worker, the record database and the skin, runs the login
// dialog and then the main window, and tears down what it made.
#pragma once

#include "platform/ui/afxwin.h"

// The single-instance name (a lock file per user, see platform/core).
constexpr const char* kInstanceMutexName = "93C7B1A7-7604-3410-F04E-76F59BE36D2B";

class CHalvexPCReceiverApp : public CWinApp {
 public:
  CHalvexPCReceiverApp();
  BOOL InitInstance() override;
  // The process's exit code: 0, or 3 when another copy runs.
  int ExitInstance() override { return exit_code_; }
};
