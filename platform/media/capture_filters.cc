/*
 * Implements the capture filters: one CCapturePin subclass per kind of source, each put on a
 * CCaptureFilter by create_capture_filter. The base pin keeps the format, answers IAMStreamConfig
 * and paces the stream; FillBuffer waits for a sample's time, lets the subclass's Produce fill the
 * buffer and stamps it. Subclasses supply the format check, sizes, duration and data, and some
 * open a device when the streaming thread starts. format_ is read on that thread without a lock,
 * which works because SetFormat refuses changes unless the filter is stopped.
 */
#include "platform/media/capture_filters.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "platform/core/clock.h"
#include "platform/media/av_capture_source.h"

namespace {

// Atomic because the streaming threads read it for every audio sample while another thread may set
// it.
std::atomic<float> g_capture_gain{1.0f};

// Class ids of our capture filters.
const CLSID CLSID_SyntheticTone = {0x5A52A001, 0x7C31, 0x4E0B, {0x9D, 0x11, 0x6A, 0x20, 0x51, 0x0C, 0x3E, 0x01}};
const CLSID CLSID_SyntheticPattern = {0x5A52A002, 0x7C31, 0x4E0B, {0x9D, 0x11, 0x6A, 0x20, 0x51, 0x0C, 0x3E, 0x02}};
const CLSID CLSID_SdlAudioCapture = {0x5A52A003, 0x7C31, 0x4E0B, {0x9D, 0x11, 0x6A, 0x20, 0x51, 0x0C, 0x3E, 0x03}};
const CLSID CLSID_AvCamera = {0x5A52A004, 0x7C31, 0x4E0B, {0x9D, 0x11, 0x6A, 0x20, 0x51, 0x0C, 0x3E, 0x04}};

CMediaType pcm_type(DWORD rate, WORD channels, WORD bits) {
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX wf{};
  wf.wFormatTag = WAVE_FORMAT_PCM;
  wf.nChannels = channels;
  wf.nSamplesPerSec = rate;
  wf.wBitsPerSample = bits;
  // The derived fields must agree with the basic ones or validate_pcm refuses the type: 8000 Hz,
  // mono, 16 bits gives a block of 2 bytes and 16000 bytes per second.
  wf.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  wf.nAvgBytesPerSec = rate * wf.nBlockAlign;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&wf), sizeof wf);
  mt.SetSampleSize(wf.nBlockAlign);
  return mt;
}

CMediaType rgb_type(LONG width, LONG height, WORD bits, REFERENCE_TIME frame_time) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(bits == 32 ? &MEDIASUBTYPE_RGB32 : &MEDIASUBTYPE_RGB24);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER vih{};
  vih.rcSource = {0, 0, width, height};
  vih.rcTarget = vih.rcSource;
  vih.AvgTimePerFrame = frame_time;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = width;
  vih.bmiHeader.biHeight = height;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = bits;
  vih.bmiHeader.biCompression = BI_RGB;
  vih.bmiHeader.biSizeImage = GetBitmapSize(&vih.bmiHeader);
  // Computed in 64 bits and capped to fit a DWORD. 640x480 at 24 bits and 333333 units per frame
  // is 921600 * 8 * 10000000 / 333333 = 221184221 bits per second; 4096x4096 at 32 bits would
  // exceed the range. A frame time of 0 counts as 1 to avoid dividing by zero.
  vih.dwBitRate = static_cast<DWORD>(
      std::min<long long>(0xFFFFFFFFLL, static_cast<long long>(vih.bmiHeader.biSizeImage) * 8 * 10000000LL /
                                            (frame_time > 0 ? frame_time : 1)));
  mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  mt.SetSampleSize(vih.bmiHeader.biSizeImage);
  mt.SetTemporalCompression(FALSE);
  return mt;
}

// This and video_of are bare casts: the format block must already be known to be of that kind and
// long enough, as ValidateFormat establishes for format_.
const WAVEFORMATEX* wave_of(const CMediaType& mt) { return reinterpret_cast<const WAVEFORMATEX*>(mt.Format()); }
const VIDEOINFOHEADER* video_of(const CMediaType& mt) {
  return reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format());
}

