// Samples for tests that call a pin's FillBuffer directly: one committed
// buffer of the size first asked for, handed out again after each release.
#pragma once

#include "platform/media/allocator.h"

namespace media_testing {

class sample_pool {
 public:
  sample_pool() = default;
  ~sample_pool() { reset(); }
  sample_pool(const sample_pool&) = delete;
  sample_pool& operator=(const sample_pool&) = delete;

  // The buffer (committed on the first call with `size` bytes); null when
  // the previous sample is still held.
  CComPtr<IMediaSample> get(long size);
  // Decommits and drops the buffer.
  void reset();

 private:
  CComPtr<IMemAllocator> allocator_;
};

}  // namespace media_testing
