// A source pin for graph tests: it counts its samples (sample i carries i in
// its first four bytes and, when asked, the time [i * duration, (i + 1) *
// duration) from the segment start), seeks through the stream's restart, can
// wait in FillBuffer for a wake-up as a network source does, and can
// fail at its last sample. The graph tests of the media layer and the
// engine's test modules build their sources from it.
#pragma once

#include <atomic>

#include "platform/media/seeking.h"
#include "platform/media/source.h"

namespace media_testing {

struct counting_stream_config {
  GUID major = GUID_NULL;
  GUID subtype = GUID_NULL;
  long count = 10;                   // samples before end of stream; -1: endless
  REFERENCE_TIME duration = 100000;  // 10 ms per sample
  bool timestamps = true;
  long buffer_size = 64;
  long buffers = 2;
  HRESULT fail_at = S_OK;  // an error FillBuffer returns at the last sample
  DWORD pace_ms = 0;       // a pause after each sample of an endless stream
  // FillBuffer of this index waits until a restart or a stop wakes it, as a
  // source waiting for its network does; -1: never.
  long block_at = -1;
};

class counting_stream : public CSourceStream, public CSourceSeeking {
 public:
  counting_stream(CSource* filter, LPCWSTR pin_name, const counting_stream_config& config);
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return CSourceStream::GetOwner()->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return CSourceStream::GetOwner()->AddRef(); }
  ULONG Release() override { return CSourceStream::GetOwner()->Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT GetMediaType(CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadStartPlay() override;

  // Samples handed to Deliver so far.
  long filled() const { return filled_; }
  // Ends a FillBuffer waiting at block_at.
  void wake() { fill_wake_.Set(); }
  // Waits (real time, bounded) until a FillBuffer waits at block_at.
  bool wait_blocked(DWORD ms = 5000) { return blocked_.Wait(ms) != FALSE; }

 protected:
  HRESULT ChangeStart() override { return RestartStream(); }
  HRESULT ChangeStop() override { return S_OK; }
  HRESULT ChangeRate() override { return S_OK; }
  void OnRestartBegin() override { fill_wake_.Set(); }
  void OnRestartEnd() override { fill_wake_.Reset(); }

 private:
  CCritSec seek_lock_;
  counting_stream_config config_;
  long next_ = 0;
  std::atomic<long> filled_{0};
  CAMEvent fill_wake_{TRUE};
  CAMEvent blocked_{TRUE};
};

}  // namespace media_testing