// PCM this layer can capture: 1 or 2 channels of 16 bits, 8 to 48 kHz.
HRESULT validate_pcm(const CMediaType& mt) {
  if (mt.majortype != MEDIATYPE_Audio || mt.formattype != FORMAT_WaveFormatEx) return VFW_E_INVALIDMEDIATYPE;
  // The length is tested before the block is read as a WAVEFORMATEX.
  if (mt.cbFormat < sizeof(WAVEFORMATEX) || !mt.pbFormat) return E_INVALIDARG;
  const WAVEFORMATEX* wf = wave_of(mt);
  if (wf->wFormatTag != WAVE_FORMAT_PCM || wf->wBitsPerSample != 16) return E_INVALIDARG;
  if (wf->nChannels < 1 || wf->nChannels > 2) return E_INVALIDARG;
  if (wf->nSamplesPerSec < 8000 || wf->nSamplesPerSec > 48000) return E_INVALIDARG;
  // Later code divides by nBlockAlign and sizes its queue from nAvgBytesPerSec, so both must match
  // the basic fields. Stereo at 44100 Hz needs 4 and 176400.
  if (wf->nBlockAlign != wf->nChannels * 2 || wf->nAvgBytesPerSec != wf->nSamplesPerSec * wf->nBlockAlign)
    return E_INVALIDARG;
  return S_OK;
}

// The limits repeat those of validate_pcm and must change together with them. caps must have room
// for CapsSize() bytes.
void write_audio_caps(BYTE* caps) {
  AUDIO_STREAM_CONFIG_CAPS c{};
  c.guid = MEDIATYPE_Audio;
  c.MinimumChannels = 1;
  c.MaximumChannels = 2;
  c.ChannelsGranularity = 1;
  c.MinimumBitsPerSample = 16;
  c.MaximumBitsPerSample = 16;
  c.BitsPerSampleGranularity = 16;
  c.MinimumSampleFrequency = 8000;
  c.MaximumSampleFrequency = 48000;
  c.SampleFrequencyGranularity = 1;
  std::memcpy(caps, &c, sizeof c);
}

// 20 ms of audio per sample.
long audio_sample_bytes(const CMediaType& mt) {
  const WAVEFORMATEX* wf = wave_of(mt);
  // Whole frames only: 44100 / 50 = 882 frames, times 4 bytes for stereo, is 3528 bytes.
  return static_cast<long>(wf->nSamplesPerSec / 50) * wf->nBlockAlign;
}

// Makes a 1000 Hz sine by stepping a phase from one audio frame to the next, with the same value
// in each channel.
class CTonePin final : public CCapturePin {
 public:
  CTonePin(CSource* f, HRESULT* phr) : CCapturePin(f, phr, L"Capture", pcm_type(8000, 1, 16)) {}

 protected:
  HRESULT ValidateFormat(const CMediaType& mt) override { return validate_pcm(mt); }
  void WriteCaps(BYTE* caps) override { write_audio_caps(caps); }
  int CapsSize() const override { return sizeof(AUDIO_STREAM_CONFIG_CAPS); }
  long SampleBytes() const override { return audio_sample_bytes(format_); }
  REFERENCE_TIME SampleDuration() const override { return 200000; }
  long Produce(BYTE* data, long size) override {
    const WAVEFORMATEX* wf = wave_of(format_);
    long frames = std::min<long>(size / wf->nBlockAlign, static_cast<long>(wf->nSamplesPerSec / 50));
    auto* out = reinterpret_cast<std::int16_t*>(data);
    float gain = platform::media::capture_gain();
    for (long i = 0; i < frames; ++i) {
      // The peak is half of full scale and the gain is at most 1, so the result fits 16 bits.
      double v = std::sin(phase_) * 16384.0 * gain;
      // One step is 1000 / rate of a turn: at 8000 Hz an eighth, so a cycle takes 8 frames. No
      // accepted rate gives a larger step, so taking off one turn is enough to keep the phase in
      // range.
      phase_ += 2 * M_PI * 1000.0 / wf->nSamplesPerSec;
      if (phase_ > 2 * M_PI) phase_ -= 2 * M_PI;
      for (int c = 0; c < wf->nChannels; ++c) *out++ = static_cast<std::int16_t>(std::lround(v));
    }
    return frames * wf->nBlockAlign;
  }

 private:
  // Kept between samples so the wave continues without a click at each 20 ms boundary.
  double phase_ = 0;
};

// What every video capture pin shares: RGB bitmaps of any size up to
// 4096 x 4096 at 24 or 32 bits, one frame per sample at the format's rate.
class CVideoCapturePin : public CCapturePin {
 public:
  CVideoCapturePin(CSource* f, HRESULT* phr, const CMediaType& initial) : CCapturePin(f, phr, L"Capture", initial) {}

