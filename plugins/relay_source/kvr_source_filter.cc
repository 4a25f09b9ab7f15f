/*
 * Plays queued frames through a DirectShow source filter with up to one video and one audio pin.
 * Each pin's streaming thread calls FillBuffer, which pops a frame from the pin's queue, converts
 * its time stamp to REFERENCE_TIME and stamps the sample relative to the first one delivered. With
 * nothing queued it returns an empty sample, which keeps the thread going; once the filter's
 * stopped flag is set it returns S_FALSE, which ends the stream. Pause and Run clear that flag.
 */
#include "plugins/relay_source/kvr_source_filter.h"

#include "platform/core/clock.h"
#include "platform/media/guids.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/event_object.h"
#include "plugins/relay_source/media_types.h"

const CLSID CLSID_KvrSourceFilter = {0x6b7a7652, 0x4d69, 0x7272, {0x61, 0x74, 0x53, 0x6f, 0x75, 0x72, 0x63, 0x65}};

namespace {

constexpr DWORD kIdleSleepMs = 10;
constexpr int kPrebufferEntries = 12;
constexpr std::uint64_t kPrebufferMs = 1000;
// REFERENCE_TIME counts units of 100 ns.
constexpr std::uint64_t kUnitsPerSecond = 10000000;

long audio_buffer_size(const kvr_audio_description& a) {
  // The product is formed in 64 bits before it is narrowed. 8000 Hz mono gives 16000 bytes; a zero
  // rate or channel count gives 0, which GetMediaType and DecideBufferSize refuse.
  return static_cast<long>(std::int64_t{a.channels} * a.sample_rate * 2);
}

long video_buffer_size(const kvr_video_description& v) {
  return frame_size_acceptable(v.width, v.height) ? static_cast<long>(std::int64_t{v.width} * v.height * 2) : 0;
}

}  // namespace

void kvr_notify_sink::attach(event_object* host) {
  std::lock_guard<std::mutex> lock(lock_);
  host_ = host;
}

void kvr_notify_sink::notify(int code, int param, unsigned size, const unsigned char* data) {
  // The lock is held through the host's call, so once attach(nullptr) has returned no notification
  // is still running in the old host. The mutex is not recursive: a host must not call attach or
  // notify on this sink from inside its own notify.
  std::lock_guard<std::mutex> lock(lock_);
  if (host_ != nullptr) host_->notify(code, param, size, data);
}

kvr_source_pin::kvr_source_pin(kvr_source_filter* filter, LPCWSTR name, std::shared_ptr<media_queue> queue,
                               const CMediaType* built_type, long buffer_size, HRESULT* phr)
    : CSourceStream("kvr source pin", phr, filter, name),
      CSourceSeeking("kvr source seeking", static_cast<IPin*>(this), phr, &seek_lock_),
      filter_(filter),
      queue_(std::move(queue)),
      has_type_(built_type != nullptr),
      buffer_size_(buffer_size) {
  // The audio and video pins pass null here and set built_type_ in their own constructors.
  if (built_type != nullptr) built_type_ = *built_type;
  // The largest 64-bit time stands for a stream without a known end.
  m_rtDuration = 0x7FFFFFFFFFFFFFFFLL;
  m_rtStop = m_rtDuration;
}

HRESULT kvr_source_pin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // Both base classes implement this method; seeking is answered by one and every other interface
  // by the other.
  if (riid == IID_IMediaSeeking) return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT kvr_source_pin::GetMediaType(CMediaType* mt) {
  if (!has_type_ || buffer_size_ == 0) return E_FAIL;
  *mt = built_type_;
  return S_OK;
}

HRESULT kvr_source_pin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  if (buffer_size_ == 0) return E_FAIL;
  // With a single buffer, the thread gets the next sample only after downstream has released the
  // last one.
  props->cBuffers = 1;
  props->cbBuffer = buffer_size_;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = alloc->SetProperties(props, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties may succeed and still grant less than was asked, so the actual size decides.
  return actual.cbBuffer < buffer_size_ ? E_FAIL : S_OK;
}

HRESULT kvr_source_pin::OnThreadStartPlay() {
  REFERENCE_TIME start, stop;
  double rate;
  {
    // The values are copied under the seeking lock, which is released before the call downstream.
    CAutoLock lock(&seek_lock_);
    start = m_rtStart;
    stop = m_rtStop;
    rate = m_dRateSeeking;
  }
  discontinuity_ = true;
  return DeliverNewSegment(start, stop, rate);
}

