#include <cstdio>
#include <cstdlib>

#include "platform/core/fatal.h"
#include "platform/core/win32_types.h"

namespace {
thread_local DWORD t_last_error = 0;
}

DWORD GetLastError() { return t_last_error; }
void SetLastError(DWORD code) { t_last_error = code; }

namespace platform {

void fatal_invariant(const char* what) {
  std::fprintf(stderr, "fatal invariant: %s\n", what ? what : "");
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace platform