 protected:
  HRESULT ValidateFormat(const CMediaType& mt) override {
    if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo) return VFW_E_INVALIDMEDIATYPE;
    if (mt.cbFormat < sizeof(VIDEOINFOHEADER) || !mt.pbFormat) return E_INVALIDARG;
    const BITMAPINFOHEADER& h = video_of(mt)->bmiHeader;
    // Width must be positive, while a negative height is allowed and means a top-down bitmap, so
    // both of its ends are tested.
    if (h.biWidth <= 0 || h.biWidth > 4096 || h.biHeight == 0 || h.biHeight > 4096 || h.biHeight < -4096)
      return E_INVALIDARG;
    if (h.biBitCount != 24 && h.biBitCount != 32) return E_INVALIDARG;
    // The subtype and the bit count state the same thing twice; a type where they disagree is
    // refused, because the pins go by the bit count alone.
    if (mt.subtype != (h.biBitCount == 32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24)) return E_INVALIDARG;
    if (video_of(mt)->AvgTimePerFrame < 0) return E_INVALIDARG;
    return S_OK;
  }
  void WriteCaps(BYTE* caps) override {
    VIDEO_STREAM_CONFIG_CAPS c{};
    c.guid = FORMAT_VideoInfo;
    c.InputSize = {640, 480};
    c.MinOutputSize = {16, 16};
    c.MaxOutputSize = {4096, 4096};
    c.OutputGranularityX = c.OutputGranularityY = 1;
    c.MinFrameInterval = 100000;
    c.MaxFrameInterval = 100000000;
    std::memcpy(caps, &c, sizeof c);
  }
  int CapsSize() const override { return sizeof(VIDEO_STREAM_CONFIG_CAPS); }
  // At most 4096 * 4096 * 4 = 67108864 bytes. Four such buffers are 256 MiB, which stays below
  // CMemAllocator::kMaxPoolBytes; raising the size limit has to take that into account.
  long SampleBytes() const override { return static_cast<long>(GetBitmapSize(&video_of(format_)->bmiHeader)); }
  REFERENCE_TIME SampleDuration() const override {
    REFERENCE_TIME t = video_of(format_)->AvgTimePerFrame;
    // A frame time of 0 passes ValidateFormat as "not stated" and becomes about 30 frames per
    // second here, so neither the pacing nor the camera rate divides by or waits for zero.
    return t > 0 ? t : 333333;
  }
};

class CPatternPin final : public CVideoCapturePin {
 public:
  CPatternPin(CSource* f, HRESULT* phr) : CVideoCapturePin(f, phr, rgb_type(640, 480, 24, 333333)) {}

 protected:
  long Produce(BYTE* data, long size) override {
    const BITMAPINFOHEADER& h = video_of(format_)->bmiHeader;
    // Colours in memory order blue, green, red: white, yellow, cyan, green, magenta, red, blue,
    // black.
    static const BYTE bars[8][3] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                                    {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};
    long bytes = h.biBitCount / 8;
    long row = ((h.biWidth * h.biBitCount + 31) / 32) * 4;
    long rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // Returning 0 makes FillBuffer mark the sample as empty instead of writing past the buffer.
    if (row * rows > size) return 0;
    // Bars that move one step per frame, so consecutive frames differ.
    for (long y = 0; y < rows; ++y) {
      BYTE* p = data + y * row;
      for (long x = 0; x < h.biWidth; ++x) {
        // At width 640 a bar is 80 pixels wide. In frame 0, x = 80 gives index 1, yellow; in frame
        // 1, x = 0 gives index 1, so the bars move left by one bar. The bars are vertical, so the
        // row order of the bitmap does not matter.
        const BYTE* c = bars[((x * 8 / h.biWidth) + frame_) % 8];
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
        if (bytes == 4) p[3] = 0xFF;
        p += bytes;
      }
    }
    ++frame_;
    return row * rows;
  }

 private:
  long frame_ = 0;
};

// A camera through libavdevice (or a stand-in input fed the same way): the
// input is opened when streaming starts, in the size and rate the graph
// set, and each sample is the next frame scaled to the bitmap. Its own
// format is 32-bit, which both the preview renderer and the encoders take
// (the graph has no colour converter to put between them).
class CAvDevicePin final : public CVideoCapturePin {
 public:
  CAvDevicePin(CSource* f, HRESULT* phr, std::string input_format, std::string url)
      : CVideoCapturePin(f, phr, rgb_type(640, 480, 32, 333333)),
        input_format_(std::move(input_format)),
        url_(std::move(url)) {}

