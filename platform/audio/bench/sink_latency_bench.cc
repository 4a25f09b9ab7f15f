// How long decoded audio waits for the output device: a sink opened as the
// audio renderer opens it (8 kHz mono 16-bit, a fifth of a second of
// room), started and left at rest, is given one 20 ms frame at a random
// moment; the time from the write to the device callback that takes its
// first bytes is the figure. As after a talker's pre-buffer, nothing else
// is queued. Distribution over the trials (min, median, p95, max), with a
// device buffer of about 20 ms, or with a given one (0: the sink's default)
// to compare:
//   platform_audio_latency_bench [trials] [device frames]
// SDL's driver is the usual one (SDL_AUDIODRIVER=dummy: no sound card).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "platform/audio/sdl_output.h"

namespace {

using Clock = std::chrono::steady_clock;

void Report(const char* what, std::vector<double> v) {
  if (v.empty()) {
    std::printf("%-36s n=0\n", what);
    return;
  }
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))]; };
  std::printf("%-36s n=%-4zu min %6.1f  median %6.1f  p95 %6.1f  max %6.1f ms\n", what, v.size(), v.front(),
              at(0.5), at(0.95), v.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const int frames = argc > 2 ? std::max(0, std::atoi(argv[2])) : platform::audio::device_buffer_frames(8000);
  constexpr int kRate = 8000;
  platform::audio::AudioSink sink;
  if (!sink.Open(kRate, 1, AUDIO_S16SYS, kRate * 2 / 5, frames)) {
    std::fprintf(stderr, "no audio device: %s\n", SDL_GetError());
    return 1;
  }
  sink.Start();
  const char* driver = SDL_GetCurrentAudioDriver();
  std::printf("driver %s, device buffer %d frames (%.1f ms)\n", driver ? driver : "?", sink.device_frames(),
              sink.device_frames() * 1000.0 / kRate);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> rest_ms(40, 200);
  const std::vector<std::uint8_t> frame(kRate * 2 / 50, 0);  // 20 ms of silence
  std::vector<double> taken;
  for (int i = 0; i < trials; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(rest_ms(random)));
    const std::uint64_t before = sink.played_bytes();
    const Clock::time_point written = Clock::now();
    sink.Write(frame.data(), frame.size(), nullptr);
    while (sink.played_bytes() == before) {
      if (Clock::now() - written > std::chrono::seconds(2)) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    taken.push_back(std::chrono::duration<double, std::milli>(Clock::now() - written).count());
    sink.WaitDrained(nullptr, 2000);
  }
  Report("frame written to the device callback", taken);
  return 0;
}
