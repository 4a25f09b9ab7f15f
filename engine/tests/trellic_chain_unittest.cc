// The sending session over the real outside modules of the build: tone from
// the synthetic capture device, encoded by the speex encoder module, packed
// by the relay render module (Trellic) into relay media messages that the
// session hands to its owner. The messages are read back here by a reader
// of our own, written from the message layout alone.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "engine/event_thread.h"
#include "engine/module_registry.h"
#include "engine/streamer_impl.h"
#include "engine/tests/recording_events.h"
#include "platform/media/capture.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/module_codec.h"

namespace {

struct parsed_frame {
  std::uint32_t time_stamp;
  std::size_t length;
  std::vector<std::uint8_t> bytes;
};

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Header: type, flag, big-endian body length. Audio bodies: 37 is a time
// stamp and one frame; 38 a time stamp, the frame lengths ended by a zero
// length, then the frames, each 160 samples after the one before. False
// for anything malformed.
bool parse_audio_message(const std::vector<std::uint8_t>& m, std::vector<parsed_frame>& out) {
  if (m.size() < 4) return false;
  const std::size_t body = be16(&m[2]);
  if (m.size() != 4 + body || body < 4) return false;
  const std::uint8_t* b = m.data() + 4;
  const std::uint32_t stamp = be32(b);
  if (m[0] == 37) {
    out.push_back({stamp, body - 4, std::vector<std::uint8_t>(b + 4, b + body)});
    return body > 4;
  }
  if (m[0] != 38) return false;
  std::vector<std::size_t> lengths;
  std::size_t at = 4;
  for (;;) {
    if (at + 2 > body) return false;
    const std::uint16_t n = be16(b + at);
    at += 2;
    if (n == 0) break;
    lengths.push_back(n);
  }
  std::size_t total = 0;
  for (std::size_t n : lengths) total += n;
  if (lengths.empty() || at + total != body) return false;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    out.push_back({stamp + static_cast<std::uint32_t>(160 * i), lengths[i],
                   std::vector<std::uint8_t>(b + at, b + at + lengths[i])});
    at += lengths[i];
  }
  return true;
}

TEST(TrellicChain, ToneIsEncodedPackedAndReadBackFrameByFrame) {
  const std::string dir = ZARN_MODULE_DIR;
  if (!std::filesystem::exists(dir + "/Trellic.so") || !std::filesystem::exists(dir + "/speex_encoder.so"))
    GTEST_SKIP() << "the outside modules are not built in " << dir;
  module_registry& registry = module_registry::instance();
  registry.clear();
  ASSERT_TRUE(registry.load_module("Trellic", "", dir + "/Trellic.so", "", "ZARN/1.4.40", "KVR1"));
  ASSERT_TRUE(registry.load_module("speex_encoder", "", dir + "/speex_encoder.so", "", "ZARN/1.4.40", "KVR1"));
  platform::media::enable_synthetic_devices(true);

  recording_events heard;
  EventThread events;
  events.set_kvr_event(&heard);
  events.start();
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::vector<std::uint8_t>> messages;
  {
    streamer_impl streamer(&events, [&](int code, int, unsigned size, const unsigned char* data) {
      if (code != COMMAND_SEND_RELAY_MESSAGE) return;
      std::lock_guard<std::mutex> g(lock);
      messages.emplace_back(data, data + size);
      changed.notify_all();
    });
    streamer.audio_codec_ = CODEC_SPEEX;
    streamer.audio_device_ = platform::media::kSyntheticToneName;
    ASSERT_EQ(streamer.start_sending(), 1);
    streamer.set_capture_switch(COMMAND_AUDIO_RECEIVED_EVENT, 1);
    ASSERT_EQ(streamer.run_sending(), 1);
    {
      std::unique_lock<std::mutex> l(lock);
      changed.wait_for(l, std::chrono::seconds(10), [&] { return messages.size() >= 6; });
    }
    streamer.stop_sending();
  }
  ASSERT_GE(messages.size(), 6u);
  std::vector<parsed_frame> frames;
  for (const auto& m : messages) ASSERT_TRUE(parse_audio_message(m, frames)) << "message type " << int(m[0]);
  // The encoder's reports travel through the event thread: let the ones
  // for the frames that went out arrive before counting.
  heard.wait_for(frames.size(), 5);
  events.stop();
  std::size_t encoded = 0;
  for (const std::string& line : heard.lines()) encoded += line.rfind("OnCaptureEncoded(1,", 0) == 0;
  // Every frame that went out was reported, the first one too (the switch
  // was given before the run), and none went out twice; frames still being
  // grouped when sending stopped are the only reported ones missing.
  EXPECT_LE(frames.size(), encoded);
  EXPECT_GE(frames.size() + 16, encoded);
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].time_stamp, frames[i - 1].time_stamp) << i;
  registry.clear();
}