  HRESULT OnThreadCreate() override {
    const VIDEOINFOHEADER* v = video_of(format_);
    const REFERENCE_TIME t = SampleDuration();
    const int rows = v->bmiHeader.biHeight < 0 ? -v->bmiHeader.biHeight : v->bmiHeader.biHeight;
    // The device is asked for a positive height and a rate: 400000 units per frame is 10000000 /
    // 400000 = 25 per second. The sign of the height matters only when the frame is written, in
    // Produce.
    return source_.Open(input_format_, url_, v->bmiHeader.biWidth, rows, 10000000.0 / static_cast<double>(t))
               ? S_OK
               : E_FAIL;
  }
  HRESULT OnThreadDestroy() override {
    source_.Close();
    return S_OK;
  }

 protected:
  long Produce(BYTE* data, long size) override {
    const BITMAPINFOHEADER& h = video_of(format_)->bmiHeader;
    // The signed height goes through, so ReadFrame picks bottom-up or top-down. A failed read
    // gives an empty sample.
    if (!source_.ReadFrame(h.biWidth, h.biHeight, h.biBitCount, data, size)) return 0;
    return static_cast<long>(GetBitmapSize(&h));
  }

 private:
  std::string input_format_;
  std::string url_;
  platform::media::AvCaptureSource source_;
};

// Audio from an SDL2 capture device: SDL's thread appends to a bounded
// queue and signals; the streaming thread waits for a sample's worth.
class CSdlAudioPin final : public CCapturePin {
 public:
  CSdlAudioPin(CSource* f, HRESULT* phr, std::string device)
      : CCapturePin(f, phr, L"Capture", pcm_type(8000, 1, 16)),
        device_(std::move(device)),
        data_ready_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
  ~CSdlAudioPin() override {
    // The device is closed before the event handle, because until then SDL's thread may still run
    // Callback and signal the event.
    CloseDevice();
    CloseHandle(data_ready_);
  }

  HRESULT OnThreadCreate() override {
    const WAVEFORMATEX* wf = wave_of(format_);
    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(wf->nSamplesPerSec);
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(wf->nChannels);
    want.samples = 512;
    want.callback = &CSdlAudioPin::Callback;
    want.userdata = this;
    // No name: SDL's default capture device, the one the sound server
    // routes the default microphone to.
    device_id_ = SDL_OpenAudioDevice(device_.empty() ? nullptr : device_.c_str(), 1, &want, &have, 0);
    if (device_id_ == 0) return E_FAIL;
    // SDL opens a device paused; Callback is not called before this.
    SDL_PauseAudioDevice(device_id_, 0);
    return S_OK;
  }
  HRESULT OnThreadDestroy() override {
    CloseDevice();
    return S_OK;
  }

 protected:
  HRESULT ValidateFormat(const CMediaType& mt) override { return validate_pcm(mt); }
  void WriteCaps(BYTE* caps) override { write_audio_caps(caps); }
  int CapsSize() const override { return sizeof(AUDIO_STREAM_CONFIG_CAPS); }
  long SampleBytes() const override { return audio_sample_bytes(format_); }
  REFERENCE_TIME SampleDuration() const override { return 200000; }
  long Produce(BYTE* data, long size) override {
    long want = std::min(size, SampleBytes());
    // The event says that data came, not how much, so the queue length is checked again after each
    // wake. At 8000 Hz mono a sample needs 320 bytes, and a callback of 512 frames brings 1024:
    // three samples, with 64 bytes left for the next.
    for (;;) {
      {
        std::lock_guard<std::mutex> g(lock_);
        if (static_cast<long>(queue_.size()) >= want) {
          std::copy(queue_.begin(), queue_.begin() + want, data);
          queue_.erase(queue_.begin(), queue_.begin() + want);
          break;
        }
      }
      // Woken by new data or by a command to the streaming thread.
      HANDLE waits[2] = {data_ready_, GetRequestHandle()};
      DWORD r = WaitForMultipleObjects(2, waits, FALSE, 1000);
      // Index 0 is the data event. A command to the thread, a second without data or a failed wait
      // ends with an empty sample, so a silent device cannot block a stop.
      if (r != WAIT_OBJECT_0) return 0;
    }
    float gain = platform::media::capture_gain();
    auto* s = reinterpret_cast<std::int16_t*>(data);
    // want counts bytes, hence half as many 16-bit values. The gain is at most 1, so scaling
    // cannot overflow them.
    for (long i = 0; i < want / 2; ++i) s[i] = static_cast<std::int16_t>(std::lround(s[i] * gain));
    return want;
  }

