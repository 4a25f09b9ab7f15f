// Small filters for the graph tests and the benchmark: a counting source
// with seeking, a recording renderer and a byte-flipping transform.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/media/renderer.h"
#include "platform/media/source.h"
#include "platform/media/transform.h"

namespace media_test {

extern const GUID MEDIATYPE_Test;
extern const GUID MEDIASUBTYPE_Test;
extern const CLSID CLSID_TestSource, CLSID_TestRenderer, CLSID_TestTransform;

struct SourceConfig {
  long count = 10;                   // samples before end of stream; -1: endless
  REFERENCE_TIME duration = 100000;  // 10 ms per sample
  bool timestamps = true;
  long buffer_size = 64;
  long buffers = 2;
  HRESULT fail_at = S_OK;  // an error FillBuffer returns at the last sample
  // FillBuffer of this index waits until a restart or a stop wakes it, as a
  // source waiting for its network does; -1: never.
  long block_at = -1;
};

class TestStream;

// A source with one pin; sample i carries i in its first four bytes and the
// time [i * duration, (i + 1) * duration) from the segment start.
class TestSource : public CSource {
 public:
  explicit TestSource(const SourceConfig& config);
  TestStream* stream() { return stream_; }
  HRESULT Stop() override;

 private:
  TestStream* stream_;
};

class TestStream : public CSourceStream, public CSourceSeeking {
 public:
  TestStream(TestSource* filter, const SourceConfig& config);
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
  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override { return S_OK; }
  HRESULT ChangeRate() override { return S_OK; }
  void OnRestartBegin() override { fill_wake_.Set(); }
  void OnRestartEnd() override { fill_wake_.Reset(); }

 private:
  CCritSec seek_lock_;
  SourceConfig config_;
  long next_ = 0;
  std::atomic<long> filled_{0};
  CAMEvent fill_wake_{TRUE};
  CAMEvent blocked_{TRUE};
};

// Records what it renders; can accept only one major type.
class TestRenderer : public CBaseRenderer {
 public:
  explicit TestRenderer(const GUID& accepted = MEDIATYPE_Test);
  ~TestRenderer() override;

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  void OnReceiveFirstSample(IMediaSample* sample) override;

  std::vector<std::uint32_t> rendered();
  long first_samples() const { return first_samples_; }
  // Waits (real time, bounded, whatever clock the layer has) until n
  // samples were rendered.
  bool wait_rendered(std::size_t n, DWORD ms = 5000);
  // Waits the same way until the last sample rendered carries index i.
  bool wait_last(std::uint32_t i, DWORD ms = 5000);
  void clear();

 private:
  GUID accepted_;
  std::mutex lock_;
  std::vector<std::uint32_t> rendered_;
  std::condition_variable changed_;
  std::atomic<long> first_samples_{0};
};

// Copies each sample and adds 1 to the index it carries.
class TestTransform : public CTransformFilter {
 public:
  TestTransform();
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
};

// The first pin of a direction, counted.
CComPtr<IPin> pin_of(IBaseFilter* filter, PIN_DIRECTION dir, int index = 0);

// Takes the first reference of a new filter.
template <class T>
CComPtr<IBaseFilter> hold(T* filter) {
  CComPtr<IBaseFilter> f;
  filter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&f));
  return f;
}

}  // namespace media_test
