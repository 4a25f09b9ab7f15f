// Received talk end to end: another member's grant opens the relay-model
// receiver (the real Mirrat over the talker's description, the outside
// speex decoder, a counting renderer), and relay media messages packed here
// from real Speex frames play through it, one decoded sample per frame.
#include "engine/tests/relay_test_support.h"

#include <algorithm>

#include "engine/kvr_player_impl.h"
#include "engine/tests/observing_renderer.h"

#include <filesystem>
#include <fstream>
#include <iterator>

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
    SetUpEngine(model_, mirrat_.c_str(), "", "n=-1");
    ASSERT_TRUE(player_->SetModule("speex_decoder", (dir + "/speex_decoder.so").c_str(), "", ""));
  }
  std::string mirrat_;
  _KVRModel model_ = KVR_MODEL_2;
};

// Group talk under model 400: the relay-model-4 receiver plays it.
class GroupTalk : public ReceivedTalk {
 protected:
  void SetUp() override {
    model_ = KVR_MODEL_4;
    ReceivedTalk::SetUp();
  }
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
  EXPECT_TRUE(inspect([](BrivonPlayer::impl& e) {
    const AudioInfo& talker = access::talker_audio(e);
    return talker.codec == 5 && talker.sample_rate == 8000;
  }));
#endif
}

// The same talk into the platform audio renderer: the receiver's renderer is
// the end-to-end stand-in for the video renderer plug-in, whose audio pin
// feeds the SDL renderer; SDL's disk driver writes what was played to a file.
TEST_F(ReceivedTalk, RelayMediaIsHeardOnTheAudioDevice) {
#if !defined(ENGINE_TEST_HAS_AV)
  GTEST_SKIP() << "no libavcodec to make Speex frames";
#else
  const std::string dir = ZARN_MODULE_DIR;
  const std::string velloc = dir + "/e2e_velloc.so";
  if (!std::filesystem::exists(velloc)) GTEST_SKIP() << "the renderer stand-in is not built in " << dir;
  const std::string played = ::testing::TempDir() + "received_talk_disk_audio.raw";
  std::filesystem::remove(played);
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
  ASSERT_TRUE(player_->SetModule("Velloc", velloc.c_str(), "", ""));

  const std::vector<bytes> frames = speex_frames(24);
  ASSERT_EQ(frames.size(), 24u);
  start();
  ASSERT_TRUE(inject(wire(18).t("u2").t("Bob").t("m=audio 0 RTP/AVP 97\r\na=rtpmap:97 speex/8000\r\n").t("").t("").l32(0)));
  for (int m = 0; m < 4; ++m) {
    const std::vector<bytes> group(frames.begin() + m * 6, frames.begin() + m * 6 + 6);
    ASSERT_TRUE(inject(media_38(static_cast<std::uint32_t>(m * 6 * 160), group)));
  }
  // The 440 Hz tone of the talk (amplitude 8000) is on the device: count the
  // loud samples SDL wrote. 24 frames hold 3840 samples; the codec's onset
  // and the decoder's start leave some of them quiet.
  auto loud_samples = [&] {
    std::ifstream in(played, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int loud = 0;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
      const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[i]) | (raw[i + 1] << 8));
      if (v > 2000 || v < -2000) ++loud;
    }
    return loud;
  };
  EXPECT_TRUE(eventually([&] { return loud_samples() >= 1000; })) << loud_samples();
#endif
}