 private:
  // Runs on SDL's thread, so it touches the queue under lock_ and signals after releasing it; the
  // woken reader then finds the lock free.
  static void Callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<CSdlAudioPin*>(user);
    {
      std::lock_guard<std::mutex> g(self->lock_);
      self->queue_.insert(self->queue_.end(), stream, stream + len);
      // Two seconds at most: older audio goes when nobody reads.
      std::size_t limit = wave_of(self->format_)->nAvgBytesPerSec * 2;
      // Erases from the front and keeps the newest bytes: at 8000 Hz mono the limit is 16000 * 2 =
      // 32000, so a queue of 33024 loses its oldest 1024.
      if (self->queue_.size() > limit) self->queue_.erase(self->queue_.begin(), self->queue_.end() - limit);
    }
    SetEvent(self->data_ready_);
  }
  void CloseDevice() {
    if (device_id_) {
      // Must be called without lock_ held: SDL waits for a running callback to finish, and the
      // callback needs that lock.
      SDL_CloseAudioDevice(device_id_);
      device_id_ = 0;
    }
    std::lock_guard<std::mutex> g(lock_);
    // Cleared once no callback can add more, so the next start does not begin with old audio. A
    // repeated CloseDevice finds the id 0 and does no harm.
    queue_.clear();
  }

  std::string device_;
  SDL_AudioDeviceID device_id_ = 0;
  std::mutex lock_;
  std::deque<BYTE> queue_;
  HANDLE data_ready_;
};

}  // namespace

namespace platform::media {

// Clamped to 0..1: -0.5 becomes 0 and 2 becomes 1. The audio pins rely on the upper bound to stay
// within 16 bits.
void set_capture_gain(float gain) { g_capture_gain = gain < 0 ? 0 : (gain > 1 ? 1 : gain); }
float capture_gain() { return g_capture_gain; }

// Each pin is constructed with its filter as parent, which takes it over; that is why the pointers
// from new are not kept here.
HRESULT create_capture_filter(const DeviceInfo& device, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  HRESULT hr = S_OK;
  CCaptureFilter* f = nullptr;
  switch (device.kind) {
    case DeviceInfo::Kind::kSyntheticTone:
      f = new CCaptureFilter("Synthetic tone", CLSID_SyntheticTone);
      new CTonePin(f, &hr);
      break;
    case DeviceInfo::Kind::kSyntheticPattern:
      f = new CCaptureFilter("Synthetic pattern", CLSID_SyntheticPattern);
      new CPatternPin(f, &hr);
      break;
    case DeviceInfo::Kind::kSdlAudio:
      f = new CCaptureFilter("SDL audio capture", CLSID_SdlAudioCapture);
      new CSdlAudioPin(f, &hr, device.id);
      break;
    case DeviceInfo::Kind::kV4l2:
      f = new CCaptureFilter("V4L2 camera", CLSID_AvCamera);
      new CAvDevicePin(f, &hr, "v4l2", device.id);
      break;
    case DeviceInfo::Kind::kStandInCamera:
      f = new CCaptureFilter("Stand-in camera", CLSID_AvCamera);
      new CAvDevicePin(f, &hr, "lavfi", device.id);
      break;
  }
  // Holds the filter during the query: on success the caller's reference remains after the
  // release, on failure the release destroys the filter with its pin.
  f->NonDelegatingAddRef();
  hr = f->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
  f->NonDelegatingRelease();
  return hr;
}

}  // namespace platform::media

// ---------------------------------------------------------------- CCapturePin

CCapturePin::CCapturePin(CSource* filter, HRESULT* phr, LPCWSTR name, const CMediaType& initial)
    : CSourceStream("Capture pin", phr, filter, name), format_(initial) {}

