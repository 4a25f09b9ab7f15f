// The one way to end the process on a broken internal invariant. Input from
// outside (network, files, peers, users) must never reach it.
#pragma once

namespace platform {

// Writes the reason to standard error and ends the process with exit code 1.
[[noreturn]] void fatal_invariant(const char* what);

}  // namespace platform
