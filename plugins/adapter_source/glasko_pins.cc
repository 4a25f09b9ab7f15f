#include "plugins/adapter_source/glasko_pins.h"

#include <algorithm>
#include <cstdlib>

#include "common/format.h"
#include "platform/core/clock.h"
#include "plugins/adapter_source/glasko_filter.h"
#include "plugins/source_media_types/media_type_builders.h"
#include "plugins/interface/codes.h"

namespace {

constexpr REFERENCE_TIME kModel4AudioStep = 1000000;  // 100 ms
constexpr REFERENCE_TIME kVideoJumpLimit = 10000000;  // 1 s
// The longest a pin sleeps at a time for a frame: a stop, a restart and
// every frame wake it at once; this only bounds what nothing wakes.
constexpr std::uint64_t kLongestFrameWaitMs = 500;

}  // namespace

unsigned glasko_video_buffer_size(const stream_format& track, int buffer_unit) {
  const int width = track.channels, height = track.bits;
  if (width < 0 || width > kMaxPictureDimension || height < -kMaxPictureDimension || height > kMaxPictureDimension)
    return 0;
  return static_cast<unsigned>(width) * static_cast<unsigned>(std::abs(height)) * (buffer_unit != 0 ? 4u : 2u);
}

unsigned glasko_audio_buffer_size(int buffer_unit) {
  if (buffer_unit <= 0 || buffer_unit > kMaxAudioUnit) return 0;
  return 4u * static_cast<unsigned>(buffer_unit);
}

Glasko_pin::Glasko_pin(LPCSTR object_name, LPCWSTR pin_name, Glasko_filter* filter, media_queue* queue,
                       const stream_format& track, unsigned buffer_size, REFERENCE_TIME duration, HRESULT* phr)
    : CSourceStream(object_name, phr, filter, pin_name),
      CSourceSeeking(object_name, static_cast<IPin*>(this), phr, &seek_lock_),
      filter_(filter),
      queue_(queue),
      buffer_size_(buffer_size) {
  has_type_ = make_adapter_media_type(track, &media_type_);
  queue_->set_clock_rate(track.rate);
  queue_->set_max_entry_size(buffer_size);
  if (duration >= 0) {
    m_rtDuration = duration;
    m_rtStop = duration;
  }
}

HRESULT Glasko_pin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking) return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT Glasko_pin::GetMediaType(CMediaType* mt) {
  if (mt == nullptr) return E_POINTER;
  if (buffer_size_ == 0 || !has_type_) return E_FAIL;
  return mt->Set(media_type_);
}

HRESULT Glasko_pin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  props->cBuffers = 1;
  props->cbBuffer = static_cast<long>(buffer_size_);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = alloc->SetProperties(props, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < static_cast<long>(buffer_size_) ? E_FAIL : S_OK;
}

HRESULT Glasko_pin::OnThreadStartPlay() {
  REFERENCE_TIME start, stop;
  double rate;
  {
    CAutoLock lock(&seek_lock_);
    discontinuity_ = true;
    start = m_rtStart;
    rate = m_dRateSeeking;
  }
  // Only the first pin to get here finds the library connected or paused
  // and drives it; the pins do not look at the outcome.
  if (filter_->start_procedure(&start, rate)) {
    CAutoLock lock(&seek_lock_);
    m_rtStart = start;
  }
  {
    CAutoLock lock(&seek_lock_);
    start = m_rtStart;
    stop = m_rtStop;
  }
  last_delivery_ = platform::now_ms();
  return DeliverNewSegment(start, stop, rate);
}

HRESULT Glasko_pin::FillBuffer(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const auto capacity = static_cast<unsigned>(sample->GetSize());
  auto frame = queue_->pop(data, capacity);
  if (!frame) {
    wait_for_frame();
    frame = queue_->pop(data, capacity);
  }
  if (frame) {
    REFERENCE_TIME start = sample_start(*frame);
    REFERENCE_TIME stop = start + 1;
    sample->SetTime(&start, &stop);
    sample->SetActualDataLength(static_cast<long>(frame->size));
    sample->SetDiscontinuity(discontinuity_ ? TRUE : FALSE);
    discontinuity_ = false;
    sample->SetPreroll(FALSE);
    sample->SetSyncPoint(TRUE);
    ++delivered_;
    last_delivery_ = platform::now_ms();
    return S_OK;
  }
  // Content the library reported complete ends with its last frame: the
  // renderers play out what they hold and the graph reports its end.
  if (filter_->completed_flag() && queue_->size() == 0) return S_FALSE;
  const std::uint64_t elapsed = platform::now_ms() - last_delivery_;
  if (timed_out(elapsed)) {
    filter_->post(EVENT_TEXT_ERROR, 0,
                  zelbase::format("receive timeout %s:%d:%d", kind_text(), static_cast<int>(elapsed),
                                  static_cast<int>(delivered_)));
    return S_FALSE;
  }
  sample->SetActualDataLength(0);
  return S_OK;
}