HRESULT CCapturePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CCapturePin::SetFormat(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  // The state lock keeps the filter from starting between the stopped test and the assignment to
  // format_.
  CAutoLock lock(m_pFilter->pStateLock());
  if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
  // A copy, so the corrections below do not alter the caller's type, and format_ stays as it was
  // if a check fails.
  CMediaType wanted(*mt);
  HRESULT hr = ValidateFormat(wanted);
  if (FAILED(hr)) return hr;
  // A connected pin has agreed its format with the peer, so only the same format is accepted until
  // it is disconnected.
  if (IsConnected() && wanted != format_) return VFW_E_ALREADY_CONNECTED;
  if (wanted.formattype == FORMAT_VideoInfo) {
    // The image size follows the dimensions, whatever the caller wrote.
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(wanted.Format());
    vih->bmiHeader.biSizeImage = GetBitmapSize(&vih->bmiHeader);
    wanted.SetSampleSize(vih->bmiHeader.biSizeImage);
  }
  format_ = wanted;
  return S_OK;
}

// Hands out a newly allocated copy of the current format, which the caller frees with
// DeleteMediaType.
HRESULT CCapturePin::GetFormat(AM_MEDIA_TYPE** mt) {
  if (!mt) return E_POINTER;
  CAutoLock lock(m_pFilter->pStateLock());
  *mt = CreateMediaType(&format_);
  return *mt ? S_OK : E_OUTOFMEMORY;
}

HRESULT CCapturePin::GetNumberOfCapabilities(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  *count = 1;
  *size = CapsSize();
  return S_OK;
}

HRESULT CCapturePin::GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* caps) {
  if (!mt || !caps) return E_POINTER;
  // There is one capability entry, index 0, whose media type is the current format and so changes
  // with SetFormat.
  if (index != 0) return S_FALSE;
  CAutoLock lock(m_pFilter->pStateLock());
  *mt = CreateMediaType(&format_);
  if (!*mt) return E_OUTOFMEMORY;
  WriteCaps(caps);
  return S_OK;
}

// The pin offers this one type when connecting, so a caller chooses the format through SetFormat
// beforehand.
HRESULT CCapturePin::GetMediaType(CMediaType* mt) {
  CAutoLock lock(m_pFilter->pStateLock());
  return mt->Set(format_);
}

HRESULT CCapturePin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  // Requests from the other side are only raised, not lowered: four buffers at least, each big
  // enough for one sample.
  props->cBuffers = std::max<long>(props->cBuffers, 4);
  props->cbBuffer = std::max<long>(props->cbBuffer, SampleBytes());
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = alloc->SetProperties(props, &actual);
  if (FAILED(hr)) return hr;
  // The allocator may settle on other values than requested; buffers too small for one sample fail
  // the connection here and not later while streaming.
  return actual.cbBuffer < SampleBytes() ? E_FAIL : S_OK;
}

HRESULT CCapturePin::OnThreadStartPlay() {
  // Stream time and wall clock are zeroed together, since FillBuffer computes each due time from
  // the pair.
  next_time_ = 0;
  start_ms_ = platform::now_ms();
  return S_OK;
}

// Returns true once the time has come and false if a command arrives first. The clock is read
// again after each wait, so a timeout that ends slightly early just waits for the rest.
bool CCapturePin::WaitUntil(std::uint64_t due_ms) {
  for (;;) {
    std::uint64_t now = platform::now_ms();
    if (now >= due_ms) return true;
    // Woken at once by a command (stop, pause) to the streaming thread.
    if (WaitForSingleObject(GetRequestHandle(), static_cast<DWORD>(due_ms - now)) == WAIT_OBJECT_0) return false;
  }
}

HRESULT CCapturePin::FillBuffer(IMediaSample* sample) {
  // A sample is due at its end, when live data for it would be complete: 20 ms samples go out 20,
  // 40 and 60 ms after the start. The due time comes from the running total, so rounding to
  // milliseconds does not add up. A command only cuts the wait short; the sample is still filled.
  REFERENCE_TIME duration = SampleDuration();
  // Live pacing: a sample goes out when its time has come.
  WaitUntil(start_ms_ + static_cast<std::uint64_t>((next_time_ + duration) / 10000));
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  long length = Produce(data, sample->GetSize());
  // Length 0 marks a sample for which Produce had no data; it is still stamped and its time still
  // passes.
  sample->SetActualDataLength(length);
  REFERENCE_TIME start = next_time_, stop = next_time_ + duration;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);
  // The next sample begins exactly where this one stops, so the time stamps have no gaps, however
  // late a sample was delivered.
  next_time_ = stop;
  return S_OK;
}
