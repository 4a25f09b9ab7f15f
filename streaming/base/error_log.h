// The streaming server's error log: one process-wide CQWLog for failures
// that belong to no session ("[code] text" lines at level 3). It stays
// disabled until the server configures it from its errlog settings.
#pragma once

#include "streaming/base/qwlog.h"

class CErrorLog : public CQWLog {
 public:
  CErrorLog() { SetEnabled(false); }
  // Writes "[code] text\r\n" at level 3.
  int Error(const char* code, const char* text);
};

// Built on first use, kept until the library unloads.
CErrorLog& ErrorLog();
