#include "platform/audio/sdl_output.h"

#include <algorithm>

#include "platform/core/clock.h"
#include "platform/core/sdl_subsystem.h"

namespace platform::audio {

bool ensure_sdl_audio() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = platform::start_sdl_subsystem(SDL_INIT_AUDIO); });
  return ready;
}

AudioSink::AudioSink()
    : room_(CreateEventA(nullptr, FALSE, FALSE, nullptr)), drained_(CreateEventA(nullptr, TRUE, TRUE, nullptr)) {}

AudioSink::~AudioSink() {
  Close();
  CloseHandle(room_);
  CloseHandle(drained_);
}

bool AudioSink::Open(int rate, int channels, SDL_AudioFormat format, std::size_t capacity_bytes) {
  Close();
  if (!ensure_sdl_audio()) return false;
  SDL_AudioSpec want{}, have{};
  want.freq = rate;
  want.format = format;
  want.channels = static_cast<Uint8>(channels);
  want.samples = 1024;
  want.callback = &AudioSink::Callback;
  want.userdata = this;
  capacity_ = capacity_bytes;
  played_ = 0;
  Clear();
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) return false;
  silence_ = have.silence;
  return true;
}

void AudioSink::Close() {
  if (device_) {
    // Waits for a running callback to finish.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  Clear();
}

void AudioSink::Start() {
  if (device_) SDL_PauseAudioDevice(device_, 0);
}

void AudioSink::Pause() {
  if (device_) SDL_PauseAudioDevice(device_, 1);
}

std::size_t AudioSink::queued() {
  std::lock_guard<std::mutex> g(lock_);
  return queue_.size();
}

void AudioSink::Clear() {
  {
    std::lock_guard<std::mutex> g(lock_);
    queue_.clear();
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

void AudioSink::Callback(void* user, Uint8* stream, int len) {
  auto* self = static_cast<AudioSink*>(user);
  std::size_t n;
  bool empty;
  {
    std::lock_guard<std::mutex> g(self->lock_);
    n = std::min<std::size_t>(self->queue_.size(), static_cast<std::size_t>(len));
    std::copy(self->queue_.begin(), self->queue_.begin() + n, stream);
    self->queue_.erase(self->queue_.begin(), self->queue_.begin() + n);
    empty = self->queue_.empty();
  }
  std::fill(stream + n, stream + len, self->silence_);
  self->played_ += n;
  if (n) SetEvent(self->room_);
  if (empty) SetEvent(self->drained_);
}

}  // namespace platform::audio
