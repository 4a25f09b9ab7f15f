// Received talk end to end: another member's grant opens the relay-model
// receiver (the real Mirrat over the talker's description, the outside
// speex decoder, a counting renderer), and relay media messages packed here
// from real Speex frames play through it, one decoded sample per frame.
#include "engine/tests/relay_test_support.h"

#include <filesystem>

#if defined(ENGINE_TEST_HAS_AV)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}
#include <cmath>
#endif

namespace relay_test {
namespace {

#if defined(ENGINE_TEST_HAS_AV)
// Narrowband Speex frames of a 440 Hz tone, one 20 ms frame each.
std::vector<bytes> speex_frames(int count) {
  std::vector<bytes> frames;
  const AVCodec* codec = avcodec_find_encoder_by_name("libspeex");
  if (codec == nullptr) return frames;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = 8000;
  ctx->sample_fmt = AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&ctx->ch_layout, 1);
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return frames;
  }
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  int sample = 0;
  for (int i = 0; static_cast<int>(frames.size()) < count && i < count * 4; ++i) {
    frame->nb_samples = ctx->frame_size;
    frame->format = AV_SAMPLE_FMT_S16;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    av_frame_get_buffer(frame, 0);
    auto* pcm = reinterpret_cast<std::int16_t*>(frame->data[0]);
    for (int n = 0; n < frame->nb_samples; ++n, ++sample)
      pcm[n] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * sample / 8000.0));
    frame->pts = sample;
    if (avcodec_send_frame(ctx, frame) < 0) break;
    while (avcodec_receive_packet(ctx, packet) == 0) {
      frames.emplace_back(packet->data, packet->data + packet->size);
      av_packet_unref(packet);
    }
    av_frame_unref(frame);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  frames.resize(std::min<std::size_t>(frames.size(), static_cast<std::size_t>(count)));
  return frames;
}
#endif

// 38: time stamp, the frame lengths, a zero, the frames back to back.
bytes media_38(std::uint32_t time_stamp, const std::vector<bytes>& frames) {
  wire w(38);
  w.b32(time_stamp);
  for (const bytes& f : frames) w.b16(static_cast<std::uint16_t>(f.size()));
  w.b16(0);
  for (const bytes& f : frames) w.raw(f);
  return w;
}

class ReceivedTalk : public RelayEngine {
 protected:
  void SetUp() override {
    const std::string dir = ZARN_MODULE_DIR;
    if (!std::filesystem::exists(dir + "/Mirrat.so") || !std::filesystem::exists(dir + "/speex_decoder.so"))
      GTEST_SKIP() << "Mirrat or the speex decoder is not built in " << dir;
    mirrat_ = dir + "/Mirrat.so";
    // The live source carries signalling only: the real decoder is for the
    // receiver's Speex.
    SetUpEngine(KVR_MODEL_2, mirrat_.c_str(), "", "n=-1");
    ASSERT_TRUE(player_->SetModule("speex_decoder", (dir + "/speex_decoder.so").c_str(), "", ""));
  }
  std::string mirrat_;
};

TEST_F(ReceivedTalk, RelayMediaPlaysThroughTheReceiversGraph) {
#if !defined(ENGINE_TEST_HAS_AV)
  GTEST_SKIP() << "no libavcodec to make Speex frames";
#else
  const std::vector<bytes> frames = speex_frames(24);
  ASSERT_EQ(frames.size(), 24u);
  auto rendered_audio = [] { return module_counter("test_graph_renderer", "test_rendered_audio"); };
  if (auto reset = module_function<void (*)()>("test_graph_renderer", "test_reset")) reset();
  start();
  ASSERT_TRUE(inject(wire(18).t("u2").t("Bob").t("m=audio 0 RTP/AVP 97\r\na=rtpmap:97 speex/8000\r\n").t("").t("").l32(0)));
  // Four messages of six frames, 20 ms (160 samples) apart.
  for (int m = 0; m < 4; ++m) {
    const std::vector<bytes> group(frames.begin() + m * 6, frames.begin() + m * 6 + 6);
    ASSERT_TRUE(inject(media_38(static_cast<std::uint32_t>(m * 6 * 160), group)));
  }
  const auto lines = events_until_fence();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "OnChannelLocked(u2,Bob,,,1,1,1,0)");
  EXPECT_TRUE(eventually([&] { return rendered_audio() >= 24; })) << rendered_audio();
  EXPECT_EQ(rendered_audio(), 24);
  EXPECT_TRUE(inspect([](BrivonPlayer::impl& e) { return e.talker_audio_.codec == 5 && e.talker_audio_.sample_rate == 8000; }));
#endif
}

}  // namespace
}  // namespace relay_test
