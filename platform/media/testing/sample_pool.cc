/*
 * Builds its allocator on the first get after construction or a reset, then serves samples from
 * it; later sizes are ignored until the next reset.
 */
#include "platform/media/testing/sample_pool.h"

namespace media_testing {

CComPtr<IMediaSample> sample_pool::get(long size) {
  if (!allocator_) {
    HRESULT hr = S_OK;
    auto* a = new CMemAllocator("test samples", nullptr, &hr);
    // Takes the object's first reference, which allocator_ then owns.
    a->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&allocator_));
    ALLOCATOR_PROPERTIES want{1, size, 1, 0}, got{};
    allocator_->SetProperties(&want, &got);
    allocator_->Commit();
  }
  CComPtr<IMediaSample> s;
  allocator_->GetBuffer(&s, nullptr, nullptr, 0);
  return s;
}

void sample_pool::reset() {
  if (allocator_) allocator_->Decommit();
  allocator_.Release();
}

}  // namespace media_testing
