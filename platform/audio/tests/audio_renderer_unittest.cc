// The audio renderer through SDL's disk driver: what reaches the file is
// the tone at the gain that volume, balance and the play volume ask for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio/dsound_renderer.h"
#include "platform/audio/play_sound.h"
#include "platform/audio/volume.h"
#include "platform/media/source.h"
#include "platform/media/testing/test_filters.h"

namespace {

// Set before SDL's audio starts: every device of this process writes raw
// samples into this file, which each open truncates.
std::string disk_file() {
  // Built on the first call and kept in a static, so the string and its c_str() stay valid for the
  // whole run; the process id keeps two test runs in one directory from writing over each other's
  // file.
  static const std::string path = "audio_out_" + std::to_string(getpid()) + ".raw";
  return path;
}
// Runs while globals are initialised, before any test opens a device, because SDL picks its driver
// from the environment when its audio subsystem starts. The final 1 in each setenv replaces a
// value already set in the shell.
const bool g_env = [] {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", disk_file().c_str(), 1);
  return true;
}();

// The rate gives the 1 kHz tone exactly eight samples per cycle: 0, 11585, 16384, 11585, 0,
// -11585, -16384, -11585. A sample therefore lands on the crest, and the measured peak can be
// compared with kToneAmplitude directly.
constexpr int kRate = 8000;
constexpr int kToneAmplitude = 16384;

// 1 kHz at half scale, 20 ms per sample, no time stamps, then the end.
class ToneStream : public CSourceStream {
 public:
  // The base constructor is given the source and registers this stream there as an output pin.
  // left_ counts the 20 ms buffers still to be sent.
  ToneStream(CSource* f, int channels, int samples)
      : CSourceStream("Tone", nullptr, f, L"Out"), channels_(channels), left_(samples) {}
  HRESULT GetMediaType(CMediaType* mt) override {
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Audio);
    mt->SetSubtype(&MEDIASUBTYPE_PCM);
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    // The derived fields must agree with each other: for stereo, 4 bytes per block and 8000 * 4 =
    // 32000 bytes per second.
    WAVEFORMATEX wf{WAVE_FORMAT_PCM, static_cast<WORD>(channels_), kRate,
                    static_cast<DWORD>(kRate * 2 * channels_), static_cast<WORD>(2 * channels_), 16, 0};
    mt->SetFormat(reinterpret_cast<BYTE*>(&wf), sizeof wf);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    props->cBuffers = 2;
    // One 20 ms buffer is 8000 / 50 = 160 frames, so 320 bytes in mono and 640 in stereo.
    // FillBuffer writes exactly this much without checking the buffer's size, so the two must
    // change together.
    props->cbBuffer = kRate / 50 * 2 * channels_;
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(props, &actual);
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    // S_FALSE tells the base class that the stream has ended. With left_ at 10, ten calls deliver
    // sound and the eleventh ends it.
    if (left_-- <= 0) return S_FALSE;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    auto* s = reinterpret_cast<std::int16_t*>(data);
    int frames = kRate / 50;
    // n_ is not reset between buffers, so the sine runs on without a break in phase at a buffer's
    // edge.
    for (int i = 0; i < frames; ++i, ++n_) {
      auto v = static_cast<std::int16_t>(std::lround(kToneAmplitude * std::sin(2 * M_PI * 1000.0 * n_ / kRate)));
      for (int c = 0; c < channels_; ++c) *s++ = v;
    }
    return sample->SetActualDataLength(frames * 2 * channels_);
  }

 private:
  int channels_;
  int left_;
  long n_ = 0;
};

class ToneSource : public CSource {
 public:
  ToneSource(int channels, int samples) : CSource("Tone source", nullptr, GUID_NULL) {
    // Not a leak: the stream attaches itself to the source in its constructor, and the source's
    // destructor deletes its pins.
    new ToneStream(this, channels, samples);
  }
};

