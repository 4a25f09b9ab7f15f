// Two sinks of one process play at once on a driver that offers a single
// output device (SDL's dummy driver): the second is mixed into the first's
// device, in its own format, and both play everything written to them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/audio/sdl_output.h"

namespace {

const bool g_env = [] {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  return true;
}();

constexpr DWORD kBoundMs = 10000;

TEST(SharedOutput, TwoSinksPlayAtOnceOnASingleDeviceDriver) {
  using platform::audio::AudioSink;
  AudioSink live, clip, third;
  ASSERT_TRUE(live.Open(8000, 1, AUDIO_S16SYS, 3200));
  ASSERT_TRUE(clip.Open(16000, 2, AUDIO_S16SYS, 12800)) << SDL_GetError();
  ASSERT_TRUE(third.Open(8000, 1, AUDIO_U8, 1600)) << SDL_GetError();
  live.Start();
  clip.Start();
  third.Start();
  const std::vector<std::uint8_t> a(3200, 1), b(12800, 2), c(1600, 0x90);  // 0.2 s each
  EXPECT_EQ(live.Write(a.data(), a.size(), nullptr), a.size());
  EXPECT_EQ(clip.Write(b.data(), b.size(), nullptr), b.size());
  EXPECT_EQ(third.Write(c.data(), c.size(), nullptr), c.size());
  EXPECT_TRUE(live.WaitDrained(nullptr, kBoundMs));
  EXPECT_TRUE(clip.WaitDrained(nullptr, kBoundMs));
  EXPECT_TRUE(third.WaitDrained(nullptr, kBoundMs));
  EXPECT_EQ(live.played_bytes(), a.size());
  EXPECT_EQ(clip.played_bytes(), b.size());
  EXPECT_EQ(third.played_bytes(), c.size());

  // The first sink closing leaves the others playing; once every sink has
  // closed, a new one opens a device again.
  live.Close();
  EXPECT_EQ(clip.Write(b.data(), b.size(), nullptr), b.size());
  EXPECT_TRUE(clip.WaitDrained(nullptr, kBoundMs));
  EXPECT_EQ(clip.played_bytes(), 2 * b.size());
  clip.Close();
  third.Close();
  ASSERT_TRUE(live.Open(8000, 1, AUDIO_S16SYS, 3200));
  live.Start();
  EXPECT_EQ(live.Write(a.data(), a.size(), nullptr), a.size());
  EXPECT_TRUE(live.WaitDrained(nullptr, kBoundMs));
}

// A paused sink keeps its bytes while another on the same device plays.
TEST(SharedOutput, APausedSinkKeepsItsBytes) {
  using platform::audio::AudioSink;
  AudioSink playing, paused;
  ASSERT_TRUE(playing.Open(8000, 1, AUDIO_S16SYS, 3200));
  ASSERT_TRUE(paused.Open(8000, 1, AUDIO_S16SYS, 3200));
  playing.Start();
  const std::vector<std::uint8_t> a(3200, 1);
  paused.Write(a.data(), 1600, nullptr);
  playing.Write(a.data(), a.size(), nullptr);
  EXPECT_TRUE(playing.WaitDrained(nullptr, kBoundMs));
  EXPECT_EQ(paused.queued(), 1600u);
  EXPECT_EQ(paused.played_bytes(), 0u);
}

// A sink opens the device with the buffer it is given (the default
// otherwise); a sink that joins an open device plays at that device's
// buffer; a short buffer of about 20 ms plays every frame written.
TEST(SharedOutput, TheDeviceBufferIsTheOneAskedFor) {
  using platform::audio::AudioSink;
  using platform::audio::device_buffer_frames;
  const struct {
    int rate, frames;
  } cases[] = {{8000, 128}, {16000, 256}, {44100, 1024}, {48000, 1024}, {1000, 32}};
  for (const auto& c : cases) EXPECT_EQ(device_buffer_frames(c.rate), c.frames) << c.rate;

  AudioSink first, joined, own;
  EXPECT_EQ(first.device_frames(), 0);
  ASSERT_TRUE(first.Open(8000, 1, AUDIO_S16SYS, 1600));
  EXPECT_EQ(first.device_frames(), platform::audio::kDefaultDeviceFrames);
  ASSERT_TRUE(joined.Open(48000, 2, AUDIO_S16SYS, 19200, 960));
  EXPECT_EQ(joined.device_frames(), platform::audio::kDefaultDeviceFrames);  // the dummy driver's one device
  first.Close();
  joined.Close();
  ASSERT_TRUE(own.Open(8000, 1, AUDIO_S16SYS, 1600, device_buffer_frames(8000)));
  EXPECT_EQ(own.device_frames(), 128);
  own.Start();
  const std::vector<std::uint8_t> frame(320, 3);  // 20 ms
  for (int i = 0; i < 5; ++i) EXPECT_EQ(own.Write(frame.data(), frame.size(), nullptr), frame.size());
  EXPECT_TRUE(own.WaitDrained(nullptr, kBoundMs));
  EXPECT_EQ(own.played_bytes(), 5 * frame.size());
}

// SDL paces a device by a power of two frames: asked for 160 frames, the
// dummy driver called back with 160 only as often as 256 would play, so
// the device played at 62% of its rate, the renderer's queue stayed full
// and the sound behind it backed up (a received burst was recorded and
// heard short). A sink asks for the nearest power of two instead.
TEST(SharedOutput, ADeviceIsOpenedWithAPowerOfTwoFrames) {
  using platform::audio::AudioSink;
  using platform::audio::device_frames_for;
  const struct {
    int asked, frames;
  } cases[] = {{160, 128}, {181, 128}, {182, 256}, {320, 256}, {882, 1024}, {960, 1024},
               {1024, 1024}, {1500, 2048}, {8, 32}, {20000, 8192}};
  for (const auto& c : cases) EXPECT_EQ(device_frames_for(c.asked), c.frames) << c.asked;

  for (const int asked : {160, 960, 1000}) {
    AudioSink sink;
    ASSERT_TRUE(sink.Open(8000, 1, AUDIO_S16SYS, 1600, asked)) << SDL_GetError();
    const int frames = sink.device_frames();
    EXPECT_GT(frames, 0) << asked;
    EXPECT_EQ(frames & (frames - 1), 0) << asked << " opened a device of " << frames << " frames";
    sink.Start();
    const std::vector<std::uint8_t> burst(1600, 5);  // 0.1 s
    EXPECT_EQ(sink.Write(burst.data(), burst.size(), nullptr), burst.size());
    EXPECT_TRUE(sink.WaitDrained(nullptr, kBoundMs));
    EXPECT_EQ(sink.played_bytes(), burst.size());
  }
}

}  // namespace
