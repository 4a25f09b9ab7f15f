/*
 * Delivers the filter's fetched samples downstream, each pin on its own worker thread with a
 * single buffer. A thread that starts play asks seek_track where to begin and announces that as a
 * new segment; after that FillBuffer is called repeatedly until fetch_sample reports the end. The
 * shared base handles seeking, restarts and time stamps, while the derived pins decide what to do
 * with missing, switched-off or late samples. An empty sample with S_OK keeps the thread going.
 */
#include "plugins/rtsp_source/rtsp_source_pins.h"

#include <algorithm>

#include "platform/core/clock.h"
#include "platform/media/dshow.h"
#include "plugins/source_media_types/media_type_builders.h"

namespace {

const GUID kMetaSubtype{0xE436EB8E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr int kMaxAudioChannels = 16;
constexpr int kMaxAudioRate = 384000;

}  // namespace

// Returns 0 for a size it refuses, which leaves the video pin without a type. The bounds are
// checked before multiplying; 1280x720 gives 1843200 bytes.
unsigned rtsp_video_buffer_size(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxPictureDimension || height > kMaxPictureDimension) return 0;
  return static_cast<unsigned>(width) * static_cast<unsigned>(height) * 2u;
}

unsigned rtsp_audio_buffer_size(int channels, int sample_rate) {
  // A track whose description names no channel count has one.
  if (channels == 0) channels = 1;
  // These limits cap the product at 16 * 384000 * 2 = 12288000, well within an unsigned. A result
  // of 0 makes make_pins fail.
  if (channels < 0 || channels > kMaxAudioChannels || sample_rate <= 0 || sample_rate > kMaxAudioRate) return 0;
  return static_cast<unsigned>(channels) * static_cast<unsigned>(sample_rate) * 2u;
}

// Tests only the first NAL unit, after a start code of three bytes, or else an assumed four. The
// low five bits hold the unit type: 0x65 gives 5, an IDR slice, while 0x67 gives 7 and is not one.
bool is_h264_idr(const std::uint8_t* frame, long length) {
  const long offset = (length >= 3 && frame[0] == 0 && frame[1] == 0 && frame[2] == 1) ? 3 : 4;
  return length > offset && (frame[offset] & 0x1F) == 5;
}

// ------------------------------------------------------------------- base

rtsp_source_pin::rtsp_source_pin(rtsp_source_filter* filter, LPCWSTR name, int track, HRESULT* phr)
    : CSourceStream("rtsp source pin", phr, filter, name),
      CSourceSeeking("rtsp source pin", static_cast<IPin*>(this), phr, &seeking_lock_),
      filter_(filter),
      track_(track) {}

HRESULT rtsp_source_pin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // Both bases answer interface queries, and only the seeking base knows IMediaSeeking.
  if (riid == IID_IMediaSeeking) return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT rtsp_source_pin::GetMediaType(CMediaType* mt) {
  if (mt == nullptr) return E_POINTER;
  if (!has_type_) return E_FAIL;
  return mt->Set(media_type_);
}

HRESULT rtsp_source_pin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  if (buffer_size_ == 0) return E_FAIL;
  props->cBuffers = 1;
  props->cbBuffer = static_cast<long>(buffer_size_);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = alloc->SetProperties(props, &actual);
  if (FAILED(hr)) return hr;
  // FillBuffer passes the sample's size to the filter as the room for a frame, so an allocator
  // that grants less than asked is refused.
  return actual.cbBuffer < static_cast<long>(buffer_size_) ? E_FAIL : S_OK;
}

HRESULT rtsp_source_pin::OnThreadCreate() {
  CAutoLock lock(&seeking_lock_);
  if (track_ != TRACK_META) m_dRateSeeking = saved_rate_;
  return S_OK;
}

HRESULT rtsp_source_pin::OnThreadStartPlay() {
  REFERENCE_TIME start, stop;
  double rate;
  {
    CAutoLock lock(&seeking_lock_);
    start = m_rtStart;
    rate = m_dRateSeeking;
  }
  // Called without seeking_lock_, because seek_track can wait for buffering and would block seek
  // requests meanwhile. The start it returns replaces the requested one, so the segment follows
  // the client's real position.
  start = filter_->seek_track(start, track_, rate);
  {
    CAutoLock lock(&seeking_lock_);
    m_rtStart = start;
    if (track_ == TRACK_VIDEO) m_dRateSeeking = saved_rate_;
    stop = m_rtStop;
    rate = m_dRateSeeking;
  }
  // Marks the first stamped sample after each start of play; stamp clears the flag again.
  discontinuity_ = true;
  return DeliverNewSegment(start, stop, rate);
}