// Takes the raw file as headerless 16-bit samples with the channels interleaved. A file that
// cannot be opened gives an empty vector, and an odd last byte is dropped by the division.
std::vector<std::int16_t> read_output() {
  std::ifstream in(disk_file(), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

struct Level {
  int peak = 0;
  int crossings = 0;  // upward zero crossings: one per cycle
};

// Measures one channel by starting at its index and stepping over the others. A crossing needs a
// negative sample followed by one at or above zero, so the tone's first rise from 0 is not
// counted. The last cycle ends below zero and counts only if silence follows it: 200 cycles give
// 199 or 200. Trailing silence adds nothing more.
Level level_of(const std::vector<std::int16_t>& s, int channels, int channel) {
  Level l;
  int prev = 0;
  for (std::size_t i = channel; i < s.size(); i += channels) {
    l.peak = std::max(l.peak, std::abs(static_cast<int>(s[i])));
    if (prev < 0 && s[i] >= 0) ++l.crossings;
    prev = s[i];
  }
  return l;
}

class AudioRendererTest : public ::testing::Test {
 protected:
  // The play volume and mute belong to the process, not to the fixture, so they would carry over
  // into the next test if not put back.
  void TearDown() override {
    platform::audio::set_play_volume(1.0f);
    platform::audio::set_play_mute(false);
    std::remove(disk_file().c_str());
  }
  // Plays the tone through a graph and returns what the device wrote.
  std::vector<std::int16_t> Play(int channels, long volume, long balance, int samples = 10) {
    CComPtr<IGraphBuilder> graph;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    CComPtr<IBaseFilter> renderer;
    EXPECT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                               reinterpret_cast<void**>(&renderer)),
              S_OK);
    auto source = media_test::hold(new ToneSource(channels, samples));
    graph->AddFilter(source, L"Tone");
    graph->AddFilter(renderer, L"Audio Pendra");
    EXPECT_EQ(graph->Connect(media_test::pin_of(source, PINDIR_OUTPUT), media_test::pin_of(renderer, PINDIR_INPUT)),
              S_OK);
    CComPtr<IBasicAudio> audio;
    EXPECT_EQ(graph.QueryInterface(IID_IBasicAudio, &audio), S_OK);
    // The gain is set before Run so that the first samples already carry it; a later change would
    // leave a louder start in the file and spoil the peak.
    EXPECT_EQ(audio->put_Volume(volume), S_OK);
    EXPECT_EQ(audio->put_Balance(balance), S_OK);
    CComPtr<IMediaControl> control;
    CComPtr<IMediaEvent> events;
    graph.QueryInterface(IID_IMediaControl, &control);
    graph.QueryInterface(IID_IMediaEvent, &events);
    EXPECT_EQ(control->Run(), S_OK);
    long code = 0;
    LONG_PTR p1, p2;
    // Waits up to ten seconds for the first event the graph reports, which must be the completion.
    // Stopping before it could cut the tone short and lower the crossing count.
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 10000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(control->Stop(), S_OK);
    return read_output();
  }
};

