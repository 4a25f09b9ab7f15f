/*
 * Plays PCM samples from the graph through an SDL sink. OnStartStreaming opens the sink from the
 * format that SetMediaType stored, Run starts it, and DoRenderSample scales each sample into
 * scratch_ and writes it, blocking while the queue is full. Stop and BeginFlush set abort_ to
 * release such a wait. GetTime derives the reference clock from the bytes the sink has played, so
 * the clock follows the sound.
 */
#include "platform/audio/dsound_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/volume.h"
#include "platform/core/clock.h"

namespace {

// Reference time counts units of 100 ns, 10000 to the millisecond.
REFERENCE_TIME system_time() { return static_cast<REFERENCE_TIME>(platform::now_ms()) * 10000; }

// Hundredths of a decibel as amplitude; -10000 is silence.
float gain_of(long centibels) {
  if (centibels <= -10000) return 0.0f;
  // Amplitude is 10^(dB/20) and a decibel is 100 units, hence 2000: -2000 gives 0.1 and -600 about
  // 0.5.
  return static_cast<float>(std::pow(10.0, centibels / 2000.0));
}

}  // namespace

CDSoundRender::CDSoundRender(LPUNKNOWN outer, HRESULT* phr)
    : CBaseRenderer(CLSID_DSoundRender, "Audio renderer", outer, phr),
      abort_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

CDSoundRender::~CDSoundRender() {
  sink_.Close();
  CloseHandle(abort_);
}

HRESULT CDSoundRender::CreateInstance(LPUNKNOWN outer, REFIID riid, void** ppv) {
  if (outer) return CLASS_E_NOAGGREGATION;
  HRESULT hr = S_OK;
  auto* r = new CDSoundRender(nullptr, &hr);
  // This reference keeps the object alive during the query. After the release only the caller's
  // reference remains, or none if the interface was refused, and then the object goes.
  r->NonDelegatingAddRef();
  hr = r->NonDelegatingQueryInterface(riid, ppv);
  r->NonDelegatingRelease();
  return hr;
}

HRESULT CDSoundRender::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio*>(this), ppv);
  if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CDSoundRender::CheckMediaType(const CMediaType* mt) {
  if (mt->majortype != MEDIATYPE_Audio || mt->formattype != FORMAT_WaveFormatEx) return E_INVALIDARG;
  if (mt->cbFormat < sizeof(WAVEFORMATEX) || !mt->pbFormat) return E_INVALIDARG;
  WAVEFORMATEX wf;
  std::memcpy(&wf, mt->pbFormat, sizeof wf);
  if (wf.wFormatTag != WAVE_FORMAT_PCM) return E_INVALIDARG;
  if (wf.wBitsPerSample != 8 && wf.wBitsPerSample != 16) return E_INVALIDARG;
  if (wf.nChannels < 1 || wf.nChannels > 8) return E_INVALIDARG;
  if (wf.nSamplesPerSec < 1000 || wf.nSamplesPerSec > 192000) return E_INVALIDARG;
  // The block size must be exactly one frame, for example 2 * 16 / 8 = 4 for 16-bit stereo. With
  // the checks above this keeps it above zero, which the divisions by it elsewhere rely on.
  if (wf.nBlockAlign != wf.nChannels * wf.wBitsPerSample / 8) return E_INVALIDARG;
  return S_OK;
}

HRESULT CDSoundRender::SetMediaType(const CMediaType* mt) {
  std::memcpy(&format_, mt->pbFormat, sizeof format_);
  // The byte rate is computed here rather than taken from the media type, because the queue size,
  // the drain timeout and the clock all depend on it.
  format_.nAvgBytesPerSec = format_.nSamplesPerSec * format_.nBlockAlign;
  return S_OK;
}

HRESULT CDSoundRender::OnStartStreaming() {
  // Unconnected (the video renderer's audio renderer in a preview): there
  // is no format and nothing to play.
  if (!m_pInputPin->IsConnected()) return S_OK;
  // A fifth of a second queued ahead of the device keeps it fed without
  // letting the sound run far from the graph's time.
  std::size_t capacity = std::max<std::size_t>(format_.nAvgBytesPerSec / 5, format_.nBlockAlign);
  // The queue holds whole frames: at 11024 Hz, 16-bit stereo, a fifth of a second is 8819 bytes,
  // cut to 8816.
  capacity -= capacity % format_.nBlockAlign;
  SDL_AudioFormat f = format_.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16SYS;
  const int rate = static_cast<int>(format_.nSamplesPerSec);
  if (!sink_.Open(rate, format_.nChannels, f, capacity, platform::audio::device_buffer_frames(rate))) {
    NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
    return E_FAIL;
  }
  // Open has just set the played count to zero, so the clock needs a new base to count from.
  clock_base_ = system_time();
  return S_OK;
}

HRESULT CDSoundRender::OnStopStreaming() {
  sink_.Close();
  return S_OK;
}

HRESULT CDSoundRender::Stop() {
  // Set before the base class stops, so that a Write or WaitDrained in progress gives up its wait.
  // The event is manual reset and must be cleared afterwards, or the next stream's waits would end
  // at once.
  SetEvent(abort_);
  HRESULT hr = CBaseRenderer::Stop();
  ResetEvent(abort_);
  return hr;
}

HRESULT CDSoundRender::Pause() {
  // The queue is kept and the played count stands still, so the clock halts with the sound until
  // Run.
  sink_.Pause();
  return CBaseRenderer::Pause();
}