// The sending session's relay media messages while it runs, until `frames`
// audio frames went out or a bound passed.
std::vector<parsed_frame> send_and_collect(streamer_impl& streamer, std::mutex& lock, std::condition_variable& changed,
                                           std::vector<std::vector<std::uint8_t>>& messages, std::size_t frames) {
  std::vector<parsed_frame> out;
  if (streamer.start_sending() != 1 || streamer.run_sending() != 1) return out;
  {
    std::unique_lock<std::mutex> l(lock);
    changed.wait_for(l, std::chrono::seconds(20), [&] {
      std::vector<parsed_frame> counted;
      for (const auto& m : messages) parse_audio_message(m, counted);
      return counted.size() >= frames;
    });
  }
  streamer.stop_sending();
  std::lock_guard<std::mutex> g(lock);
  for (const auto& m : messages) EXPECT_TRUE(parse_audio_message(m, out)) << "message type " << int(m[0]);
  return out;
}

// AMR-NB frames through FFmpeg's decoder, the samples joined.
std::vector<float> decode_amr(const std::vector<parsed_frame>& frames) {
  std::vector<float> pcm;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AMR_NB);
  if (codec == nullptr) return pcm;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = 8000;
  av_channel_layout_default(&ctx->ch_layout, 1);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (avcodec_open2(ctx, codec, nullptr) == 0) {
    for (const parsed_frame& f : frames) {
      if (av_new_packet(packet, static_cast<int>(f.bytes.size())) < 0) break;
      std::memcpy(packet->data, f.bytes.data(), f.bytes.size());
      if (avcodec_send_packet(ctx, packet) == 0)
        while (avcodec_receive_frame(ctx, frame) == 0)
          if (frame->format == AV_SAMPLE_FMT_FLT || frame->format == AV_SAMPLE_FMT_FLTP)
            pcm.insert(pcm.end(), reinterpret_cast<const float*>(frame->data[0]),
                       reinterpret_cast<const float*>(frame->data[0]) + frame->nb_samples);
      av_packet_unref(packet);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return pcm;
}

// With no device named, the sending session captures from the sound
// server's default microphone: here SDL's disk driver, which plays a file
// of a known tone into it. The tone comes out of Trellic's messages.
TEST(TrellicChain, TheDefaultMicrophonesSignalIsWhatGoesOut) {
  const std::string dir = ZARN_MODULE_DIR;
  if (!std::filesystem::exists(dir + "/Trellic.so") || !std::filesystem::exists(dir + "/amr_encoder.so"))
    GTEST_SKIP() << "the outside modules are not built in " << dir;
  if (SDL_WasInit(SDL_INIT_AUDIO) != 0) GTEST_SKIP() << "SDL audio already started in this process";
  // Three seconds of a 700 Hz tone, 16-bit mono at 8000 Hz, as the
  // microphone hears it.
  const std::string input = ::testing::TempDir() + "default_microphone_" + std::to_string(::getpid()) + ".raw";
  {
    std::ofstream out(input, std::ios::binary);
    for (int i = 0; i < 3 * 8000; ++i) {
      const auto v = static_cast<std::int16_t>(10000 * std::sin(2 * M_PI * 700.0 * i / 8000));
      out.write(reinterpret_cast<const char*>(&v), 2);
    }
  }
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILEIN", input.c_str(), 1);
  ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  module_registry& registry = module_registry::instance();
  registry.clear();
  ASSERT_TRUE(registry.load_module("Trellic", "", dir + "/Trellic.so", "", "ZARN/1.4.40", "KVR1"));
  ASSERT_TRUE(registry.load_module("amr_encoder", "", dir + "/amr_encoder.so", "", "ZARN/1.4.40", "KVR1"));
  platform::media::enable_synthetic_devices(false);

  EventThread events;
  events.start();
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::vector<std::uint8_t>> messages;
  std::vector<parsed_frame> frames;
  {
    streamer_impl streamer(&events, [&](int code, int, unsigned size, const unsigned char* data) {
      if (code != COMMAND_SEND_RELAY_MESSAGE) return;
      std::lock_guard<std::mutex> g(lock);
      messages.emplace_back(data, data + size);
      changed.notify_all();
    });
    streamer.audio_codec_ = CODEC_AMR_NB;
    streamer.audio_device_.clear();  // the default microphone
    frames = send_and_collect(streamer, lock, changed, messages, 75);
  }
  events.stop();
  registry.clear();
  std::remove(input.c_str());
  ASSERT_GE(frames.size(), 75u);
  // 1.5 s of the tone: skip the codec's onset, then count rising zero
  // crossings over the rest.
  const std::vector<float> pcm = decode_amr(frames);
  ASSERT_GE(pcm.size(), 75u * 160);
  std::size_t first = 0, last = 0, rises = 0;
  double energy = 0;
  for (std::size_t i = 1600; i < 75 * 160; ++i) {
    energy += static_cast<double>(pcm[i]) * pcm[i];
    if (pcm[i - 1] < 0 && pcm[i] >= 0) {
      if (rises++ == 0) first = i;
      last = i;
    }
  }
  ASSERT_GT(rises, 2u) << "no tone in what went out";
  EXPECT_NEAR((rises - 1) * 8000.0 / static_cast<double>(last - first), 700.0, 7.0);
  // Not a faint echo: about the level that went in (10000 of 32768 peak).
  const double rms = std::sqrt(energy / static_cast<double>(75 * 160 - 1600));
  EXPECT_GT(rms, 0.15) << rms;
}

}  // namespace
