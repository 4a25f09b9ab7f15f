// Data carried by events: a heap copy that the event owns and the
// framework's freeing completion routine, which gives it back after the
// last holder released the event (or at once when the post was refused).
#pragma once

#include <cstddef>

#include "streaming/task/event.h"

namespace taskhandler {

// A new heap copy of `size` bytes for an event's data (new[] of char, as
// DupEventText); null data gives a zeroed block.
void* CopyEventData(const void* data, std::size_t size);
// The completion routine for data made by CopyEventData or DupEventText.
void ReleaseEventData(tEvent* ev);

}  // namespace taskhandler
