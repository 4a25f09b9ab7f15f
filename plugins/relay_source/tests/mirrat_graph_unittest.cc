// Relay media delivered with command 4001 comes out of Mirrat's pins: a
// small graph with a recording renderer on each pin, run on the platform's
// media layer.
#include <gtest/gtest.h>

#include "mirrat_test_support.h"
#include "platform/media/filter_graph.h"
#include "platform/media/guids.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/tests/recording_renderer.h"
#include "relay_media_packer.h"

namespace mirrat_test {
namespace {

const std::string kSdp =
    "v=0\r\nm=audio 0 RTP/AVP 97\r\na=rtpmap:97 speex/8000\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 profile-level-id=42C01E;sprop-parameter-sets=Z0LAHvQKD8g=,aM48gA==\r\n";

class MirratGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph_)),
              S_OK);
    graph_.QueryInterface(IID_IMediaControl, &control_);
    ASSERT_EQ(open_with_sdp(mirrat_, kSdp).code, RESULT_OK);
    filter_result r{};
    mirrat_.join_graph(&r, graph_);
    ASSERT_EQ(r.code, RESULT_OK);
    connect(PIN_VIDEO_OUT, video_renderer_, &video_);
    connect(PIN_AUDIO_OUT, audio_renderer_, &audio_);
  }
  void TearDown() override {
    if (control_) control_->Stop();
  }

  void connect(int kind, CComPtr<IBaseFilter>& holder, recording_renderer** renderer) {
    *renderer = new recording_renderer();
    (*renderer)->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&holder));
    ASSERT_EQ(graph_->AddFilter(holder, kind == PIN_VIDEO_OUT ? L"video" : L"audio"), S_OK);
    CComPtr<IPin> out;
    filter_result r{};
    mirrat_.get_pin(&r, kind, &out);
    ASSERT_TRUE(out);
    ASSERT_EQ(graph_->Connect(out, (*renderer)->InputPin()), S_OK);
  }

  recording_host host_;
  Mirrat mirrat_{&host_, "ua", "KVR2"};
  CComPtr<IGraphBuilder> graph_;
  CComPtr<IMediaControl> control_;
  CComPtr<IBaseFilter> video_renderer_, audio_renderer_;
  recording_renderer* video_ = nullptr;
  recording_renderer* audio_ = nullptr;
};

TEST_F(MirratGraph, PinsOfferTheBuiltTypes) {
  CComPtr<IPin> out;
  filter_result r{};
  mirrat_.get_pin(&r, PIN_AUDIO_OUT, &out);
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(out->ConnectionMediaType(&mt), S_OK);
  EXPECT_TRUE(mt.majortype == MEDIATYPE_Audio);
  FreeMediaType(mt);
  CComPtr<IPin> none;
  mirrat_.get_pin(&r, PIN_META_OUT, &none);
  EXPECT_FALSE(none);
}

