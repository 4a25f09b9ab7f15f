// The AMR-NB encoder module's engine against FFmpeg's own AMR-NB decoder:
// what goes in as a tone comes back as the same tone, frame by frame in the
// storage form the decoder reads. With voice activity on, silence goes out
// as comfort-noise frames that the receivers' AMR decoder module turns into
// comfort noise.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "outside/codec/amr_encoder_engine.h"
#include "outside/codec/codec_object.h"
#include "outside/codec/media_ids.h"

namespace outside {
namespace {

constexpr int kRate = 8000;
constexpr REFERENCE_TIME kFrameTime = 200000;  // 20 ms in 100 ns units

CMediaType pcm_type(DWORD rate, WORD channels) {
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX wf{};
  wf.wFormatTag = WAVE_FORMAT_PCM;
  wf.nChannels = channels;
  wf.nSamplesPerSec = rate;
  wf.wBitsPerSample = 16;
  wf.nBlockAlign = static_cast<WORD>(channels * 2);
  wf.nAvgBytesPerSec = rate * wf.nBlockAlign;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&wf), sizeof wf);
  return mt;
}

std::unique_ptr<codec_engine> make_encoder(bool vad = false) {
  const codec_module_setup* setup = find_codec_module("amr_encoder");
  EXPECT_NE(setup, nullptr);
  codec_options o;
  o.vad.on = vad;
  return setup ? setup->make(o) : nullptr;
}

// Whole seconds of a sine tone, 16-bit mono at 8000 Hz, cut into 20 ms inputs.
std::vector<std::vector<std::uint8_t>> tone_inputs(double hz, double amplitude, int frames) {
  std::vector<std::vector<std::uint8_t>> out;
  for (int f = 0; f < frames; ++f) {
    std::vector<std::uint8_t> bytes(160 * 2);
    for (int i = 0; i < 160; ++i) {
      const auto v = static_cast<std::int16_t>(amplitude * std::sin(2 * M_PI * hz * (f * 160 + i) / kRate));
      std::memcpy(&bytes[static_cast<std::size_t>(i) * 2], &v, 2);
    }
    out.push_back(std::move(bytes));
  }
  return out;
}

std::vector<codec_unit> encode(codec_engine& enc, const std::vector<std::vector<std::uint8_t>>& inputs) {
  std::vector<codec_unit> units;
  for (std::size_t f = 0; f < inputs.size(); ++f) {
    const auto start = static_cast<REFERENCE_TIME>(f) * kFrameTime;
    enc.process({inputs[f].data(), inputs[f].size(), start, start + kFrameTime, true}, units);
  }
  enc.drain(units);
  return units;
}

