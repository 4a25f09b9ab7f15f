// One playback stream fed from a bounded byte queue by SDL's callback.
// Writers wait for room and readers for the queue to drain on events that
// an abort handle can cut short; the count of bytes played is the clock.
// Each sink opens an SDL device of its own; where the driver allows only one
// output device (SDL's dummy driver, a bare ALSA hardware device) a sink
// that cannot open one joins a device already open and is mixed into it,
// so two renderers of one process always play at once.
#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/core/sync.h"

namespace platform::audio {

struct SharedDevice;

// Starts SDL's audio subsystem once per process; false when it cannot.
bool ensure_sdl_audio();
// Ends SDL's audio subsystem when it was started: for the process's close,
// once every sink is closed (platform::audio::end_sounds first). A later
// sink starts it again.
void end_sdl_audio();

// The sample frames of a device buffer of about 20 ms at a rate: the power
// of two nearest to it (128 at 8 kHz, 256 at 16 kHz, 1024 at 44.1 and
// 48 kHz; at least 32). Sound written reaches such a device within that
// time rather than behind a long buffer.
int device_buffer_frames(int rate);
// The device buffer a sink asks SDL for when asked for frames: the nearest
// power of two within 32..8192. SDL paces a device by a power of two: its
// dummy driver calls back for 160 frames only as often as 256 would play,
// so such a device plays at 62% of its rate and the sound backs up behind
// it.
int device_frames_for(int frames);
// The device buffer a sink opens with when it is not given one.
constexpr int kDefaultDeviceFrames = 1024;

// For measurements: called on SDL's audio thread when a device callback
// first takes bytes of a sink since it was opened (null: none is called).
using FirstPlayedHook = void (*)();
void set_first_played_hook(FirstPlayedHook hook);

class AudioSink {
 public:
  AudioSink();
  ~AudioSink();
  AudioSink(const AudioSink&) = delete;
  AudioSink& operator=(const AudioSink&) = delete;

  // Opens the default device in this format, paused. SDL converts to what
  // the device takes. device_frames: the device buffer in sample frames
  // (0: kDefaultDeviceFrames), taken as device_frames_for gives it; a sink
  // that joins a device already open plays at that device's buffer.
  bool Open(int rate, int channels, SDL_AudioFormat format, std::size_t capacity_bytes, int device_frames = 0);
  void Close();
  bool IsOpen() const { return device_ != nullptr; }
  void Start();
  void Pause();
  // Queues the bytes, waiting for room; stops early when abort is
  // signalled. Returns the bytes queued.
  std::size_t Write(const std::uint8_t* data, std::size_t size, HANDLE abort);
  // Waits until everything queued was played, at most ms; false on abort
  // or time-out.
  bool WaitDrained(HANDLE abort, DWORD ms);
  void Clear();
  std::uint64_t played_bytes() const { return played_; }
  std::size_t queued();
  // The open device's buffer in sample frames (0 when closed).
  int device_frames() const;

 private:
  friend struct SharedDevice;
  // Adds this sink's bytes to the device's buffer (device format, len bytes).
  void MixInto(SharedDevice& device, Uint8* stream, int len);

  std::shared_ptr<SharedDevice> device_;
  SDL_AudioStream* convert_ = nullptr;  // to the device's format; null: same format
  bool running_ = false;                // under the device's mix lock
  std::size_t capacity_ = 0;
  std::mutex lock_;
  std::deque<std::uint8_t> queue_;
  std::atomic<std::uint64_t> played_{0};
  std::atomic<bool> first_pending_{false};  // nothing played since the open
  HANDLE room_;     // auto reset: bytes were taken
  HANDLE drained_;  // manual reset: the queue is empty
};

}  // namespace platform::audio