void rtsp_source_pin::stamp(IMediaSample* sample, REFERENCE_TIME t, int length, bool sync) {
  // The sample gets the shortest possible duration, one 100 ns unit, so only its start time
  // carries meaning.
  REFERENCE_TIME stop = t + 1;
  sample->SetTime(&t, &stop);
  sample->SetActualDataLength(length);
  sample->SetDiscontinuity(discontinuity_ ? TRUE : FALSE);
  discontinuity_ = false;
  sample->SetPreroll(FALSE);
  sample->SetSyncPoint(sync ? TRUE : FALSE);
  ++delivered_;
}

// Ends a nap early so that the restart need not wait for it. The event belongs to the filter, so
// naps of the other pins are cut short too, until OnRestartEnd re-arms it.
void rtsp_source_pin::OnRestartBegin() { filter_->wake(); }

void rtsp_source_pin::OnRestartEnd() { filter_->rearm_wake(); }

HRESULT rtsp_source_pin::ChangeStart() {
  if (track_ != TRACK_META) {
    CAutoLock lock(&seeking_lock_);
    m_dRateSeeking = saved_rate_;
    // A start change permits one rate change. After a seek, a rate of 2.0 is accepted and saved;
    // another rate without a new seek gets S_FALSE from ChangeRate.
    rate_armed_ = true;
  }
  RestartStream();
  return S_OK;
}

HRESULT rtsp_source_pin::ChangeStop() {
  RestartStream();
  return S_OK;
}

HRESULT rtsp_source_pin::ChangeRate() {
  if (track_ == TRACK_META) return S_OK;
  {
    CAutoLock lock(&seeking_lock_);
    if (!rate_armed_) return S_FALSE;
    saved_rate_ = m_dRateSeeking;
    rate_armed_ = false;
  }
  // Restarts with the lock released, since the pin's thread needs seeking_lock_ to start play
  // again.
  RestartStream();
  return S_OK;
}

// ------------------------------------------------------------------ audio

rtsp_source_audio_pin::rtsp_source_audio_pin(rtsp_source_filter* filter, const tAudioMediaInfo& info, HRESULT* phr)
    : rtsp_source_pin(filter, L"rtsp_audio_pin", TRACK_AUDIO, phr) {
  audio_description a;
  a.codec_type = info.codec_type;
  a.sample_rate = info.clock_rate;
  a.channels = info.channels;
  a.bit_rate = info.bit_rate;
  a.config = info.config;
  // The clamp keeps a negative length from turning into a huge size. The unclamped value is tested
  // next, so a length outside 0 to 64 still leaves the pin without a type.
  a.config_length = static_cast<std::size_t>(std::clamp(info.config_length, 0, 64));
  has_type_ = info.config_length >= 0 && info.config_length <= 64 && make_audio_media_type(a, &media_type_);
  buffer_size_ = rtsp_audio_buffer_size(info.channels, info.clock_rate);
}

HRESULT rtsp_source_audio_pin::FillBuffer(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  fetched_sample s;
  s.length = static_cast<int>(sample->GetSize());
  const int result = filter_->fetch_sample(TRACK_AUDIO, data, &s);
  // An ended track ends the stream even while audio is switched off.
  if (result == FETCH_END) return S_FALSE;
  // Naps before the enabled check, so a pin that is switched off does not spin on an empty queue
  // either.
  if (result == FETCH_NOTHING) filter_->nap(10);
  if (enabled_.load() == 0) {
    REFERENCE_TIME stop = s.time + 1;
    sample->SetTime(&s.time, &stop);
    sample->SetActualDataLength(0);
    last_time_ = s.time;
    last_rtp_time_ = s.rtp_time;
    return S_OK;
  }
  if (result == FETCH_NOTHING) {
    sample->SetActualDataLength(0);
    return S_OK;
  }
  // Recorded before the countdown step, because arm_countdown and send_ready_q take their starting
  // point from these.
  last_time_ = s.time;
  last_rtp_time_ = s.rtp_time;
  stamp(sample, s.time, s.length, true);
  filter_->countdown_step(s.time);
  return S_OK;
}

// ------------------------------------------------------------------ video

