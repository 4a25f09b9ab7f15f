/*
 * Turns the encoded samples of two input pins into relay messages for one listener. A sample goes
 * from Receive to pack, which derives its time stamp, fills a list of messages under pack_lock_
 * and passes the list to send once that lock is released. Audio frames can stay in the packer
 * between samples, so Stop, end_of_stream and end_talk flush it. A Pause from the stopped state
 * begins a new run with a fresh packer and cleared flags.
 */
#include "outside/relay/relay_sink_filter.h"

#include "outside/codec/media_ids.h"

namespace outside {

namespace {

const CLSID CLSID_RelaySink = {0x6F757473, 0x6964, 0x4552, {0x65, 0x6C, 0x61, 0x79, 0x53, 0x69, 0x6E, 0x6B}};
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

bool video_subtype(const GUID& s) {
  return s == kSubtypeAvc1 || s == kSubtypeH264 || s == kSubtypeMjpg || s == kSubtypeMp4v;
}
bool audio_subtype(const GUID& s) {
  return s == kSubtypeSpeex || s == kSubtypeLatm || s == kSubtypeAac92 || s == kSubtypeMpa ||
         s == kSubtypeMpegAudio || s == kSubtypeAmr || s == kSubtypePcmu || s == kSubtypePcma;
}

std::int64_t video_clock(const GUID& subtype) {
  // Our MPEG-4 part 2 encoder counts in milliseconds; the others use the
  // RTP video clock.
  return subtype == kSubtypeMp4v ? 1000 : 90000;
}

}  // namespace

std::uint32_t relay_time_stamp(REFERENCE_TIME time, std::int64_t clock) {
  // Negative times count as 0; a small negative value cast to unsigned would become a stamp near
  // the top of the 32-bit range.
  if (time < 0) time = 0;
  // Split to keep time * clock inside 64 bits for any stream time.
  std::int64_t seconds = time / kUnitsPerSecond, rest = time % kUnitsPerSecond;
  // 12300000 at 8000 Hz gives 1 * 8000 + 2300000 * 8000 / 10000000 = 9840. The cast keeps the low
  // 32 bits, so a 90000 Hz stamp wraps after about 13 hours.
  return static_cast<std::uint32_t>(seconds * clock + rest * clock / kUnitsPerSecond);
}

relay_sink_pin::relay_sink_pin(relay_sink_filter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, bool video)
    : CBaseInputPin("Relay sink pin", filter, lock, phr, name), sink_(filter), video_(video) {}

HRESULT relay_sink_pin::CheckMediaType(const CMediaType* mt) {
  if (video_) return mt->majortype == MEDIATYPE_Video && video_subtype(mt->subtype) ? S_OK : S_FALSE;
  if (mt->majortype != MEDIATYPE_Audio || !audio_subtype(mt->subtype)) return S_FALSE;
  // pack reads the sample rate through a WAVEFORMATEX pointer, so a block too short for one must
  // not connect.
  if (mt->formattype != FORMAT_WaveFormatEx || !mt->pbFormat || mt->cbFormat < sizeof(WAVEFORMATEX)) return S_FALSE;
  const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
  return wf->nSamplesPerSec > 0 && wf->nSamplesPerSec <= 192000 ? S_OK : S_FALSE;
}

HRESULT relay_sink_pin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
  long length = sample->GetActualDataLength();
  if (length <= 0 || length > sample->GetSize()) return S_OK;
  REFERENCE_TIME start = 0, stop = 0;
  if (FAILED(sample->GetTime(&start, &stop))) return S_OK;  // no time, no time stamp: dropped
  sink_->pack(video_, data, static_cast<std::size_t>(length), start, stop);
  return S_OK;
}

HRESULT relay_sink_pin::EndOfStream() {
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
  sink_->end_of_stream(video_);
  return S_OK;
}

relay_sink_filter::relay_sink_filter(relay_listener* listener)
    : CBaseFilter("Relay sink", nullptr, &state_lock_, CLSID_RelaySink), listener_(listener) {
  HRESULT hr = S_OK;
  video_ = new relay_sink_pin(this, &state_lock_, &hr, L"Video", true);
  audio_ = new relay_sink_pin(this, &state_lock_, &hr, L"Audio", false);
}

