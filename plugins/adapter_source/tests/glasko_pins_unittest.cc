#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/core/clock.h"
#include "platform/media/testing/sample_pool.h"
#include "plugins/adapter_source/glasko_filter.h"
#include "plugins/adapter_source/glasko_pins.h"
#include "plugins/adapter_source/tests/glasko_fixture.h"
#include "plugins/interface/codes.h"

namespace {

class GlaskoPinTest : public GlaskoTest {
 protected:
  void TearDown() override {
    samples_.reset();
    GlaskoTest::TearDown();
  }

  // One committed buffer of that size.
  CComPtr<IMediaSample> sample(long size) { return samples_.get(size); }

  void push(int track, std::uint32_t stamp, unsigned size = 16) {
    std::vector<unsigned char> data(size, static_cast<unsigned char>(stamp));
    control_->sink->onMedia(control_->object, track, stamp, data.data(), size);
  }

  // Fills one sample from the pin and answers its start time.
  REFERENCE_TIME fill(Glasko_pin* pin, HRESULT expected = S_OK) {
    auto s = sample(static_cast<long>(pin->buffer_size()));
    EXPECT_EQ(pin->FillBuffer(s), expected);
    REFERENCE_TIME start = -1, stop = -1;
    s->GetTime(&start, &stop);
    if (expected == S_OK) {
      EXPECT_EQ(stop, start + 1);
    }
    return start;
  }

  media_testing::sample_pool samples_;
};

TEST_F(GlaskoPinTest, AudioTimesComeFromTheQueue) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  ASSERT_EQ(open().code, 0);
  Glasko_pin* pin = glasko_->filter()->audio_pin();
  EXPECT_EQ(pin->buffer_size(), 4u * 1024);
  push(0, 1000);
  push(0, 1800);
  EXPECT_EQ(fill(pin), 0);
  EXPECT_EQ(fill(pin), 1000000);
  EXPECT_EQ(pin->delivered(), 2);
}

TEST_F(GlaskoPinTest, Model4AudioRunsOnItsOwnTimeLine) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  ASSERT_EQ(open(kFakeLibraryFile, "KVR4").code, 0);
  Glasko_pin* pin = glasko_->filter()->audio_pin();
  for (std::uint32_t stamp : {500u, 90000u, 7u}) push(0, stamp);
  EXPECT_EQ(fill(pin), 0);
  EXPECT_EQ(fill(pin), 1000000);
  EXPECT_EQ(fill(pin), 2000000);
}

TEST_F(GlaskoPinTest, VideoStampGoingBackIsReportedAndDelivered) {
  control_->tracks = {make_track(STREAM_VIDEO, 2000, 3031, 90000, 32, 16)};
  ASSERT_EQ(open().code, 0);
  Glasko_pin* pin = glasko_->filter()->video_pin();
  EXPECT_EQ(pin->buffer_size(), 32u * 16 * 4);
  push(0, 9000);
  push(0, 0);
  EXPECT_EQ(fill(pin), 0);
  host_.clear();
  EXPECT_EQ(fill(pin), 477218588333);
  const auto warnings = host_.with_code(EVENT_TEXT_WARNING);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].text(), "check timestamp:video:0(cts):9000(pts):477218588333(cns):0(pns)");
  EXPECT_EQ(pin->delivered(), 2);
}

TEST_F(GlaskoPinTest, MediaForATrackWithoutPinIsCountedAndDropped) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  ASSERT_EQ(open().code, 0);
  push(1, 0, 100);
  push(-1, 0, 20);
  EXPECT_EQ(glasko_->get_counter(), 120u);
  EXPECT_EQ(glasko_->filter()->audio_pin()->queue()->size(), 0u);
}

TEST_F(GlaskoPinTest, AudioUnitOfZeroOffersNoMediaType) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  control_->buffer_unit = 0;
  ASSERT_EQ(open().code, 0);
  CMediaType mt;
  EXPECT_TRUE(FAILED(glasko_->filter()->audio_pin()->GetMediaType(0, &mt)));
}

TEST_F(GlaskoPinTest, OutsideSizesAreBounded) {
  EXPECT_EQ(glasko_audio_buffer_size(kMaxAudioUnit + 1), 0u);
  EXPECT_EQ(glasko_audio_buffer_size(-5), 0u);
  EXPECT_EQ(glasko_video_buffer_size(make_track(2, 2006, 0, 90000, 100000, 100000), 1), 0u);
  EXPECT_EQ(glasko_video_buffer_size(make_track(2, 2006, 0, 90000, 320, -240), 0), 320u * 240 * 2);
}

TEST_F(GlaskoPinTest, StoppedFlagEndsTheAudioStream) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  ASSERT_EQ(open().code, 0);
  control_->sink->onDisconnected(control_->object);
  fill(glasko_->filter()->audio_pin(), S_FALSE);
  const auto errors = host_.with_code(EVENT_TEXT_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text().rfind("receive timeout audio:", 0), 0u) << errors[0].text();
}

// The start procedure runs on a pin's thread; these run it on a test thread.
class StartProcedureTest : public GlaskoPinTest {
 protected:
  void SetUp() override {
    GlaskoPinTest::SetUp();
    control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
    control_->seek_caps = kSeekBySeconds;
    ASSERT_EQ(open().code, 0);
    filter_ = glasko_->filter();
    clock_.install();
  }
  void TearDown() override {
    clock_.uninstall();
    GlaskoPinTest::TearDown();
  }

  std::future<bool> start(REFERENCE_TIME* position) {
    return std::async(std::launch::async, [this, position] { return filter_->start_procedure(position, 1.0); });
  }

  platform::TestClock clock_;
  Glasko_filter* filter_ = nullptr;
};

TEST_F(StartProcedureTest, StopEndsTheWaitWithoutTheClockMoving) {
  REFERENCE_TIME position = 0;
  auto done = start(&position);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  filter_->Stop();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(done.get());
  EXPECT_TRUE(control_->called("forward"));
  EXPECT_TRUE(control_->called("play"));
  EXPECT_FALSE(control_->called("seek_seconds")) << "no seek from position 0";
}

TEST_F(StartProcedureTest, DeadlineDetachesTheSink) {
  REFERENCE_TIME position = 0;
  auto done = start(&position);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(201);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(done.get());
  EXPECT_TRUE(control_->called("set_event(null)"));
}

TEST_F(StartProcedureTest, SoughtPositionAndCompletionEndTheWaits) {
  REFERENCE_TIME position = 25000000;
  auto done = start(&position);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_TRUE(control_->called("seek_seconds"));
  control_->sink->onSought(control_->object, 3.0f, 0, nullptr);
  // Buffering waits for 2000 ms of frames; a clip that ends sooner completes.
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  control_->sink->onCompleted(control_->object);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(done.get());
  EXPECT_EQ(position, 30000000);
}

TEST_F(StartProcedureTest, NothingHappensUnlessConnectedOrPaused) {
  control_->sink->onStarted(control_->object, 0, 0, nullptr);
  control_->calls.clear();
  REFERENCE_TIME position = 0;
  EXPECT_FALSE(filter_->start_procedure(&position, 1.0));
  EXPECT_TRUE(control_->calls.empty());
}

}  // namespace