TEST_F(AudioRendererTest, ToneReachesTheDeviceAtTheSetGain) {
  struct Case {
    int channels;
    long volume, balance;
    float play_volume;
    // Volume and balance are in hundredths of a decibel: -600 gives 10^(-600/2000) = 0.5012. A
    // positive balance lowers the left channel and a negative one the right, on top of the volume:
    // -2000 with balance -2000 leaves 0.1 on the left and 0.1 * 0.1 = 0.01 on the right.
    double left, right;  // expected peaks as a fraction of the tone's
  } cases[] = {
      {1, 0, 0, 1.0f, 1.0, 1.0},           {1, -600, 0, 1.0f, 0.5012, 0.5012},
      {2, 0, 2000, 1.0f, 0.1, 1.0},        {2, -2000, -2000, 1.0f, 0.1, 0.01},
      {1, 0, 0, 0.5f, 0.5, 0.5},           {1, -10000, 0, 1.0f, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("volume " + std::to_string(c.volume) + " balance " + std::to_string(c.balance));
    platform::audio::set_play_volume(c.play_volume);
    auto out = Play(c.channels, c.volume, c.balance);
    // Ten buffers of 160 frames are 1600 frames per channel. The file may be longer, since the
    // device writes whole buffers and fills up with silence.
    ASSERT_GE(out.size(), static_cast<std::size_t>(kRate / 5 * c.channels));
    for (int ch = 0; ch < c.channels; ++ch) {
      Level l = level_of(out, c.channels, ch);
      double want = (ch == 0 ? c.left : c.right) * kToneAmplitude;
      // The fixed 2 covers rounding where one percent is too little: at a gain of 0.01 the peak is
      // about 164 and one percent less than 2. For a silent case it is the whole tolerance.
      EXPECT_NEAR(l.peak, want, want * 0.01 + 2) << "channel " << ch;
      // 200 ms of 1 kHz: 200 cycles (none when silent).
      if (want > 100) {
        EXPECT_NEAR(l.crossings, 200, 2) << "channel " << ch;
      }
    }
  }
}

TEST_F(AudioRendererTest, VolumeAndBalanceOutsideTheirRangesAreRefused) {
  CComPtr<IBasicAudio> audio;
  ASSERT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_ALL, IID_IBasicAudio,
                             reinterpret_cast<void**>(&audio)),
            S_OK);
  // The same number goes to both setters because their ranges differ: volume runs from -10000 to
  // 0, balance from -10000 to 10000. So 1 and 10000 are refused as a volume but accepted as a
  // balance.
  struct Case {
    long value;
    HRESULT volume, balance;
  } cases[] = {{0, S_OK, S_OK},        {1, E_INVALIDARG, S_OK},         {-10000, S_OK, S_OK},
               {-10001, E_INVALIDARG, E_INVALIDARG}, {10000, E_INVALIDARG, S_OK}, {10001, E_INVALIDARG, E_INVALIDARG}};
  for (const Case& c : cases) {
    EXPECT_EQ(audio->put_Volume(c.value), c.volume) << c.value;
    EXPECT_EQ(audio->put_Balance(c.value), c.balance) << c.value;
  }
  long v = 1;
  // The value must come back exactly as set, which a volume worked out again from a rounded gain
  // might not.
  ASSERT_EQ(audio->put_Volume(-429), S_OK);
  EXPECT_EQ(audio->get_Volume(&v), S_OK);
  EXPECT_EQ(v, -429);
  EXPECT_EQ(audio->get_Volume(nullptr), E_POINTER);
}

TEST_F(AudioRendererTest, RefusesFormatsItCannotPlay) {
  CComPtr<IBaseFilter> renderer;
  ASSERT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                             reinterpret_cast<void**>(&renderer)),
            S_OK);
  CComPtr<IPin> in = media_test::pin_of(renderer, PINDIR_INPUT);
  // A valid mono format; each refused case below departs from it in the format block or its
  // length, while the media type still says PCM audio. A length of 14 ends just before
  // wBitsPerSample, and two 16-bit channels need a block align of 4, not 2.
  WAVEFORMATEX good{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
  struct Case {
    const char* what;
    WAVEFORMATEX wf;
    ULONG size;
    HRESULT expected;
  } cases[] = {
      {"good", good, 18, S_OK},
      {"short block", good, 14, S_FALSE},
      {"24 bits", {WAVE_FORMAT_PCM, 1, 8000, 24000, 3, 24, 0}, 18, S_FALSE},
      {"wrong block align", {WAVE_FORMAT_PCM, 2, 8000, 32000, 2, 16, 0}, 18, S_FALSE},
      {"not PCM", {0x55, 1, 8000, 16000, 2, 16, 0}, 18, S_FALSE},
      {"no channels", {WAVE_FORMAT_PCM, 0, 8000, 0, 0, 16, 0}, 18, S_FALSE},
  };
  for (const Case& c : cases) {
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&c.wf), c.size);
    EXPECT_EQ(in->QueryAccept(&mt), c.expected) << c.what;
  }
}