// Each frame through FFmpeg's AMR-NB decoder (one storage-form frame per
// packet), the samples joined.
std::vector<std::int16_t> ffmpeg_decode(const std::vector<codec_unit>& units) {
  std::vector<std::int16_t> pcm;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AMR_NB);
  if (codec == nullptr) return pcm;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = kRate;
  av_channel_layout_default(&ctx->ch_layout, 1);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (avcodec_open2(ctx, codec, nullptr) == 0) {
    for (const codec_unit& u : units) {
      if (av_new_packet(packet, static_cast<int>(u.bytes.size())) < 0) break;
      std::memcpy(packet->data, u.bytes.data(), u.bytes.size());
      if (avcodec_send_packet(ctx, packet) == 0) {
        while (avcodec_receive_frame(ctx, frame) == 0) {
          // One channel of float samples (planar and packed are alike).
          if (frame->format != AV_SAMPLE_FMT_FLT && frame->format != AV_SAMPLE_FMT_FLTP) continue;
          const auto* f = reinterpret_cast<const float*>(frame->data[0]);
          for (int i = 0; i < frame->nb_samples; ++i) pcm.push_back(static_cast<std::int16_t>(f[i] * 32767.0f));
        }
      }
      av_packet_unref(packet);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return pcm;
}

// The tone's frequency from its rising zero crossings, after the codec's
// onset.
double frequency_of(const std::vector<std::int16_t>& pcm, std::size_t skip) {
  std::size_t first = 0, last = 0, rises = 0;
  for (std::size_t i = skip + 1; i < pcm.size(); ++i) {
    if (pcm[i - 1] < 0 && pcm[i] >= 0) {
      if (rises == 0) first = i;
      last = i;
      ++rises;
    }
  }
  return rises < 2 ? 0 : (rises - 1) * static_cast<double>(kRate) / static_cast<double>(last - first);
}

TEST(AmrEncoder, AToneDecodedByFfmpegKeepsItsFrequency) {
  for (double hz : {300.0, 440.0, 1000.0, 2500.0}) {
    auto enc = make_encoder();
    ASSERT_TRUE(enc);
    ASSERT_EQ(enc->configure(pcm_type(kRate, 1)), S_OK);
    const std::vector<codec_unit> units = encode(*enc, tone_inputs(hz, 10000, 50));
    ASSERT_EQ(units.size(), 50u) << hz;
    const std::vector<std::int16_t> pcm = ffmpeg_decode(units);
    ASSERT_EQ(pcm.size(), 50u * 160) << hz;
    EXPECT_NEAR(frequency_of(pcm, 800), hz, hz * 0.01) << hz;
  }
}

TEST(AmrEncoder, EachTwentyMillisecondsGiveOneFullRateFrameWithItsTime) {
  auto enc = make_encoder();
  ASSERT_TRUE(enc);
  ASSERT_EQ(enc->configure(pcm_type(kRate, 1)), S_OK);
  CMediaType coded;
  ASSERT_EQ(enc->output_type(0, &coded), S_OK);
  EXPECT_EQ(coded.subtype, kSubtypeAmr);
  EXPECT_EQ(enc->output_type(1, &coded), VFW_S_NO_MORE_ITEMS);
  // Input in pieces that do not match the frame: 100 samples at a time.
  const auto tone = tone_inputs(440, 8000, 5);
  std::vector<std::uint8_t> all;
  for (const auto& t : tone) all.insert(all.end(), t.begin(), t.end());
  std::vector<codec_unit> units;
  for (std::size_t at = 0; at < all.size(); at += 200) {
    const std::size_t n = std::min<std::size_t>(200, all.size() - at);
    enc->process({all.data() + at, n, static_cast<REFERENCE_TIME>(at / 2) * 1250, 0, true}, units);
  }
  ASSERT_EQ(units.size(), 5u);
  for (std::size_t i = 0; i < units.size(); ++i) {
    // 12.2 kbit/s: the header byte (mode 7, quality bit) and 31 bytes.
    ASSERT_EQ(units[i].bytes.size(), 32u) << i;
    EXPECT_EQ(units[i].bytes[0], 0x3C) << i;
    EXPECT_EQ(units[i].start, static_cast<REFERENCE_TIME>(i) * kFrameTime) << i;
    EXPECT_EQ(units[i].stop, static_cast<REFERENCE_TIME>(i + 1) * kFrameTime) << i;
  }
}

TEST(AmrEncoder, TakesOnlyNarrowBandMonoPcm) {
  auto enc = make_encoder();
  ASSERT_TRUE(enc);
  const std::pair<DWORD, WORD> refused[] = {{16000, 1}, {8000, 2}, {44100, 1}};
  for (auto [rate, channels] : refused) {
    EXPECT_EQ(enc->check_input(pcm_type(rate, channels)), VFW_E_TYPE_NOT_ACCEPTED) << rate << "/" << channels;
    EXPECT_EQ(enc->configure(pcm_type(rate, channels)), VFW_E_TYPE_NOT_ACCEPTED) << rate << "/" << channels;
  }
  CMediaType coded;
  EXPECT_EQ(enc->output_type(0, &coded), VFW_S_NO_MORE_ITEMS) << "no type before a configure";
  // Nothing comes of input before a configure, nor of an odd byte.
  std::vector<codec_unit> units;
  const std::uint8_t odd[1] = {1};
  enc->process({odd, 1, 0, 0, true}, units);
  EXPECT_TRUE(units.empty());
}

TEST(AmrEncoder, WithoutVoiceActivitySilenceGoesOutAsFullFrames) {
  auto enc = make_encoder(false);
  ASSERT_TRUE(enc);
  ASSERT_EQ(enc->configure(pcm_type(kRate, 1)), S_OK);
  const std::vector<codec_unit> units = encode(*enc, tone_inputs(440, 0, 25));
  ASSERT_EQ(units.size(), 25u);
  for (const codec_unit& u : units) EXPECT_EQ(u.bytes.size(), 32u);
  const std::vector<std::int16_t> pcm = ffmpeg_decode(units);
  ASSERT_EQ(pcm.size(), 25u * 160);
  double peak = 0;
  for (std::int16_t v : pcm) peak = std::max(peak, std::abs(double(v)));
  EXPECT_LT(peak, 100);
}

// 20 ms inputs of low white noise within +-amplitude (a quiet room).
std::vector<std::vector<std::uint8_t>> noise_inputs(int amplitude, int frames) {
  std::vector<std::vector<std::uint8_t>> out;
  std::uint32_t seed = 12345;
  for (int f = 0; f < frames; ++f) {
    std::vector<std::uint8_t> bytes(160 * 2);
    for (int i = 0; i < 160; ++i) {
      seed = seed * 1103515245u + 12345u;
      const auto v = static_cast<std::int16_t>(static_cast<int>((seed >> 16) % (2 * amplitude + 1)) - amplitude);
      std::memcpy(&bytes[static_cast<std::size_t>(i) * 2], &v, 2);
    }
    out.push_back(std::move(bytes));
  }
  return out;
}

double rms(const std::vector<std::int16_t>& pcm, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// The receivers' AMR decoder module, one frame per input as the relay-media
// source hands them.
std::vector<std::int16_t> module_decode(const std::vector<codec_unit>& units) {
  std::vector<std::int16_t> pcm;
  const codec_module_setup* setup = find_codec_module("amr_decoder");
  if (setup == nullptr) return pcm;
  auto dec = setup->make(codec_options{});
  CMediaType amr(&MEDIATYPE_Audio);
  amr.SetSubtype(&kSubtypeAmr);
  if (dec->configure(amr) != S_OK) return pcm;
  for (const codec_unit& u : units) {
    std::vector<codec_unit> out;
    dec->process({u.bytes.data(), u.bytes.size(), u.start, u.stop, true}, out);
    for (const codec_unit& o : out) {
      const std::size_t at = pcm.size();
      pcm.resize(at + o.bytes.size() / 2);
      std::memcpy(pcm.data() + at, o.bytes.data(), o.bytes.size() / 2 * 2);
    }
  }
  return pcm;
}

int frame_type(const codec_unit& u) { return u.bytes.empty() ? -1 : (u.bytes[0] >> 3) & 0x0F; }

// A second of talk, then two seconds of a quiet room: with voice activity
// on, once the codec has judged the quiet to be background (its hang-over)
// it goes out as comfort-noise description (SID) frames with one-byte
// no-data frames between them, and the receiver plays comfort noise there,
// above zero and well below the talk. A frame with a sample past the
// amplitude limits ("lAmp"/"hAmp") is speech whatever the codec thinks.
TEST(AmrVoiceActivity, QuietGoesOutAsComfortNoiseFrames) {
  const struct {
    const char* name;
    int noise;  // amplitude of the quiet part
    int low, high;
    bool comfort_noise;
  } kCases[] = {
      {"quiet_within_the_limits", 30, -40, 40, true},
      {"noise_past_the_limits_is_speech", 150, -40, 40, false},
  };
  constexpr int kTalk = 50, kQuiet = 100, kSettle = 30;  // frames
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const codec_module_setup* setup = find_codec_module("amr_encoder");
    ASSERT_NE(setup, nullptr);
    codec_options o;
    o.vad = {true, c.low, c.high};
    auto enc = setup->make(o);
    ASSERT_EQ(enc->configure(pcm_type(kRate, 1)), S_OK);
    auto inputs = tone_inputs(440, 10000, kTalk);
    const auto quiet = noise_inputs(c.noise, kQuiet);
    inputs.insert(inputs.end(), quiet.begin(), quiet.end());
    const std::vector<codec_unit> units = encode(*enc, inputs);
    ASSERT_EQ(units.size(), static_cast<std::size_t>(kTalk + kQuiet));

    int talk_speech = 0, settled_speech = 0, sid = 0, no_data = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
      const int type = frame_type(units[i]);
      EXPECT_EQ(units[i].start, static_cast<REFERENCE_TIME>(i) * kFrameTime);
      if (i < kTalk) talk_speech += type == 7;
      if (i >= kTalk + kSettle) settled_speech += type == 7;
      if (type == 8) {
        EXPECT_EQ(units[i].bytes.size(), 6u);
        ++sid;
      }
      if (type == 15) {
        EXPECT_EQ(units[i].bytes.size(), 1u);
        ++no_data;
      }
    }
    EXPECT_EQ(talk_speech, kTalk);
    const std::vector<std::int16_t> pcm = module_decode(units);
    ASSERT_EQ(pcm.size(), static_cast<std::size_t>(kTalk + kQuiet) * 160);
    const double talk_level = rms(pcm, 10 * 160, kTalk * 160);
    const double quiet_level = rms(pcm, (kTalk + kSettle) * 160, pcm.size());
    EXPECT_GT(talk_level, 3000.0);
    if (c.comfort_noise) {
      EXPECT_EQ(settled_speech, 0);
      EXPECT_GE(sid, (kQuiet - kSettle) / 8) << "a SID frame every 8 frames";
      EXPECT_GT(no_data, kQuiet / 2);
      EXPECT_GT(quiet_level, 1.0) << "comfort noise, not digital silence";
      EXPECT_LT(quiet_level, talk_level / 20);
      std::printf("[ figures  ] SID %d, no-data %d of %d quiet frames; level talk %.0f, comfort noise %.1f\n", sid,
                  no_data, kQuiet, talk_level, quiet_level);
    } else {
      EXPECT_EQ(settled_speech, kQuiet - kSettle);
      EXPECT_EQ(sid, 0);
      EXPECT_EQ(no_data, 0);
    }
  }
}