rtsp_source_video_pin::rtsp_source_video_pin(rtsp_source_filter* filter, const tVideoMediaInfo& info, HRESULT* phr)
    : rtsp_source_pin(filter, L"rtsp_video_pin", TRACK_VIDEO, phr), codec_type_(info.codec_type) {
  video_description v;
  v.codec_type = info.codec_type;
  v.width = info.width;
  v.height = info.height;
  v.profile = info.profile_idc;
  v.level = info.level_idc;
  v.clock_rate = info.clock_rate;
  v.config = info.config;
  v.config_length = static_cast<std::size_t>(std::clamp(info.config_length, 0, 1024));
  v.frame_rate = info.frame_rate;
  v.rotation = info.rotation;
  // Computed before has_type_, which depends on it. The size is the rotated one make_pins passed
  // in.
  buffer_size_ = rtsp_video_buffer_size(info.width, info.height);
  has_type_ = buffer_size_ != 0 && info.config_length >= 0 && info.config_length <= 1024 &&
              make_video_media_type(v, &media_type_);
}

// Drops late video by fetching over it in the same buffer. A frame is late when its time trails
// the clock by more than a second: at 5000 ms elapsed, a frame at 3500 ms is replaced (5000 >
// 4500) and one at 4000 ms is kept. elapsed is taken once, so the target does not move during the
// loop.
int rtsp_source_video_pin::catch_up(std::uint8_t* data, long capacity, int result, fetched_sample* s) {
  const std::uint64_t elapsed = GetTickCount() - first_tick_;
  while (static_cast<std::int64_t>(elapsed) > s->time / 10000 + 1000) {
    // An IDR frame is kept however late it is, because decoding can start afresh from it.
    if (codec_type_ == kCodecH264 && is_h264_idr(data, s->length)) break;
    const fetched_sample kept = *s;
    s->length = static_cast<int>(capacity);
    result = filter_->fetch_sample(TRACK_VIDEO, data, s);
    if (result != FETCH_SAMPLE) {
      // The buffer still holds the frame fetched last: it keeps its length.
      *s = kept;
      break;
    }
  }
  return result;
}

HRESULT rtsp_source_video_pin::FillBuffer(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const long capacity = sample->GetSize();
  fetched_sample s;
  s.length = static_cast<int>(capacity);
  int result = filter_->fetch_sample(TRACK_VIDEO, data, &s);
  if (result == FETCH_END) return S_FALSE;
  if (result == FETCH_NOTHING) {
    filter_->nap(10);
    sample->SetActualDataLength(0);
    return S_OK;
  }
  if (first_frame_) {
    // This frame sets the zero point catch_up measures from, so it is never dropped itself.
    first_tick_ = GetTickCount();
    first_frame_ = false;
  } else if (filter_->catch_up()) {
    result = catch_up(data, capacity, result, &s);
    if (result == FETCH_END) return S_FALSE;
  }
  // When catch_up runs out of frames, the standard model still delivers the last one fetched. The
  // KVR models send an empty sample with that frame's time instead.
  const bool empty = enabled_.load() == 0 || (filter_->model() != fetch_model::standard && result == FETCH_NOTHING);
  if (empty) {
    REFERENCE_TIME stop = s.time + 1;
    sample->SetTime(&s.time, &stop);
    sample->SetActualDataLength(0);
    return S_OK;
  }
  stamp(sample, s.time, s.length, s.sync != 0);
  return S_OK;
}

HRESULT rtsp_source_video_pin::ChangeRate() {
  {
    CAutoLock lock(&seeking_lock_);
    if (!rate_armed_) {
      // The seeking base has already stored the new rate when this is called, so a refusal has to
      // put the old one back.
      m_dRateSeeking = saved_rate_;
      return S_FALSE;
    }
  }
  return rtsp_source_pin::ChangeRate();
}

// ------------------------------------------------------------------- meta

rtsp_source_meta_pin::rtsp_source_meta_pin(rtsp_source_filter* filter, HRESULT* phr)
    : rtsp_source_pin(filter, L"rtsp_meta_pin", TRACK_META, phr) {
  media_type_.InitMediaType();
  media_type_.SetType(&MEDIATYPE_Text);
  media_type_.SetSubtype(&kMetaSubtype);
  // The type is fixed and needs no stream description, which is why make_pins checks only the
  // result code for this pin.
  has_type_ = true;
  buffer_size_ = kMetaBufferSize;
}

HRESULT rtsp_source_meta_pin::FillBuffer(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  fetched_sample s;
  s.length = static_cast<int>(sample->GetSize());
  const int result = filter_->fetch_sample(TRACK_META, data, &s);
  if (result == FETCH_END) return S_FALSE;
  if (result == FETCH_NOTHING) {
    // A stop or a pin restart ends this nap early, so its length does not hold either of them up.
    filter_->nap(30);
    sample->SetActualDataLength(0);
    return S_OK;
  }
  stamp(sample, s.time, s.length, s.sync != 0);
  return S_OK;
}
