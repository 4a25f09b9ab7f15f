/*
 * Allocates event data as char arrays and frees it the same way on release.
 */
#include "streaming/task/event_data.h"

#include <cstring>
#include <new>

#include "platform/core/fatal.h"

namespace taskhandler {

void* CopyEventData(const void* data, std::size_t size) {
  // Size 0 still gets one byte; the () zeroes the block for null data.
  char* copy = new (std::nothrow) char[size ? size : 1]();
  if (!copy) platform::fatal_invariant("CopyEventData: allocation failed");
  if (data && size) std::memcpy(copy, data, size);
  return copy;
}

void ReleaseEventData(tEvent* ev) {
  delete[] static_cast<char*>(ev->data);
  ev->data = nullptr;
}

}  // namespace taskhandler
