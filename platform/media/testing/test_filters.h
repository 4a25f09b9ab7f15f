// Small filters for the graph tests and the benchmark of the media and
// audio layers: a counting source with seeking, a recording renderer, a
// byte-flipping transform and a pin finder.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/media/renderer.h"
#include "platform/media/source.h"
#include "platform/media/testing/counting_stream.h"
#include "platform/media/transform.h"

namespace media_test {

extern const GUID MEDIATYPE_Test;
extern const GUID MEDIASUBTYPE_Test;
extern const CLSID CLSID_TestSource, CLSID_TestRenderer, CLSID_TestTransform;

// The source's samples; its type is always the test type.
using SourceConfig = media_testing::counting_stream_config;

// The duration the graph tests give each sample: 10 ms.
constexpr REFERENCE_TIME kTen = 100000;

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

// The source's pin: the shared counting stream on the test type.
class TestStream : public media_testing::counting_stream {
 public:
  TestStream(TestSource* filter, const SourceConfig& config);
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
