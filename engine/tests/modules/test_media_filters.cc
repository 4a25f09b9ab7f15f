/*
 * Supplies the DirectShow filters from which the engine's tests build their graphs: a source with
 * up to three streams, renderers that count what reaches them and a transform that copies samples
 * unchanged. The streams share one private subtype and differ in major type. The renderers add to
 * counters that their creator passes in by pointer and must keep alive. The windowed renderer also
 * writes the calls it gets into one text, shared by all its instances behind a lock, which a test
 * reads and then clears.
 */
#include "engine/tests/modules/test_media_filters.h"

#include <cstring>
#include <mutex>


namespace engine_test {

const GUID MEDIASUBTYPE_EngineTest = {0x7E57E001, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x77}};
namespace {
const CLSID CLSID_EngineTestSource = {0x7E57E002, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x77}};
const CLSID CLSID_EngineTestRenderer = {0x7E57E003, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x77}};
const CLSID CLSID_EngineTestTransform = {0x7E57E004, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x77}};
}  // namespace

namespace {

media_testing::counting_stream_config stream_config(const GUID& major, long count) {
  media_testing::counting_stream_config config;
  config.major = major;
  config.subtype = MEDIASUBTYPE_EngineTest;
  config.count = count;
  config.pace_ms = 5;  // paused graphs of endless sources stay cheap
  return config;
}

}  // namespace

test_stream::test_stream(CSource* filter, LPCWSTR name, const GUID& major, long count)
    : counting_stream(filter, name, stream_config(major, count)) {}

test_source::test_source(bool video, bool audio, bool meta, long count)
    : CSource("engine test source", nullptr, CLSID_EngineTestSource) {
  // In the DirectShow base classes a stream adds itself to the CSource it is given, which deletes
  // it with the filter, so nothing here does. Pins are numbered in the order of creation: without
  // video, audio becomes pin 0.
  if (video) video_ = new test_stream(this, L"Video", MEDIATYPE_Video, count);
  if (audio) audio_ = new test_stream(this, L"Audio", MEDIATYPE_Audio, count);
  if (meta) meta_ = new test_stream(this, L"Meta", MEDIATYPE_Text, count);
}

counting_renderer::counting_renderer(std::atomic<int>* counter, LPCSTR name)
    : CBaseRenderer(CLSID_EngineTestRenderer, name, nullptr, nullptr), counter_(counter) {}

HRESULT counting_renderer::DoRenderSample(IMediaSample* sample) {
  // Bytes are added before the sample is counted, so a test that waits for the count finds them
  // included.
  if (bytes_ != nullptr) *bytes_ += sample->GetActualDataLength();
  ++*counter_;
  return S_OK;
}

HRESULT audio_counting_renderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // The cast selects the IBasicAudio part of the object, whose address can differ from that of the
  // filter. GetInterface also takes the reference the caller will release.
  if (riid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio*>(this), ppv);
  return counting_renderer::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT audio_counting_renderer::put_Volume(long volume) {
  // The DirectShow range, in hundredths of a decibel: -10000 is silence and 0 full volume. A
  // refused value leaves the earlier one in place.
  if (volume < -10000 || volume > 0) return E_INVALIDARG;
  volume_ = volume;
  return S_OK;
}

HRESULT audio_counting_renderer::get_Volume(long* volume) {
  if (volume == nullptr) return E_POINTER;
  *volume = volume_;
  return S_OK;
}

HRESULT audio_counting_renderer::get_Balance(long* balance) {
  if (balance == nullptr) return E_POINTER;
  *balance = 0;
  return S_OK;
}

namespace {
std::mutex g_calls_lock;
std::string g_calls;
}  // namespace

HRESULT window_renderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), ppv);
  // IBasicVideo2 extends IBasicVideo, so one pointer serves both requests.
  if (riid == IID_IBasicVideo || riid == IID_IBasicVideo2) return GetInterface(static_cast<IBasicVideo2*>(this), ppv);
  return counting_renderer::NonDelegatingQueryInterface(riid, ppv);
}

// Returns a copy made under the lock, so later calls cannot change the text the caller holds.
std::string window_renderer::calls() {
  std::lock_guard<std::mutex> g(g_calls_lock);
  return g_calls;
}

void window_renderer::clear_calls() {
  std::lock_guard<std::mutex> g(g_calls_lock);
  g_calls.clear();
}

// Entries are parted by one space: noting "a" with 1 and then "b" with 2 gives "a(1) b(2)".
HRESULT window_renderer::note(const char* name, long value) {
  std::lock_guard<std::mutex> g(g_calls_lock);
  if (!g_calls.empty()) g_calls += " ";
  g_calls += std::string(name) + "(" + std::to_string(value) + ")";
  return S_OK;
}

HRESULT window_renderer::get_WindowStyle(long* style) {
  *style = 0x16CF0000;  // a framed, captioned window
  return S_OK;
}

HRESULT window_renderer::get_WindowStyleEx(long* style) {
  *style = 0x00000300;  // client and window edges
  return S_OK;
}

// Builds its own entry because note takes a single value, for example
// "SetWindowPosition(0,0,640,480)". It must not call note while holding the lock, as std::mutex
// cannot be locked twice by one thread.
HRESULT window_renderer::SetWindowPosition(long left, long top, long width, long height) {
  std::lock_guard<std::mutex> g(g_calls_lock);
  if (!g_calls.empty()) g_calls += " ";
  g_calls += "SetWindowPosition(" + std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(width) +
             "," + std::to_string(height) + ")";
  return S_OK;
}

HRESULT window_renderer::GetVideoSize(long* width, long* height) {
  *width = 640;
  *height = 480;
  return S_OK;
}

pass_through::pass_through() : CTransformFilter("engine test pass-through", nullptr, CLSID_EngineTestTransform) {}

HRESULT pass_through::Transform(IMediaSample* in, IMediaSample* out) {
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  in->GetPointer(&src);
  out->GetPointer(&dst);
  const long n = in->GetActualDataLength();
  // Checked before the copy, so a sample larger than the output buffer fails instead of running
  // past its end.
  if (n > out->GetSize()) return E_FAIL;
  std::memcpy(dst, src, static_cast<std::size_t>(n));
  out->SetActualDataLength(n);
  return S_OK;
}

HRESULT pass_through::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  // Room for whatever the upstream pin sends (capture buffers are large).
  ALLOCATOR_PROPERTIES in{};
  // PeekAllocator adds no reference, so there is nothing to release. Without an allocator the
  // properties stay zero and the minimum below applies.
  if (IMemAllocator* upstream = m_pInput->PeekAllocator()) upstream->GetProperties(&in);
  props->cBuffers = 2;
  // An upstream size of 16 gives 64, and one of 65536 is kept, so that Transform has room for a
  // full input buffer.
  props->cbBuffer = in.cbBuffer > 64 ? in.cbBuffer : 64;
  ALLOCATOR_PROPERTIES actual{};
  return alloc->SetProperties(props, &actual);
}

// Offers just the type the input is connected with, since the bytes pass unchanged. Any later
// position ends the enumeration with a success code, not an error.
HRESULT pass_through::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *mt = m_pInput->CurrentMediaType();
  return S_OK;
}

}  // namespace engine_test
