/*
 * Runs the filter's video and audio pins against a fake streaming client and checks what lands in
 * the media samples. Each test opens the source through the shared fixture, then calls a pin's
 * FillBuffer directly and looks at the outcome. Packets are queued on the fake before the fill
 * that should consume them, and lateness comes from a test clock moved by hand.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/clock.h"
#include "platform/media/testing/sample_pool.h"
#include "plugins/interface/codes.h"
#include "plugins/rtsp_source/rtsp_source_pins.h"
#include "plugins/rtsp_source/tests/tellan_fixture.h"

namespace {

class TellanPinTest : public TellanTest {
 protected:
  void TearDown() override {
    samples_.reset();
    TellanTest::TearDown();
  }

  CComPtr<IMediaSample> sample(long size) { return samples_.get(size); }

  struct filled {
    HRESULT hr;
    long length;
    REFERENCE_TIME start;
    unsigned char first;
  };
  // Braced initialisers run left to right, so FillBuffer has finished before the length is read. A
  // start still at -1 means GetTime stored none.
  filled fill(rtsp_source_pin* pin) {
    auto s = sample(static_cast<long>(pin->buffer_size()));
    filled f{pin->FillBuffer(s), s->GetActualDataLength(), -1, 0};
    REFERENCE_TIME stop = -1;
    s->GetTime(&f.start, &stop);
    BYTE* data = nullptr;
    s->GetPointer(&data);
    f.first = data[0];
    return f;
  }

  media_testing::sample_pool samples_;
};

TEST_F(TellanPinTest, BufferSizesComeFromTheStream) {
  ASSERT_EQ(open().code, RESULT_OK);
  EXPECT_EQ(filter()->video_pin()->buffer_size(), 640u * 480u * 2u);
  EXPECT_EQ(filter()->audio_pin()->buffer_size(), 16000u);
  // 8193 x 10 needs far fewer bytes than 640 x 480, so this zero comes from a limit on one side,
  // not on the total.
  EXPECT_EQ(rtsp_video_buffer_size(8193, 10), 0u);
  EXPECT_EQ(rtsp_audio_buffer_size(2, 0), 0u);
  EXPECT_EQ(rtsp_audio_buffer_size(0, 8000), 16000u);
}

TEST_F(TellanPinTest, DisabledAudioKeepsPullingAndDeliversEmptySamples) {
  ASSERT_EQ(open().code, RESULT_OK);
  const std::int32_t off = 0;
  tellan_->command(COMMAND_ENABLE_AUDIO, 0, 4, reinterpret_cast<const unsigned char*>(&off));
  fake_->push(TRACK_AUDIO, std::vector<std::uint8_t>(160, 9), 0, 100);
  fake_->push(TRACK_AUDIO, std::vector<std::uint8_t>(160, 9), 200000, 260);
  rtsp_source_audio_pin* pin = filter()->audio_pin();
  fill(pin);
  // The second packet lies 20 ms and 160 RTP ticks after the first. Its times must come through
  // although its 160 bytes do not.
  const filled f = fill(pin);
  EXPECT_EQ(f.hr, S_OK);
  EXPECT_EQ(f.length, 0);
  EXPECT_EQ(f.start, 200000);
  EXPECT_EQ(pin->last_rtp_time(), 260u);
  EXPECT_TRUE(fake_->queues[TRACK_AUDIO].empty());
}

TEST_F(TellanPinTest, LateVideoIsDroppedUpToAnIdrPicture) {
  ASSERT_EQ(open().code, RESULT_OK);
  platform::TestClock clock(GetTickCount64());
  clock.install();
  const std::vector<std::uint8_t> p_frame = {0, 0, 0, 1, 0x41, 1};
  const std::vector<std::uint8_t> idr = {0, 0, 1, 0x65, 2};
  fake_->push(TRACK_VIDEO, p_frame, 0, 0);
  fake_->push(TRACK_VIDEO, p_frame, 400000, 3600);       // late: dropped
  fake_->push(TRACK_VIDEO, {0, 0, 0, 1, 0x41, 3}, 800000, 7200);  // late: dropped
  fake_->push(TRACK_VIDEO, idr, 1200000, 10800);        // late but IDR: kept
  fake_->push(TRACK_VIDEO, p_frame, 1600000, 14400);
  rtsp_source_video_pin* pin = filter()->video_pin();
  EXPECT_EQ(fill(pin).length, 6);
  clock.advance(1500);
  // After the 1500 ms jump the fill discards the 40 and 80 ms slices (0x41 & 0x1F = 1) and stops
  // at the IDR picture (0x65 & 0x1F = 5), which decodes without them. One of the five packets
  // stays queued.
  const filled f = fill(pin);
  EXPECT_EQ(f.length, 5);
  EXPECT_EQ(f.start, 1200000);
  EXPECT_EQ(fake_->queues[TRACK_VIDEO].size(), 1u);
}

TEST_F(TellanPinTest, CatchUpIsOffForPacingHosts) {
  ASSERT_EQ(open("KVR1", "QPL client").code, RESULT_OK);
  platform::TestClock clock(GetTickCount64());
  clock.install();
  fake_->push(TRACK_VIDEO, {0, 0, 0, 1, 0x41, 1}, 0, 0);
  fake_->push(TRACK_VIDEO, {0, 0, 0, 1, 0x41, 2}, 400000, 3600);
  rtsp_source_video_pin* pin = filter()->video_pin();
  fill(pin);
  clock.advance(1500);
  // The lag is the same 1500 ms as in the late-video test, yet the 40 ms slice is delivered.
  EXPECT_EQ(fill(pin).start, 400000);
}

TEST_F(TellanPinTest, EndedTrackEndsTheStream) {
  ASSERT_EQ(open().code, RESULT_OK);
  fake_->state = 0;
  EXPECT_EQ(fill(filter()->video_pin()).hr, S_FALSE);
}

}  // namespace
