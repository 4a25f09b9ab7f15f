#include "platform/audio/play_sound.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/sdl_output.h"
#include "platform/audio/volume.h"
#include "platform/core/thread.h"

namespace {

struct Playing {
  platform::audio::AudioSink sink;
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD duration_ms = 0;
  ~Playing() { CloseHandle(stop); }
};

std::mutex g_lock;
std::shared_ptr<Playing> g_current;

void stop_current() {
  std::shared_ptr<Playing> old;
  {
    std::lock_guard<std::mutex> g(g_lock);
    old.swap(g_current);
  }
  if (old) {
    SetEvent(old->stop);
    old->sink.Close();
  }
}

// A WAV file as 16-bit samples at its own rate and channel count.
bool load_wav(const char* path, std::vector<std::uint8_t>* pcm, SDL_AudioSpec* spec) {
  if (!platform::audio::ensure_sdl_audio()) return false;
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  if (!SDL_LoadWAV(path, spec, &buffer, &length)) return false;
  SDL_AudioCVT cvt;
  int r = SDL_BuildAudioCVT(&cvt, spec->format, spec->channels, spec->freq, AUDIO_S16SYS, spec->channels, spec->freq);
  if (r < 0) {
    SDL_FreeWAV(buffer);
    return false;
  }
  pcm->assign(static_cast<std::size_t>(length) * std::max(1, cvt.len_mult), 0);
  std::copy(buffer, buffer + length, pcm->begin());
  SDL_FreeWAV(buffer);
  if (r > 0) {
    cvt.buf = pcm->data();
    cvt.len = static_cast<int>(length);
    if (SDL_ConvertAudio(&cvt) != 0) return false;
    pcm->resize(static_cast<std::size_t>(cvt.len_cvt));
  } else {
    pcm->resize(length);
  }
  spec->format = AUDIO_S16SYS;
  return true;
}

// The thread that closes the device once an asynchronous sound is over.
// Each is joined: by the next sound that starts once it is done, or by
// end_sounds() at the process's close, so that no sound thread and no open
// device outlive the program's own close.
struct Drain {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};
std::mutex g_drain_lock;  // never held with g_lock
// Never destroyed: a process that ends without end_sounds() must not meet
// a joinable thread in a static destructor.
std::vector<Drain>& g_drains = *new std::vector<Drain>;

void drain(const std::shared_ptr<Playing>& p, const std::shared_ptr<std::atomic<bool>>& done) {
  platform::set_thread_name("sound drain");
  // Closes the device once the sound is over, unless a newer one replaced it.
  p->sink.WaitDrained(p->stop, p->duration_ms + 2000);
  {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_current == p) {
      g_current.reset();
      p->sink.Close();
    }
  }
  done->store(true);
}

// Joins the drains that are over and starts one for this sound.
void start_drain(const std::shared_ptr<Playing>& p) {
  std::vector<Drain> finished;
  std::lock_guard<std::mutex> g(g_drain_lock);
  for (auto it = g_drains.begin(); it != g_drains.end();) {
    if (it->done->load()) {
      finished.push_back(std::move(*it));
      it = g_drains.erase(it);
    } else {
      ++it;
    }
  }
  for (Drain& d : finished) d.thread.join();  // each is past its last step
  Drain d;
  d.thread = std::thread(drain, p, d.done);
  g_drains.push_back(std::move(d));
}

}  // namespace

BOOL PlaySoundA(LPCSTR sound, HMODULE, DWORD flags) {
  if (!sound || (flags & SND_PURGE)) {
    stop_current();
    return TRUE;
  }
  if ((flags & SND_RESOURCE) == SND_RESOURCE || (flags & SND_MEMORY) || (flags & SND_LOOP)) return FALSE;
  if (flags & SND_NOSTOP) {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_current && g_current->sink.queued() > 0) return FALSE;
  }
  stop_current();
  std::vector<std::uint8_t> pcm;
  SDL_AudioSpec spec{};
  if (!load_wav(sound, &pcm, &spec)) return FALSE;
  float gain = platform::audio::play_mute() ? 0.0f : platform::audio::play_volume();
  auto* s = reinterpret_cast<std::int16_t*>(pcm.data());
  for (std::size_t i = 0; i < pcm.size() / 2; ++i) s[i] = static_cast<std::int16_t>(std::lround(s[i] * gain));

  auto p = std::make_shared<Playing>();
  std::size_t bytes_per_second = static_cast<std::size_t>(spec.freq) * spec.channels * 2;
  p->duration_ms = static_cast<DWORD>(pcm.size() * 1000 / std::max<std::size_t>(1, bytes_per_second));
  if (!p->sink.Open(spec.freq, spec.channels, AUDIO_S16SYS, std::max<std::size_t>(pcm.size(), 1))) return FALSE;
  p->sink.Write(pcm.data(), pcm.size(), p->stop);
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_current = p;
  }
  p->sink.Start();
  if (!(flags & SND_ASYNC)) {
    bool done = p->sink.WaitDrained(p->stop, p->duration_ms + 2000);
    std::lock_guard<std::mutex> g(g_lock);
    if (g_current == p) {
      g_current.reset();
      p->sink.Close();
    }
    return done ? TRUE : FALSE;
  }
  start_drain(p);
  return TRUE;
}

BOOL sndPlaySoundA(LPCSTR sound, UINT flags) { return PlaySoundA(sound, nullptr, flags | SND_FILENAME); }

namespace platform::audio {

void end_sounds() {
  stop_current();
  std::vector<Drain> drains;
  {
    std::lock_guard<std::mutex> g(g_drain_lock);
    drains.swap(g_drains);
  }
  // Each drain wakes on its sound's stop event, set by stop_current or by
  // the sound that replaced it.
  for (Drain& d : drains) d.thread.join();
}

}  // namespace platform::audio
