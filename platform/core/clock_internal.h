// Internal: the test clock's state, guarded by the kernel lock.
#pragma once

#include <cstdint>

namespace platform::detail {

bool test_clock_active();
std::uint64_t test_clock_now_locked();
void sleepers_changed_locked(int delta);
// The monotonic clock, whatever clock is installed; takes no lock.
std::uint64_t real_now_ms();

}  // namespace platform::detail
