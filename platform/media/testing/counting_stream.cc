/*
 * Produces numbered samples on the streaming thread and serves seeks from the same object. A start
 * or restart turns m_rtStart into the next index and announces the segment; FillBuffer then counts
 * up from there until the configured end, error or wait. seek_lock_ guards the position shared by
 * seeking and filling, and is not held while FillBuffer waits or sleeps.
 */
#include "platform/media/testing/counting_stream.h"

#include <cstdint>
#include <cstring>

#include "platform/core/clock.h"

namespace media_testing {

counting_stream::counting_stream(CSource* filter, LPCWSTR pin_name, const counting_stream_config& config)
    : CSourceStream("counting stream", nullptr, filter, pin_name),
      CSourceSeeking("counting stream seeking", static_cast<IPin*>(this), nullptr, &seek_lock_),
      config_(config) {
  // Ten samples of 100000 units last 1000000, or 100 ms; an endless source reports the largest
  // 64-bit time.
  m_rtDuration = config.count < 0 ? 0x7FFFFFFFFFFFFFFFLL : config.count * config.duration;
  m_rtStop = m_rtDuration;
}

HRESULT counting_stream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking) return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT counting_stream::GetMediaType(CMediaType* mt) {
  mt->InitMediaType();
  mt->SetType(&config_.major);
  mt->SetSubtype(&config_.subtype);
  mt->SetFormatType(&FORMAT_None);
  mt->SetSampleSize(static_cast<ULONG>(config_.buffer_size));
  return S_OK;
}

HRESULT counting_stream::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  props->cBuffers = config_.buffers;
  props->cbBuffer = config_.buffer_size;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = alloc->SetProperties(props, &actual);
  if (FAILED(hr)) return hr;
  // The allocator may grant less than it was asked for.
  return actual.cbBuffer < config_.buffer_size ? E_FAIL : S_OK;
}

HRESULT counting_stream::OnThreadStartPlay() {
  {
    CAutoLock lock(&seek_lock_);
    // A seek to 250000 with 100000 per sample gives index 2, so the sample holding the start comes
    // first, at relative time -50000.
    next_ = static_cast<long>(m_rtStart / config_.duration);
  }
  return DeliverNewSegment(m_rtStart, m_rtStop, m_dRateSeeking);
}

HRESULT counting_stream::FillBuffer(IMediaSample* sample) {
  long index;
  REFERENCE_TIME segment_start;
  {
    CAutoLock lock(&seek_lock_);
    if (config_.count >= 0 && next_ >= config_.count) return S_FALSE;
    // next_ does not move, so a repeated call returns the error again.
    if (config_.count >= 0 && next_ == config_.count - 1 && FAILED(config_.fail_at)) return config_.fail_at;
    index = next_++;
    // Copied under the same lock as the index, so a seek cannot pair an old index with a new
    // start.
    segment_start = m_rtStart;
  }
  if (index == config_.block_at) {
    // Woken only to give up: the flush or the stop throws this sample away.
    blocked_.Set();
    fill_wake_.Wait(INFINITE);
    sample->SetActualDataLength(0);
    return S_OK;
  }
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const std::uint32_t v = static_cast<std::uint32_t>(index);
  std::memcpy(data, &v, sizeof v);
  sample->SetActualDataLength(sizeof v);
  if (config_.timestamps) {
    REFERENCE_TIME start = index * config_.duration - segment_start;
    REFERENCE_TIME stop = start + config_.duration;
    sample->SetTime(&start, &stop);
  }
  sample->SetSyncPoint(TRUE);
  ++filled_;
  // An endless source may pace itself a little so that paused graphs stay cheap.
  if (config_.count < 0 && config_.pace_ms > 0) Sleep(config_.pace_ms);
  return S_OK;
}

}  // namespace media_testing