// FFmpeg's own decoder, which the receivers used before, refuses what the
// module decodes.
TEST(AmrVoiceActivity, TheDecoderModuleTakesEveryFrameType) {
  const std::vector<std::vector<std::uint8_t>> frames = {
      std::vector<std::uint8_t>(32, 0x3C),  // 12.2 kbit/s speech
      {0x44, 1, 2, 3, 4, 5},                // SID
      {0x7C},                               // no data
      {0x3C, 1, 2},                         // a speech frame cut short: dropped
      {},
  };
  const codec_module_setup* setup = find_codec_module("amr_decoder");
  ASSERT_NE(setup, nullptr);
  auto dec = setup->make(codec_options{});
  CMediaType amr(&MEDIATYPE_Audio);
  amr.SetSubtype(&kSubtypeAmr);
  ASSERT_EQ(dec->configure(amr), S_OK);
  const std::size_t samples[] = {160, 160, 160, 0, 0};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    std::vector<codec_unit> out;
    dec->process({frames[i].data(), frames[i].size(), 0, 0, true}, out);
    std::size_t got = 0;
    for (const codec_unit& u : out) got += u.bytes.size() / 2;
    EXPECT_EQ(got, samples[i]) << i;
  }
  // Two frames in one input (a packet's worth): both decoded.
  std::vector<std::uint8_t> two(32, 0x3C);
  two.push_back(0x7C);
  std::vector<codec_unit> out;
  dec->process({two.data(), two.size(), 0, 0, true}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes.size(), 2u * 160 * 2);
  EXPECT_EQ(out[0].stop - out[0].start, 2 * kFrameTime);
}

}  // namespace
}  // namespace outside