void Glasko_pin::wait_for_frame() {
  // Once stopped a plain sleep keeps the loop slow (the stop event stays set).
  if (filter_->stopped_flag()) {
    Sleep(10);
    return;
  }
  // Until a frame comes, a stop, a restart, the content's completion, or
  // the receive time-out would pass (the caller then ends the stream). A wake-up left over from a
  // frame already taken finds the queue empty and waits again.
  std::uint64_t until = platform::now_ms() + kLongestFrameWaitMs;
  const int limit = filter_->receive_timeout_ms();
  if (limit > 0) until = std::min(until, last_delivery_ + static_cast<std::uint64_t>(limit) + 1);
  for (;;) {
    const std::uint64_t now = platform::now_ms();
    if (now >= until) return;
    filter_->wait_for_frame_or_stop(queue_->pushed_event(), static_cast<DWORD>(until - now));
    if (queue_->size() > 0 || filter_->stopped_flag() || filter_->completed_flag() || IsRestarting()) return;
  }
}

void Glasko_pin::OnRestartBegin() { queue_->wake(); }

HRESULT Glasko_pin::SetRate(double rate) {
  if (rate == 0) return E_INVALIDARG;
  return CSourceSeeking::SetRate(rate);
}

HRESULT Glasko_pin::ChangeStart() {
  RestartStream();
  return S_OK;
}

HRESULT Glasko_pin::ChangeStop() {
  RestartStream();
  return S_OK;
}

HRESULT Glasko_pin::ChangeRate() {
  RestartStream();
  return S_OK;
}

// ------------------------------------------------------------------ audio

Glasko_audio_pin::Glasko_audio_pin(Glasko_filter* filter, media_queue* queue, const stream_format& track,
                                   int buffer_unit, REFERENCE_TIME duration, HRESULT* phr)
    : Glasko_pin("source audio pin", L"source audio pin", filter, queue, track, glasko_audio_buffer_size(buffer_unit),
                 duration, phr) {}

REFERENCE_TIME Glasko_audio_pin::sample_start(const media_queue::popped& frame) {
  if (!filter_->model4()) return frame.time;
  // Relay model 4 plays audio on its own time line, one frame per 100 ms.
  if (first_sample_) {
    first_sample_ = false;
    synthetic_time_ = 0;
  } else {
    synthetic_time_ += kModel4AudioStep;
  }
  return synthetic_time_;
}

bool Glasko_audio_pin::timed_out(std::uint64_t elapsed) {
  const int limit = filter_->receive_timeout_ms();
  return filter_->stopped_flag() || (limit != 0 && elapsed > static_cast<std::uint64_t>(limit));
}

// ------------------------------------------------------------------ video

Glasko_video_pin::Glasko_video_pin(Glasko_filter* filter, media_queue* queue, const stream_format& track,
                                   int buffer_unit, REFERENCE_TIME duration, HRESULT* phr)
    : Glasko_pin("source video pin", L"source video pin", filter, queue, track,
                 glasko_video_buffer_size(track, buffer_unit), duration, phr) {}

REFERENCE_TIME Glasko_video_pin::sample_start(const media_queue::popped& frame) {
  if (!first_sample_ && (frame.time_stamp < previous_stamp_ || frame.time > previous_time_ + kVideoJumpLimit ||
                         frame.time < previous_time_ - kVideoJumpLimit)) {
    filter_->post(EVENT_TEXT_WARNING, 0,
                  zelbase::format("check timestamp:video:%u(cts):%u(pts):%lld(cns):%lld(pns)", frame.time_stamp,
                                  previous_stamp_, static_cast<long long>(frame.time),
                                  static_cast<long long>(previous_time_)));
  }
  first_sample_ = false;
  previous_stamp_ = frame.time_stamp;
  previous_time_ = frame.time;
  return frame.time;
}

bool Glasko_video_pin::timed_out(std::uint64_t elapsed) {
  // A receive time-out of 0 switches the check off, as for audio.
  const int limit = filter_->receive_timeout_ms();
  return limit != 0 && elapsed > static_cast<std::uint64_t>(limit);
}

HRESULT Glasko_video_pin::ChangeStart() {
  {
    CAutoLock lock(&seek_lock_);
    m_dRateSeeking = 1.0;
  }
  return Glasko_pin::ChangeStart();
}
