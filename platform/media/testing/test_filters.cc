/*
 * Builds the ends and the middle of a small test graph: the source numbers its samples, the
 * transform adds one to the number, and the renderer records what arrives. The rendering thread
 * appends to rendered_ under lock_ and signals changed_, which test threads wait on. pin_of finds
 * the pins by which a test connects the filters.
 */
#include "platform/media/testing/test_filters.h"

#include <cstring>

namespace media_test {

const GUID MEDIATYPE_Test = {0x7E570001, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const GUID MEDIASUBTYPE_Test = {0x7E570002, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const CLSID CLSID_TestSource = {0x7E570003, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const CLSID CLSID_TestRenderer = {0x7E570004, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const CLSID CLSID_TestTransform = {0x7E570005, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

TestSource::TestSource(const SourceConfig& config) : CSource("Test source", nullptr, CLSID_TestSource) {
  stream_ = new TestStream(this, config);
}

HRESULT TestSource::Stop() {
  // The base Stop waits for the streaming thread, which may sit in FillBuffer at block_at, so the
  // wake has to come first.
  stream_->wake();
  return CSource::Stop();
}

namespace {

// Works on its own copy, and replaces whatever types the caller set.
SourceConfig of_test_type(SourceConfig config) {
  config.major = MEDIATYPE_Test;
  config.subtype = MEDIASUBTYPE_Test;
  return config;
}

}  // namespace

TestStream::TestStream(TestSource* filter, const SourceConfig& config)
    : counting_stream(filter, L"Out", of_test_type(config)) {}

TestRenderer::TestRenderer(const GUID& accepted)
    : CBaseRenderer(CLSID_TestRenderer, "Test renderer", nullptr, nullptr),
      accepted_(accepted) {}

TestRenderer::~TestRenderer() = default;

HRESULT TestRenderer::CheckMediaType(const CMediaType* mt) {
  return mt->majortype == accepted_ ? S_OK : E_FAIL;
}

HRESULT TestRenderer::DoRenderSample(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  std::uint32_t v = 0;
  // A sample shorter than four bytes is recorded as 0, so the count still grows.
  if (sample->GetActualDataLength() >= 4) std::memcpy(&v, data, sizeof v);
  {
    std::lock_guard<std::mutex> g(lock_);
    rendered_.push_back(v);
  }
  changed_.notify_all();
  return S_OK;
}

void TestRenderer::OnReceiveFirstSample(IMediaSample*) { ++first_samples_; }

std::vector<std::uint32_t> TestRenderer::rendered() {
  std::lock_guard<std::mutex> g(lock_);
  return rendered_;
}

void TestRenderer::clear() {
  std::lock_guard<std::mutex> g(lock_);
  rendered_.clear();
}

bool TestRenderer::wait_rendered(std::size_t n, DWORD ms) {
  std::unique_lock<std::mutex> g(lock_);
  // The predicate is checked before waiting, so samples already recorded count; a timeout returns
  // false. clear starts the count again.
  return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] { return rendered_.size() >= n; });
}

bool TestRenderer::wait_last(std::uint32_t i, DWORD ms) {
  std::unique_lock<std::mutex> g(lock_);
  // Looks only at the newest entry: once i has been followed by another sample, the wait goes on
  // until i comes again or time runs out.
  return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] { return !rendered_.empty() && rendered_.back() == i; });
}

TestTransform::TestTransform() : CTransformFilter("Test transform", nullptr, CLSID_TestTransform) {}

HRESULT TestTransform::Transform(IMediaSample* in, IMediaSample* out) {
  BYTE *src = nullptr, *dst = nullptr;
  in->GetPointer(&src);
  out->GetPointer(&dst);
  long n = in->GetActualDataLength();
  if (n > out->GetSize()) return VFW_E_BUFFER_OVERFLOW;
  std::memcpy(dst, src, n);
  // Index 7 leaves as 8; shorter samples pass unchanged.
  if (n >= 4) {
    std::uint32_t v;
    std::memcpy(&v, dst, 4);
    ++v;
    std::memcpy(dst, &v, 4);
  }
  return out->SetActualDataLength(n);
}

HRESULT TestTransform::CheckInputType(const CMediaType* mt) { return mt->majortype == MEDIATYPE_Test ? S_OK : E_FAIL; }

HRESULT TestTransform::CheckTransform(const CMediaType* in, const CMediaType* out) {
  return in->majortype == out->majortype ? S_OK : E_FAIL;
}

HRESULT TestTransform::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  props->cBuffers = 2;
  props->cbBuffer = 64;
  ALLOCATOR_PROPERTIES actual{};
  return alloc->SetProperties(props, &actual);
}

HRESULT TestTransform::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  // Offers the input's own type, so the input pin has to be connected first.
  return mt->Set(m_pInput->CurrentMediaType());
}

CComPtr<IPin> pin_of(IBaseFilter* filter, PIN_DIRECTION dir, int index) {
  CComPtr<IPin> result;
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return result;
  IPin* p = nullptr;
  ULONG n = 0;
  while (pins->Next(1, &p, &n) == S_OK && n == 1) {
    PIN_DIRECTION d;
    p->QueryDirection(&d);
    // The index drops only for pins of the wanted direction: for index 1 among in, out, out, the
    // second output is taken.
    if (d == dir && index-- == 0) {
      // Attach takes over the enumerator's reference, so the break must skip the Release below.
      result.Attach(p);
      break;
    }
    p->Release();
  }
  return result;
}

}  // namespace media_test