void kvr_source_pin::StampSample(IMediaSample* sample, REFERENCE_TIME x, long length) {
  // delivered_ is not reset by a restart, so the base stays that of the first frame. With a first
  // x of 5000000, a frame at 5200000 starts at 200000, or 20 ms.
  if (delivered_ == 0) base_time_ = x;
  REFERENCE_TIME start = x - base_time_;
  REFERENCE_TIME stop = start + 1;
  sample->SetActualDataLength(length);
  sample->SetTime(&start, &stop);
  if (discontinuity_) {
    sample->SetDiscontinuity(TRUE);
    discontinuity_ = false;
  }
  sample->SetPreroll(FALSE);
  sample->SetSyncPoint(TRUE);
  ++delivered_;
}

bool kvr_source_pin::PopFrame(IMediaSample* sample, std::uint32_t* time_stamp, unsigned* size) {
  // size goes into the pop as the buffer's capacity and comes out as the frame's length.
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);
  *size = static_cast<unsigned>(sample->GetSize());
  // Held before the pop: a drain check never sees the queue empty while
  // its last frame is neither queued nor counted as held.
  holding_ = true;
  if (queue_->pop(time_stamp, buffer, size)) return true;
  // After a successful pop the flag stays set until a later PopFrame finds nothing. That call
  // comes from the same streaming thread, after the frame's Deliver has returned.
  holding_ = false;
  return false;
}

kvr_source_audio_pin::kvr_source_audio_pin(kvr_source_filter* filter, std::shared_ptr<media_queue> queue,
                                           const kvr_audio_description& audio, HRESULT* phr)
    : kvr_source_pin(filter, L"rtsp_audio_pin", std::move(queue), nullptr, audio_buffer_size(audio), phr),
      audio_(audio) {
  CMediaType mt;
  // On failure *phr carries E_FAIL to the filter's constructor, which passes it on.
  has_type_ = make_audio_media_type(audio_, &mt);
  if (has_type_) built_type_ = mt;
  else if (phr != nullptr) *phr = E_FAIL;
}

bool kvr_source_audio_pin::WaitForPrebuffer() {
  // Playback starts with a margin: a dozen frames, or whatever came in a
  // second. Each push wakes the wait; the talk's end, a stop or a restart
  // ends it.
  const std::uint64_t deadline = platform::now_ms() + kPrebufferMs;
  while (queue_->count() < kPrebufferEntries && !ending_ && !filter_->stopped() && !IsRestarting()) {
    const std::uint64_t now = platform::now_ms();
    if (now >= deadline) break;
    // ending_ and the filter's stopped flag are set without signalling this event, so the wait is
    // cut to 10 ms to look at them again. The check above keeps deadline - now from wrapping.
    WaitForSingleObject(queue_->pushed_event(), static_cast<DWORD>(std::min<std::uint64_t>(deadline - now, kIdleSleepMs)));
  }
  // Running out of time, the talk's end and a restart all return true; the caller then tries the
  // queue once more.
  return !filter_->stopped();
}

HRESULT kvr_source_audio_pin::FillBuffer(IMediaSample* sample) {
  CAutoLock lock(&pin_lock_);
  // A stopped filter ends the stream: S_FALSE makes the streaming loop
  // deliver the end of stream.
  if (filter_->stopped()) return S_FALSE;
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);
  unsigned size = 0;
  std::uint32_t time_stamp = 0;
  if (!PopFrame(sample, &time_stamp, &size)) {
    // The wait for a margin applies only while nothing has been delivered and the talk goes on.
    // Otherwise an empty queue costs one short sleep before the second try.
    if (delivered_ > 0 || ending_) {
      Sleep(kIdleSleepMs);
    } else if (!WaitForPrebuffer()) {
      return S_FALSE;
    }
    if (!PopFrame(sample, &time_stamp, &size)) {
      // An empty sample skips StampSample, so the discontinuity mark and the time base wait for
      // the first real frame.
      sample->SetActualDataLength(0);
      return S_OK;
    }
  }
  const std::uint64_t rate = static_cast<std::uint64_t>(audio_.sample_rate);
  // At 8000 Hz a time stamp of 160 gives 160 * 10000000 / 8000 = 200000 units, or 20 ms. The
  // largest 32-bit stamp times 10000000 still fits in 64 bits.
  const REFERENCE_TIME x = rate == 0 ? 0 : static_cast<REFERENCE_TIME>(std::uint64_t{time_stamp} * kUnitsPerSecond / rate);
  // A two-byte Speex frame carries no speech; the decoder gets silence.
  if (audio_.codec_type == KVR_CODEC_SPEEX && size == 2) buffer[0] = buffer[1] = 0;
  StampSample(sample, x, static_cast<long>(size));
  return S_OK;
}