relay_sink_filter::~relay_sink_filter() {
  delete video_;
  delete audio_;
}

void relay_sink_filter::detach() {
  // send holds this lock while it calls the listener, so detach waits for a running send and no
  // call follows it. Calling detach from on_relay_message would deadlock.
  std::lock_guard<std::mutex> g(listener_lock_);
  listener_ = nullptr;
}

CBasePin* relay_sink_filter::GetPin(int n) {
  if (n == 0) return video_;
  if (n == 1) return audio_;
  return nullptr;
}

HRESULT relay_sink_filter::Pause() {
  // A pause out of the running state keeps the held frames. The reset precedes the base call,
  // after which samples may arrive.
  if (IsStopped()) {
    std::lock_guard<std::mutex> g(pack_lock_);
    audio_packer_.reset();
    video_ended_ = audio_ended_ = false;
    talk_ended_ = false;
  }
  return CBaseFilter::Pause();
}

HRESULT relay_sink_filter::Stop() {
  // The base class goes first so that new samples are refused before the packer is flushed.
  HRESULT hr = CBaseFilter::Stop();
  // Frames held for a message still go out: the talk ends with them.
  std::vector<relay_message> out;
  {
    std::lock_guard<std::mutex> g(pack_lock_);
    if (audio_packer_) audio_packer_->flush(out);
  }
  send(out);
  return hr;
}

void relay_sink_filter::pack(bool video, const std::uint8_t* data, std::size_t size, REFERENCE_TIME start,
                             REFERENCE_TIME stop) {
  std::vector<relay_message> out;
  {
    std::lock_guard<std::mutex> g(pack_lock_);
    if (talk_ended_) return;
    std::span<const std::uint8_t> frame(data, size);
    if (video) {
      pack_video_frame(relay_time_stamp(start, video_clock(video_->CurrentMediaType().subtype)), frame, out);
    } else {
      const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(audio_->CurrentMediaType().pbFormat);
      std::int64_t rate = wf ? wf->nSamplesPerSec : 8000;
      if (!audio_packer_) {
        // The frame length in samples decides how frames are grouped (the
        // receiver steps 160 per frame of a type-38 message).
        std::uint32_t step = stop > start ? relay_time_stamp(stop - start, rate) : 0;
        // The first sample fixes the step for the run: 200000 units at 8000 Hz give 160, which can
        // be grouped, while a sample with no duration gives 0.
        audio_packer_.emplace(step, kFramesPerMessage);
        if (group_) audio_packer_->set_group(*group_);
      }
      audio_packer_->push(relay_time_stamp(start, rate), frame, out);
    }
  }
  send(out);
}

void relay_sink_filter::end_of_stream(bool video) {
  std::vector<relay_message> out;
  bool complete = false;
  {
    std::lock_guard<std::mutex> g(pack_lock_);
    (video ? video_ended_ : audio_ended_) = true;
    if (!video && audio_packer_) audio_packer_->flush(out);
    // A pin that is not connected counts as ended, so with audio alone its end completes the
    // stream.
    complete = (video_ended_ || !video_->IsConnected()) && (audio_ended_ || !audio_->IsConnected());
  }
  send(out);
  if (complete) NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

void relay_sink_filter::end_talk() {
  std::vector<relay_message> out;
  {
    std::lock_guard<std::mutex> g(pack_lock_);
    // Set under the same lock as the flush, so no frame can enter the packer between the two or
    // afterwards; a Pause from the stopped state clears it.
    talk_ended_ = true;
    if (audio_packer_) audio_packer_->flush(out);
  }
  send(out);
}

void relay_sink_filter::send(const std::vector<relay_message>& messages) {
  // Held for the whole list, which keeps the messages of one call together when both pins send.
  std::lock_guard<std::mutex> g(listener_lock_);
  if (!listener_) return;
  for (const auto& m : messages) listener_->on_relay_message(m);
}

}  // namespace outside
