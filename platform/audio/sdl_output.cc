#include "platform/audio/sdl_output.h"

#include <algorithm>
#include <list>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/sdl_subsystem.h"

namespace platform::audio {

// An open SDL output device and the sinks it mixes. The device lives while
// any sink is on it.
struct SharedDevice {
  SDL_AudioDeviceID id = 0;
  SDL_AudioSpec spec{};
  std::mutex mix_lock;              // the sink list and each sink's running flag
  std::vector<AudioSink*> sinks;
  std::vector<Uint8> scratch;       // one sink's bytes, in the callback

  static void Callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SharedDevice*>(user);
    std::fill(stream, stream + len, self->spec.silence);
    std::lock_guard<std::mutex> g(self->mix_lock);
    for (AudioSink* sink : self->sinks) sink->MixInto(*self, stream, len);
  }
};

namespace {

// Opening and closing devices, one at a time: a device being closed is still
// open for SDL until SDL_CloseAudioDevice returns, so an open waits for it.
std::mutex& device_lock() {
  static std::mutex lock;
  return lock;
}

std::list<std::shared_ptr<SharedDevice>>& open_devices() {
  static std::list<std::shared_ptr<SharedDevice>> devices;
  return devices;
}

bool same_format(const SDL_AudioSpec& a, const SDL_AudioSpec& b) {
  return a.freq == b.freq && a.format == b.format && a.channels == b.channels;
}

}  // namespace

namespace {
std::mutex g_audio_lock;
bool g_audio_started = false;  // under g_audio_lock
}  // namespace

bool ensure_sdl_audio() {
  std::lock_guard<std::mutex> g(g_audio_lock);
  if (!g_audio_started) g_audio_started = platform::start_sdl_subsystem(SDL_INIT_AUDIO);
  return g_audio_started;
}

void end_sdl_audio() {
  std::lock_guard<std::mutex> g(g_audio_lock);
  if (!g_audio_started) return;
  // Closes any device still open and ends its thread, and the driver's own
  // threads with it.
  platform::stop_sdl_subsystem(SDL_INIT_AUDIO);
  g_audio_started = false;
}

int device_frames_for(int frames) {
  frames = std::clamp(frames, 32, 8192);
  int p = 32;
  while (p * 2 <= frames) p *= 2;
  // Nearer to the next power by ratio: frames > p * sqrt(2).
  if (p < 8192 && static_cast<long>(frames) * frames > 2L * p * p) p *= 2;
  return p;
}

int device_buffer_frames(int rate) { return device_frames_for(rate / 50); }

namespace {
std::atomic<FirstPlayedHook> g_first_played{nullptr};
}  // namespace

void set_first_played_hook(FirstPlayedHook hook) { g_first_played.store(hook); }

AudioSink::AudioSink()
    : room_(CreateEventA(nullptr, FALSE, FALSE, nullptr)), drained_(CreateEventA(nullptr, TRUE, TRUE, nullptr)) {}

AudioSink::~AudioSink() {
  Close();
  CloseHandle(room_);
  CloseHandle(drained_);
}

bool AudioSink::Open(int rate, int channels, SDL_AudioFormat format, std::size_t capacity_bytes, int device_frames) {
  Close();
  if (!ensure_sdl_audio()) return false;
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = format;
  want.channels = static_cast<Uint8>(channels);
  want.samples = static_cast<Uint16>(device_frames_for(device_frames > 0 ? device_frames : kDefaultDeviceFrames));
  capacity_ = capacity_bytes;
  played_ = 0;
  first_pending_ = true;
  Clear();

  std::lock_guard<std::mutex> hold(device_lock());
  auto device = std::make_shared<SharedDevice>();
  want.callback = &SharedDevice::Callback;
  want.userdata = device.get();
  device->id = SDL_OpenAudioDevice(nullptr, 0, &want, &device->spec, 0);
  if (device->id != 0) {
    open_devices().push_back(device);
  } else {
    // The driver refuses another device: mix into one already open,
    // preferably one in this format.
    if (open_devices().empty()) return false;
    device = open_devices().front();
    for (const auto& d : open_devices())
      if (same_format(d->spec, want)) device = d;
    if (!same_format(device->spec, want)) {
      convert_ = SDL_NewAudioStream(format, want.channels, rate, device->spec.format, device->spec.channels,
                                    device->spec.freq);
      if (convert_ == nullptr) return false;
    }
  }
  {
    std::lock_guard<std::mutex> g(device->mix_lock);
    running_ = false;
    device->sinks.push_back(this);
  }
  device_ = device;
  // The device runs while it is open; a sink that is not started adds nothing.
  SDL_PauseAudioDevice(device->id, 0);
  return true;
}