HRESULT CDSoundRender::Run(REFERENCE_TIME start) {
  HRESULT hr = CBaseRenderer::Run(start);
  if (SUCCEEDED(hr)) sink_.Start();
  return hr;
}

HRESULT CDSoundRender::BeginFlush() {
  // The event stays set until EndFlush, so a write that finds the queue full in between gives up
  // instead of waiting.
  SetEvent(abort_);
  sink_.Clear();
  return CBaseRenderer::BeginFlush();
}

HRESULT CDSoundRender::EndFlush() {
  ResetEvent(abort_);
  return CBaseRenderer::EndFlush();
}

HRESULT CDSoundRender::EndOfStream() {
  // The stream is complete when its last sound has been played.
  if (m_State == State_Running && sink_.IsOpen() && format_.nAvgBytesPerSec) {
    // The time the queued bytes take to play plus two seconds of grace: 3200 bytes at 16000 a
    // second give 2200 ms. A stalled device thus cannot hold up the end of the stream for good.
    DWORD ms = static_cast<DWORD>(sink_.queued() * 1000 / format_.nAvgBytesPerSec) + 2000;
    sink_.WaitDrained(abort_, ms);
  }
  return CBaseRenderer::EndOfStream();
}

// Balance only lowers the side it moves away from. With volume 0, balance 2000 and master 0.5, the
// right gain is 0.5 and the left 0.5 * 0.1 = 0.05.
void CDSoundRender::ChannelGains(long volume, long balance, float master, float* left, float* right) {
  float v = gain_of(volume) * master;
  *left = v * (balance > 0 ? gain_of(-balance) : 1.0f);
  *right = v * (balance < 0 ? gain_of(balance) : 1.0f);
}

HRESULT CDSoundRender::DoRenderSample(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  long length = sample->GetActualDataLength();
  if (length <= 0 || !data) return S_OK;
  // A trailing partial frame is dropped; otherwise the next sample's channels would be shifted in
  // the queue.
  length -= length % format_.nBlockAlign;
  // Gains are read once per sample, so a change of volume or mute affects the next sample and not
  // the sound already queued.
  float master = platform::audio::play_mute() ? 0.0f : platform::audio::play_volume();
  float left, right;
  ChannelGains(volume_, balance_, master, &left, &right);
  // Scaling works on a copy, leaving the graph's buffer unchanged.
  scratch_.assign(data, data + length);
  int channels = format_.nChannels;
  if (format_.wBitsPerSample == 16) {
    auto* s = reinterpret_cast<std::int16_t*>(scratch_.data());
    long n = length / 2;
    for (long i = 0; i < n; ++i) {
      int c = static_cast<int>(i % channels);
      // Channels beyond the first two have no side of their own and take the louder gain.
      float g = c == 0 ? left : (c == 1 ? right : std::max(left, right));
      long v = std::lround(s[i] * g);
      s[i] = static_cast<std::int16_t>(std::clamp<long>(v, -32768, 32767));
    }
  } else {
    for (long i = 0; i < length; ++i) {
      int c = static_cast<int>(i % channels);
      float g = c == 0 ? left : (c == 1 ? right : std::max(left, right));
      // 8-bit PCM is unsigned around 128, so the gain applies to the distance from it: 228 at gain
      // 0.5 becomes 178.
      long v = std::lround((scratch_[i] - 128) * g) + 128;
      scratch_[i] = static_cast<std::uint8_t>(std::clamp<long>(v, 0, 255));
    }
  }
  // Blocks until everything is queued, which paces the graph to the device. If abort_ ends the
  // wait, the rest of the sample is dropped.
  sink_.Write(scratch_.data(), scratch_.size(), abort_);
  return S_OK;
}

HRESULT CDSoundRender::put_Volume(long volume) {
  if (volume < -10000 || volume > 0) return E_INVALIDARG;
  // Atomic, since the application may set it while the streaming thread reads it.
  volume_ = volume;
  return S_OK;
}

HRESULT CDSoundRender::get_Volume(long* volume) {
  if (!volume) return E_POINTER;
  *volume = volume_;
  return S_OK;
}

HRESULT CDSoundRender::put_Balance(long balance) {
  if (balance < -10000 || balance > 10000) return E_INVALIDARG;
  balance_ = balance;
  return S_OK;
}

HRESULT CDSoundRender::get_Balance(long* balance) {
  if (!balance) return E_POINTER;
  *balance = balance_;
  return S_OK;
}

HRESULT CDSoundRender::GetTime(REFERENCE_TIME* time) {
  if (!time) return E_POINTER;
  REFERENCE_TIME t;
  // Without an open sink there is no played count, so the clock falls back to system time.
  if (sink_.IsOpen() && format_.nAvgBytesPerSec)
    t = clock_base_ + static_cast<REFERENCE_TIME>(sink_.played_bytes() * 10000000ULL / format_.nAvgBytesPerSec);
  else
    t = system_time();
  // A reference clock never runs backwards.
  REFERENCE_TIME last = clock_last_;
  // Raises clock_last_ to t unless another thread has stored a later time; a failed exchange
  // reloads last. Returning the larger of the two also hides a step back when the source changes
  // between sink and system time.
  while (t > last && !clock_last_.compare_exchange_weak(last, t)) {
  }
  *time = std::max(t, clock_last_.load());
  return S_OK;
}