kvr_source_video_pin::kvr_source_video_pin(kvr_source_filter* filter, std::shared_ptr<media_queue> queue,
                                           const kvr_video_description& video, HRESULT* phr)
    : kvr_source_pin(filter, L"rtsp_video_pin", std::move(queue), nullptr, video_buffer_size(video), phr),
      video_(video) {
  CMediaType mt;
  has_type_ = make_video_media_type(video_, &mt);
  if (has_type_) built_type_ = mt;
  else if (phr != nullptr) *phr = E_FAIL;
}

void kvr_source_video_pin::AddSizeChange(const relay::video_size_change& change) {
  // FillBuffer holds this lock through its idle sleep and the host's notification, so the caller
  // may wait here. Changes must be added in time stamp order, because only the front one is
  // compared.
  CAutoLock lock(&pin_lock_);
  size_changes_.push_back(change);
}

void kvr_source_video_pin::ReportSizeChange(std::uint32_t time_stamp) {
  // rtp_time: for Mirrat's kind of message 113, a media time stamp.
  if (size_changes_.empty() || time_stamp < size_changes_.front().rtp_time) return;
  // One change is reported per frame; if two are due, the second goes out with the next frame.
  const relay::video_size_change& c = size_changes_.front();
  const std::int32_t size[3] = {c.width, c.height, c.rotation};
  filter_->sink().notify(EVENT_VIDEO_SIZE, 0, sizeof size, reinterpret_cast<const unsigned char*>(size));
  size_changes_.pop_front();
}

HRESULT kvr_source_video_pin::FillBuffer(IMediaSample* sample) {
  CAutoLock lock(&pin_lock_);
  // A stopped filter ends the stream: S_FALSE makes the streaming loop
  // deliver the end of stream.
  if (filter_->stopped()) return S_FALSE;
  unsigned size = 0;
  std::uint32_t time_stamp = 0;
  if (!PopFrame(sample, &time_stamp, &size)) {
    Sleep(kIdleSleepMs);
    if (!PopFrame(sample, &time_stamp, &size)) {
      sample->SetActualDataLength(0);
      return S_OK;
    }
  }
  const std::int64_t scaled = static_cast<std::int64_t>(std::uint64_t{time_stamp} * kUnitsPerSecond);
  // With a clock of 90000 a time stamp of 4500 gives 500000 units, or 50 ms; an unset clock puts
  // every frame at time zero.
  const REFERENCE_TIME x = video_.clock > 0.0 ? static_cast<REFERENCE_TIME>(static_cast<double>(scaled) / video_.clock) : 0;
  // Reported before FillBuffer returns, so the host hears of the new size before the frame goes
  // downstream.
  ReportSizeChange(time_stamp);
  StampSample(sample, x, static_cast<long>(size));
  return S_OK;
}

kvr_source_filter::kvr_source_filter(std::shared_ptr<kvr_notify_sink> sink, std::shared_ptr<media_queue> audio_queue,
                                     std::shared_ptr<media_queue> video_queue, const kvr_audio_description& audio,
                                     const kvr_video_description& video, HRESULT* phr)
    : CSource("KVR Loader", nullptr, CLSID_KvrSourceFilter, phr),
      sink_(std::move(sink)),
      audio_queue_(std::move(audio_queue)),
      video_queue_(std::move(video_queue)) {
  HRESULT hr = S_OK;
  // A video pin that fails leaves its error in hr, and the audio pin is then not made.
  if (video.codec_type != KVR_CODEC_NONE) video_pin_ = new kvr_source_video_pin(this, video_queue_, video, &hr);
  if (SUCCEEDED(hr) && audio.codec_type != KVR_CODEC_NONE) {
    audio_pin_ = new kvr_source_audio_pin(this, audio_queue_, audio, &hr);
  }
  // Written only on failure, so a result already set by the base class is not replaced by success.
  if (phr != nullptr && FAILED(hr)) *phr = hr;
}

HRESULT kvr_source_filter::Stop() {
  // Set before the base class waits for the streaming threads to finish: a thread in
  // WaitForPrebuffer sees the flag within about 10 ms instead of sitting out the rest of its
  // second.
  stopped_ = true;
  return CSource::Stop();
}

// A graph that runs again pauses first, and the pins' threads start in that
// pause: were the flag still set they would end their streams at once and
// never play again.
HRESULT kvr_source_filter::Pause() {
  stopped_ = false;
  return CSource::Pause();
}

HRESULT kvr_source_filter::Run(REFERENCE_TIME start) {
  // Cleared before the base call, as in Pause, so that a FillBuffer entered meanwhile does not end
  // the stream.
  stopped_ = false;
  return CSource::Run(start);
}