void AudioSink::Close() {
  if (device_) {
    std::lock_guard<std::mutex> hold(device_lock());
    bool last = false;
    {
      // After this the callback no longer reaches this sink.
      std::lock_guard<std::mutex> g(device_->mix_lock);
      auto& sinks = device_->sinks;
      sinks.erase(std::remove(sinks.begin(), sinks.end(), this), sinks.end());
      running_ = false;
      last = sinks.empty();
    }
    if (last) {
      open_devices().remove(device_);
      // Waits for a running callback to finish; the mix lock is free.
      SDL_CloseAudioDevice(device_->id);
    }
    device_.reset();
    std::lock_guard<std::mutex> g(lock_);
    if (convert_ != nullptr) {
      SDL_FreeAudioStream(convert_);
      convert_ = nullptr;
    }
  }
  Clear();
}

void AudioSink::Start() {
  if (!device_) return;
  std::lock_guard<std::mutex> g(device_->mix_lock);
  running_ = true;
}

void AudioSink::Pause() {
  if (!device_) return;
  std::lock_guard<std::mutex> g(device_->mix_lock);
  running_ = false;
}

int AudioSink::device_frames() const { return device_ ? device_->spec.samples : 0; }

std::size_t AudioSink::queued() {
  std::lock_guard<std::mutex> g(lock_);
  return queue_.size();
}

void AudioSink::Clear() {
  {
    std::lock_guard<std::mutex> g(lock_);
    queue_.clear();
    if (convert_ != nullptr) SDL_AudioStreamClear(convert_);
  }
  SetEvent(drained_);
  SetEvent(room_);
}

std::size_t AudioSink::Write(const std::uint8_t* data, std::size_t size, HANDLE abort) {
  std::size_t done = 0;
  while (done < size) {
    {
      std::lock_guard<std::mutex> g(lock_);
      std::size_t room = capacity_ > queue_.size() ? capacity_ - queue_.size() : 0;
      std::size_t n = std::min(room, size - done);
      if (n) {
        queue_.insert(queue_.end(), data + done, data + done + n);
        done += n;
        ResetEvent(drained_);
      }
    }
    if (done == size) break;
    HANDLE waits[2] = {room_, abort};
    DWORD r = WaitForMultipleObjects(abort ? 2 : 1, waits, FALSE, INFINITE);
    if (r != WAIT_OBJECT_0) break;
  }
  return done;
}

bool AudioSink::WaitDrained(HANDLE abort, DWORD ms) {
  HANDLE waits[2] = {drained_, abort};
  return WaitForMultipleObjects(abort ? 2 : 1, waits, FALSE, ms) == WAIT_OBJECT_0;
}

void AudioSink::MixInto(SharedDevice& device, Uint8* stream, int len) {
  if (!running_) return;
  std::vector<Uint8>& mine = device.scratch;
  mine.assign(static_cast<std::size_t>(len), device.spec.silence);
  std::size_t taken = 0, n = 0;
  bool empty;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (convert_ == nullptr) {
      n = std::min<std::size_t>(queue_.size(), static_cast<std::size_t>(len));
      std::copy(queue_.begin(), queue_.begin() + n, mine.begin());
      taken = n;
    } else {
      // Fed in pieces until the converter holds what the device asks for.
      Uint8 piece[1024];
      while (SDL_AudioStreamAvailable(convert_) < len && taken < queue_.size()) {
        const std::size_t k = std::min(sizeof piece, queue_.size() - taken);
        std::copy(queue_.begin() + taken, queue_.begin() + taken + k, piece);
        if (SDL_AudioStreamPut(convert_, piece, static_cast<int>(k)) != 0) break;
        taken += k;
      }
      const int got = SDL_AudioStreamGet(convert_, mine.data(), len);
      n = got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    queue_.erase(queue_.begin(), queue_.begin() + taken);
    empty = queue_.empty();
  }
  if (n) SDL_MixAudioFormat(stream, mine.data(), device.spec.format, static_cast<Uint32>(n), SDL_MIX_MAXVOLUME);
  played_ += taken;
  if (taken && first_pending_.exchange(false)) {
    if (FirstPlayedHook hook = g_first_played.load()) hook();
  }
  if (taken) SetEvent(room_);
  if (empty) SetEvent(drained_);
}

}  // namespace platform::audio
