/*
 * Checks how media_queue turns frame stamps, counted in clock ticks, into times in units of 100
 * ns, and how it bounds what it holds. The fixture sets a clock rate of 8000, so 8 ticks are 1 ms.
 * Frames go in through push, come out through pop into a buffer of the caller, and clear makes the
 * next frame the new zero point.
 */
#include "plugins/adapter_source/media_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint8_t> bytes(std::uint8_t value, std::size_t n = 4) { return std::vector<std::uint8_t>(n, value); }

class MediaQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { queue_.set_clock_rate(8000); }

  // The bytes live only until this returns, so the queue can't rely on the pointer afterwards. A
  // frame is 4 bytes long, which the size tests count on.
  bool push(std::uint32_t stamp, std::uint8_t value = 1) {
    const auto data = bytes(value);
    return queue_.push(stamp, data.data(), static_cast<unsigned>(data.size()));
  }

  media_queue queue_;
  std::uint8_t buffer_[64] = {};
};

TEST(MediaQueue, RefusesFramesWithoutClockRate) {
  // Uses a bare queue, since the fixture would already have set the rate.
  media_queue queue;
  const auto data = bytes(1);
  EXPECT_FALSE(queue.push(0, data.data(), 4));
  EXPECT_EQ(queue.size(), 0u);
}

TEST_F(MediaQueueTest, TimesCountFromTheFirstFrameAfterAClear) {
  // Times are relative to the first stamp: 16160 - 16000 is 160 ticks or 20 ms, thus 200000, and
  // 24000 - 16000 is 8000 ticks or one second.
  struct Step {
    std::uint32_t stamp;
    std::int64_t time;
  } steps[] = {{16000, 0}, {16160, 200000}, {24000, 10000000}};
  for (const auto& s : steps) ASSERT_TRUE(push(s.stamp));
  for (const auto& s : steps) {
    auto frame = queue_.pop(buffer_, sizeof buffer_);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->time, s.time);
    EXPECT_EQ(frame->time_stamp, s.stamp);
    EXPECT_EQ(frame->size, 4u);
  }
  // The queue is empty by now, yet the span still reaches from the first stamp to the last:
  // popping does not shrink it.
  EXPECT_EQ(queue_.buffered_span_ms(), 1000);
  queue_.clear();
  EXPECT_EQ(queue_.buffered_span_ms(), 0);
  ASSERT_TRUE(push(99999));
  EXPECT_EQ(queue_.pop(buffer_, sizeof buffer_)->time, 0) << "the next frame after a clear starts at 0";
}

// The covered span counts the last frame as long as the step before it, so
// content of a known length is seen whole once its last frame is queued.
TEST_F(MediaQueueTest, CoveredSpanCountsTheLastFrame) {
  EXPECT_EQ(queue_.covered_span_ms(), 0);
  ASSERT_TRUE(push(0));
  EXPECT_EQ(queue_.covered_span_ms(), 0) << "one frame: its length is not known";
  ASSERT_TRUE(push(160));
  // The step of 160 ticks is 20 ms, and the last frame is taken to last as long, which makes 40.
  EXPECT_EQ(queue_.covered_span_ms(), 40);
  ASSERT_TRUE(push(320));
  EXPECT_EQ(queue_.buffered_span_ms(), 40);
  EXPECT_EQ(queue_.covered_span_ms(), 60);
  queue_.pop(buffer_, sizeof buffer_);
  EXPECT_EQ(queue_.covered_span_ms(), 60) << "what was handed on still counts";
  queue_.clear();
  EXPECT_EQ(queue_.covered_span_ms(), 0);
}

TEST_F(MediaQueueTest, StampThatGoesBackAddsTheWrapOffset) {
  ASSERT_TRUE(push(4294967000u));
  ASSERT_TRUE(push(100));
  queue_.pop(buffer_, sizeof buffer_);
  auto frame = queue_.pop(buffer_, sizeof buffer_);
  ASSERT_TRUE(frame);
  // (4294967295 + 100 - 0) ticks at 8000 Hz.
  EXPECT_EQ(frame->time, static_cast<std::int64_t>((4294967295LL + 100) * 10000000 / 8000));
}

TEST_F(MediaQueueTest, ThreeHundredAndSecondFrameDropsTheOldest) {
  for (std::uint32_t i = 0; i < 301; ++i) ASSERT_TRUE(push(i * 80, static_cast<std::uint8_t>(i)));
  EXPECT_EQ(queue_.size(), 301u);
  // The push that exceeds the limit of 301 still succeeds; the oldest frame pays for it.
  ASSERT_TRUE(push(301 * 80));
  EXPECT_EQ(queue_.size(), 301u);
  auto frame = queue_.pop(buffer_, sizeof buffer_);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->time_stamp, 80u) << "frame 0 was dropped";
}

TEST_F(MediaQueueTest, FrameLargerThanTheBufferStaysAtTheHead) {
  ASSERT_TRUE(push(0));
  // A pop that fails for lack of room must not lose the frame. The retry shows that an exact fit
  // of 4 bytes is enough.
  EXPECT_FALSE(queue_.pop(buffer_, 3));
  EXPECT_EQ(queue_.size(), 1u);
  EXPECT_TRUE(queue_.pop(buffer_, 4));
}

TEST_F(MediaQueueTest, FramesOverTheEntryLimitAreRefused) {
  // The limit is inclusive: 4 bytes are refused and 3 accepted. A null pointer is fine only with
  // size 0, which queues an empty frame.
  queue_.set_max_entry_size(3);
  EXPECT_FALSE(push(0));
  const std::uint8_t small[3] = {1, 2, 3};
  EXPECT_TRUE(queue_.push(0, small, 3));
  EXPECT_FALSE(queue_.push(1, nullptr, 2)) << "a size without data";
  EXPECT_TRUE(queue_.push(2, nullptr, 0));
  EXPECT_EQ(queue_.size(), 2u);
}

}  // namespace