// The event switches reach the graphs that run: the live graph and the
// relay-model receiver's graph (the real Mirrat), each seen by the renderer
// module standing in for the video renderer; Stop closes the receiver's
// graph with its renderers.
TEST_F(ReceivedTalk, SwitchesReachTheRunningGraphsAndStopClosesTheReceiver) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::string file = test_module("observing_renderer");
  ASSERT_TRUE(player_->SetModule("Velloc", file.c_str(), "", ""));
  player_->SetEnableVideoReceivedEvent(true);  // before Start: Start sends it
  start();
  observer::reset(file);
  ASSERT_TRUE(inject(wire(18).t("u2").t("Bob").t("m=audio 0 RTP/AVP 97\r\na=rtpmap:97 speex/8000\r\n").t("").t("").l32(0)));
  events_until_fence();
  // The receiver opens with the stored switches.
  using observer::switch_seen;
  const std::vector<switch_seen> opened = {{1, 5516, 0}, {1, 5517, 0}, {1, 5520, 0}, {1, 5518, 0}, {1, 5519, 1}};
  EXPECT_TRUE(eventually([&] { return observer::switches_of(file, 1).size() >= opened.size(); }));
  EXPECT_EQ(observer::switches_of(file, 1), opened);

  // Changed while both run: each reaches both graphs, in the order set.
  observer::reset(file);
  player_->SetEnableAudioDecodedEvent(true);
  player_->SetEnableKVR4DecodedEvent(true);  // no group receiver under model 200: reaches neither
  player_->SetEnableMetaReceivedEvent(true);
  player_->SetEnableVideoDecodedEvent(true);
  player_->SetEnableAudioReceivedEvent(true);
  player_->SetEnableVideoReceivedEvent(false);
  const std::vector<std::pair<int, int>> changed = {{5516, 1}, {5520, 1}, {5517, 1}, {5518, 1}, {5519, 0}};
  for (int kind : {0, 1}) {
    EXPECT_TRUE(eventually([&] { return observer::switches_of(file, kind).size() >= changed.size(); })) << kind;
    std::vector<switch_seen> expected;
    for (auto [code, value] : changed) expected.emplace_back(kind, code, value);
    EXPECT_EQ(observer::switches_of(file, kind), expected) << kind;
  }

  // Live and receiver graph each hold one renderer object with its audio
  // renderer; Stop closes both graphs before it returns.
  EXPECT_EQ(observer::counter(file, "observer_objects_alive"), 2);
  EXPECT_EQ(observer::counter(file, "observer_audio_renderers_alive"), 2);
  EXPECT_TRUE(player_->Stop(0));
  EXPECT_EQ(observer::counter(file, "observer_objects_alive"), 0);
  EXPECT_EQ(observer::counter(file, "observer_audio_renderers_alive"), 0);
  EXPECT_FALSE(inspect([](BrivonPlayer::impl& e) { return access::channel_receiver(e)->has_graph(); }));
}

// The live graph ending by itself (the server went away) tears the
// receiver's graph down too: nothing keeps playing on a dead channel.
TEST_F(ReceivedTalk, TheEndOfTheLiveGraphClosesTheReceiver) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::string file = test_module("observing_renderer");
  ASSERT_TRUE(player_->SetModule("Velloc", file.c_str(), "", ""));
  start();
  ASSERT_TRUE(inject(wire(18).t("u2").t("Bob").t("m=audio 0 RTP/AVP 97\r\na=rtpmap:97 speex/8000\r\n").t("").t("").l32(0)));
  events_until_fence();
  ASSERT_EQ(observer::counter(file, "observer_objects_alive"), 2);
  ASSERT_TRUE(inject_code(2000, {}));  // the live graph's end
  EXPECT_TRUE(eventually([&] {
    for (const auto& l : events_.lines())
      if (l == "OnError(E0011,has ended this connection)") return true;
    return false;
  }));
  EXPECT_TRUE(eventually([&] { return observer::counter(file, "observer_objects_alive") == 0; }))
      << observer::counter(file, "observer_objects_alive");
  EXPECT_EQ(observer::counter(file, "observer_audio_renderers_alive"), 0);
}

// The group receiver hears only its own switch: the decoded group talk.
// Set while it runs, it reaches that graph; a new Start sends it again,
// after turning the channel switches off there.
TEST_F(GroupTalk, TheGroupReceiverGetsItsOwnSwitchOnly) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::string file = test_module("observing_renderer");
  ASSERT_TRUE(player_->SetModule("Velloc", file.c_str(), "", ""));
  start();
  ASSERT_TRUE(inject(wire(146).t("G").t("u2").t("Bob").t("m=audio 0 RTP/AVP 97\r\na=rtpmap:97 speex/8000\r\n")
                         .t("e").t("f").b32(3)));
  events_until_fence();
  ASSERT_TRUE(inspect([](BrivonPlayer::impl& e) {
    return access::group_receiver(e)->has_graph() && !access::channel_receiver(e)->has_graph();
  }));
  using observer::switch_seen;
  // The receiver opened with its switch off; that reaches it first.
  EXPECT_TRUE(eventually([&] { return !observer::switches(file).empty(); }));
  EXPECT_EQ(observer::switches(file), (std::vector<switch_seen>{{1, 5521, 0}}));
  observer::reset(file);
  player_->SetEnableAudioDecodedEvent(true);  // channel switch: not for the group receiver
  player_->SetEnableKVR4DecodedEvent(true);
  EXPECT_TRUE(eventually([&] { return !observer::switches(file).empty(); }));
  EXPECT_EQ(observer::switches(file), (std::vector<switch_seen>{{1, 5521, 1}}));

  observer::reset(file);
  ASSERT_TRUE(player_->Start(0));
  const std::vector<switch_seen> resent = {{1, 5519, 0}, {1, 5518, 0}, {1, 5520, 0}, {1, 5517, 0},
                                           {1, 5516, 0}, {1, 5521, 1}};
  EXPECT_TRUE(eventually([&] { return observer::switches(file).size() >= resent.size(); }));
  EXPECT_EQ(observer::switches(file), resent);
}

}  // namespace
}  // namespace relay_test