TEST_F(MirratGraph, RelayMediaPlaysAsTimedSamples) {
  // Fourteen Speex frames in two messages (the pin waits for a dozen before
  // it starts), one of them a 2-byte frame that plays as silence.
  std::vector<bytes> first, second;
  for (int i = 0; i < 7; ++i) first.push_back(bytes(20, static_cast<std::uint8_t>(i + 1)));
  for (int i = 7; i < 13; ++i) second.push_back(bytes(20, static_cast<std::uint8_t>(i + 1)));
  second.push_back(bytes{0xAB, 0xCD});
  deliver(mirrat_, media_38(16000, first));
  deliver(mirrat_, media_38(16000 + 7 * 160, second));
  // Two H.264 frames, the first in two fragments, and a size change that
  // applies from the second.
  deliver(mirrat_, video_info('0', 90, 640, 480, 93000, ""));
  deliver(mirrat_, media_39(90000, {0x65, 1, 2}, false));
  deliver(mirrat_, media_39(90000, {3, 4}, true));
  deliver(mirrat_, media_39(93000, {0x41, 9}, true));

  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(audio_->wait_for(14));
  ASSERT_TRUE(video_->wait_for(2));

  const std::vector<recording_renderer::sample> audio = audio_->samples();
  ASSERT_EQ(audio.size(), 14u);
  for (std::size_t i = 0; i < audio.size(); ++i) {
    EXPECT_EQ(audio[i].start, static_cast<REFERENCE_TIME>(i) * 200000) << i;
    EXPECT_EQ(audio[i].stop, audio[i].start + 1) << i;
    EXPECT_EQ(audio[i].discontinuity, i == 0) << i;
  }
  EXPECT_EQ(audio[0].data, bytes(20, 1));
  EXPECT_EQ(audio[13].data, (bytes{0, 0}));

  const std::vector<recording_renderer::sample> video = video_->samples();
  ASSERT_EQ(video.size(), 2u);
  EXPECT_EQ(video[0].start, 0);
  EXPECT_EQ(video[1].start, 333333);
  EXPECT_EQ(video[0].data, (bytes{0, 0, 0, 1, 0x65, 1, 2, 3, 4}));
  EXPECT_EQ(video[1].data, (bytes{0, 0, 0, 1, 0x41, 9}));

  std::vector<notice> sizes;
  for (const notice& n : host_.notices()) {
    if (n.code == EVENT_VIDEO_SIZE) sizes.push_back(n);
  }
  ASSERT_EQ(sizes.size(), 1u);
  const std::int32_t expected[3] = {640, 480, 90};
  ASSERT_EQ(sizes[0].data.size(), sizeof expected);
  EXPECT_EQ(std::memcmp(sizes[0].data.data(), expected, sizeof expected), 0);
}

TEST_F(MirratGraph, StopEndsTheStreamsAndRunPlaysOnFromTheQueues) {
  std::vector<bytes> frames(12, bytes(10, 5));
  deliver(mirrat_, media_38(0, frames));
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(audio_->wait_for(12));
  ASSERT_EQ(control_->Stop(), S_OK);
  deliver(mirrat_, media_37(8000, bytes(10, 6)));
  EXPECT_EQ(mirrat_.audio_queue().count(), 1);  // a stopped graph keeps what is queued
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(audio_->wait_for(13));
  EXPECT_EQ(audio_->samples()[12].data, bytes(10, 6));
}

// The talker's release follows the talk's last message: told so, the pins
// send what they still hold downstream before the call returns, so that the
// talk's end is played and its decoded copy told before the release is.
// Here a talk shorter than the playback margin the pin waits for.
TEST_F(MirratGraph, TheTalksEndDeliversAShortTalkBeforeTheCallReturns) {
  deliver(mirrat_, media_38(0, std::vector<bytes>(3, bytes(20, 7))));
  ASSERT_EQ(control_->Run(), S_OK);
  mirrat_.command(COMMAND_END_TALK, 5000, 0, nullptr);
  ASSERT_EQ(audio_->samples().size(), 3u) << "the short talk was still held";
  EXPECT_EQ(audio_->samples()[2].data, bytes(20, 7));
  EXPECT_EQ(mirrat_.audio_queue().count(), 0);
}

// The last messages came while the pin played on (it looks at its queue
// only every few milliseconds): they are delivered before the call returns.
TEST_F(MirratGraph, TheTalksEndDeliversTheLastMessagesBeforeTheCallReturns) {
  deliver(mirrat_, media_38(0, std::vector<bytes>(12, bytes(20, 1))));
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(audio_->wait_for(12));
  deliver(mirrat_, media_38(12 * 160, std::vector<bytes>(3, bytes(20, 2))));
  deliver(mirrat_, media_37(15 * 160, bytes(20, 3)));
  mirrat_.command(COMMAND_END_TALK, 5000, 0, nullptr);
  const std::vector<recording_renderer::sample> audio = audio_->samples();
  ASSERT_EQ(audio.size(), 16u) << "the talk's last messages were still held";
  EXPECT_EQ(audio[15].data, bytes(20, 3));
  EXPECT_EQ(audio[15].start, 15 * 200000);
}

}  // namespace
}  // namespace mirrat_test