// A 1 kHz mono WAV file of `ms` milliseconds at kRate, written here.
std::string WriteTone(const std::string& name, int ms) {
  std::string wav = name + "_" + std::to_string(getpid()) + ".wav";
  // 100 ms gives 800 samples, or 1600 bytes of data.
  std::vector<std::int16_t> s(static_cast<std::size_t>(kRate) * ms / 1000);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<std::int16_t>(std::lround(kToneAmplitude * std::sin(2 * M_PI * 1000.0 * i / kRate)));
  std::ofstream out(wav, std::ios::binary);
  auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<char*>(&v), 4); };
  auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<char*>(&v), 2); };
  std::uint32_t data = static_cast<std::uint32_t>(s.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size counts everything after this field: 4 bytes for WAVE, 24 for the format chunk
  // and 8 for the data chunk's header, then the samples. 100 ms gives 1636.
  put32(36 + data);
  out.write("WAVEfmt ", 8);
  // The length of a plain PCM format block, without the trailing cbSize; the six fields that
  // follow add up to these 16 bytes.
  put32(16);
  put16(1);
  put16(1);
  put32(kRate);
  put32(kRate * 2);
  put16(2);
  put16(16);
  out.write("data", 4);
  put32(data);
  out.write(reinterpret_cast<char*>(s.data()), data);
  // The stream is local, so it is flushed and closed on return and the caller can play the file at
  // once. Removing the file is left to the caller.
  return wav;
}

// The threads of this process, by /proc.
int ThreadCount() {
  // Stays 0 if no line matches. The offset 8 skips the label "Threads:", and atoi skips the blank
  // space after it.
  int n = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) n = std::atoi(line.c_str() + 8);
  return n;
}

TEST_F(AudioRendererTest, PlaySoundPlaysAWaveFile) {
  const std::string wav = WriteTone("tone", 100);
  // SND_SYNC returns only when the sound has ended, so the output can be read on the next line.
  EXPECT_EQ(PlaySoundA(wav.c_str(), nullptr, SND_FILENAME | SND_SYNC), TRUE);
  Level l = level_of(read_output(), 1, 0);
  EXPECT_NEAR(l.peak, kToneAmplitude, kToneAmplitude * 0.01);
  EXPECT_NEAR(l.crossings, 100, 2);
  // Even with SND_ASYNC the missing file is reported by the call itself, not lost on a background
  // thread.
  EXPECT_EQ(PlaySoundA("no_such_file.wav", nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT), FALSE);
  EXPECT_EQ(PlaySoundA(wav.c_str(), nullptr, SND_FILENAME | SND_ASYNC), TRUE);
  // A null name stops the asynchronous sound started just above.
  EXPECT_EQ(PlaySoundA(nullptr, nullptr, 0), TRUE);
  std::remove(wav.c_str());
}

// At a program's close, asynchronous sounds (one replaced by the next, the
// last one still playing) leave no thread and no open device behind once
// end_sounds has returned; a sound after it still plays.
TEST_F(AudioRendererTest, EndSoundsStopsTheSoundAndJoinsItsThreads) {
  // Three seconds keeps the sound playing while the threads are counted; a short tone could end
  // first and make the count meaningless.
  const std::string wav = WriteTone("long_tone", 3000);
  // Ends whatever an earlier test left running, so that the baseline holds no sound thread that
  // would later vanish and upset the equality checks.
  platform::audio::end_sounds();
  const int before = ThreadCount();
  EXPECT_EQ(PlaySoundA(wav.c_str(), nullptr, SND_FILENAME | SND_ASYNC), TRUE);
  EXPECT_EQ(PlaySoundA(wav.c_str(), nullptr, SND_FILENAME | SND_ASYNC), TRUE);
  EXPECT_GT(ThreadCount(), before) << "the sound plays on threads of its own";
  platform::audio::end_sounds();
  EXPECT_EQ(ThreadCount(), before) << "a sound thread or the device's thread outlived end_sounds";
  EXPECT_EQ(PlaySoundA(wav.c_str(), nullptr, SND_FILENAME | SND_ASYNC), TRUE);
  platform::audio::end_sounds();
  EXPECT_EQ(ThreadCount(), before);
  std::remove(wav.c_str());
}

}  // namespace
