// How long a stand-in process may take to print its port: a Python start
// (and the discovery's test CA) takes a fraction of a second on an idle
// machine and several seconds on a busy one. A stand-in that fails ends
// its output at once, so the bound costs nothing but on a slow start.
#pragma once

namespace peers {
inline constexpr int kStandInStartMs = 60000;
}  // namespace peers
