#include "streaming/rtsp/track_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QWRTSP {
namespace {

class TrackQueuesTest : public ::testing::Test {
 protected:
  TrackQueuesTest() {
    q_.SetClockRate(0, 8000);
    q_.SetClockRate(1, 90000);
    q_.SetLog(&TrackQueuesTest::Record, this);
  }
  static void Record(void* self, int level, const char* text) {
    static_cast<TrackQueuesTest*>(self)->log_.push_back(std::to_string(level) + text);
  }
  bool Add(int track, uint32_t ts, int length = 3) {
    const uint8_t bytes[3] = {1, 2, 3};
    return q_.AddSample(track, ts, length ? bytes : nullptr, length, 0);
  }
  int64_t Pull(int track) {
    uint8_t buffer[16];
    int length = sizeof buffer, flag = 0;
    int64_t media = -1;
    uint32_t ts = 0;
    EXPECT_EQ(q_.GetSample(track, buffer, length, media, ts, flag), kSampleDelivered);
    return media;
  }
  CTrackQueues q_;
  std::vector<std::string> log_;
};

TEST_F(TrackQueuesTest, MediaTimeStartsAtTheRtpInfoStamp) {
  tPlayInfo info;
  info.entries[1].flags = kRtpInfoRtpTime;
  info.entries[1].rtptime = 9000;
  q_.SetPlayReference(info, true);
  EXPECT_FALSE(Add(1, 8999));  // before the range start
  EXPECT_TRUE(Add(1, 9000));
  EXPECT_TRUE(Add(1, 12600));
  EXPECT_EQ(Pull(1), 0);
  EXPECT_EQ(Pull(1), 400000);  // 40 ms
}

// The PLAY answer's rtptime is the track's RTP time at the range's start,
// and a track's first frame may be before or after it, across a wrap of
// the 32-bit time either way: every frame gets its time from the
// reference, compared modulo 2^32. Within a bounded range the frames
// before the reference are dropped and the next one at or after it starts
// the track; without a range they keep their own, earlier, times.
TEST_F(TrackQueuesTest, FramesAreTimedFromTheRtpInfoStampModulo2To32) {
  constexpr int64_t kMs = 10000;  // 100-ns units; 90 ticks of the video clock
  const struct {
    const char* what;
    uint32_t rtptime;
    bool bounded;
    std::vector<uint32_t> stamps;
    std::vector<int64_t> want;  // media times of the frames queued, in order
  } kCases[] = {
      {"first frame before the reference", 9000, false, {7200, 10800}, {-20 * kMs, 20 * kMs}},
      {"first frame before the reference, bounded", 9000, true, {7200, 8999, 9090, 8910}, {kMs, -kMs}},
      {"the reference wrapped past 2^32 from the first frame (the track starts 0.5 s in)",
       0xFFFFFFFFu - 44999u, false, {0, 3600}, {500 * kMs, 540 * kMs}},
      {"the same, bounded", 0xFFFFFFFFu - 44999u, true, {0, 3600}, {500 * kMs, 540 * kMs}},
      {"the first frame wrapped past 2^32 from the reference", 900, false, {0xFFFFFC7Cu, 900, 4500},
       {-20 * kMs, 0, 40 * kMs}},
      {"the same, bounded", 900, true, {0xFFFFFC7Cu, 900, 4500}, {0, 40 * kMs}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    q_.FlushQueues();
    tPlayInfo info;
    info.entries[1].flags = kRtpInfoRtpTime;
    info.entries[1].rtptime = c.rtptime;
    q_.SetPlayReference(info, c.bounded);
    for (uint32_t ts : c.stamps) Add(1, ts);
    ASSERT_EQ(q_.Count(1), static_cast<int>(c.want.size()));
    for (int64_t want : c.want) EXPECT_EQ(Pull(1), want);
  }
}

TEST_F(TrackQueuesTest, WrapAndSmallBackwardStep) {
  q_.SetPlayReference(tPlayInfo{}, false);
  ASSERT_TRUE(Add(1, 0xFFFFF000u));
  const int64_t first = Pull(1);
  ASSERT_TRUE(Add(1, 0x00000E10u));  // 0x1E10 ticks later, across the wrap
  EXPECT_EQ(Pull(1) - first, static_cast<int64_t>(0x1E10) * 10000000 / 90000);
  // A time stamp one tick back (reordered, or B-frame order) stays close.
  ASSERT_TRUE(Add(1, 0x00000E0Fu));
  EXPECT_EQ(Pull(1) - first, static_cast<int64_t>(0x1E0F) * 10000000 / 90000);
}

TEST_F(TrackQueuesTest, EmptyFrameFarAheadIsDroppedAndLogged) {
  ASSERT_TRUE(Add(0, 1000));
  EXPECT_FALSE(Add(0, 1000 + 8001, 0));
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back(), "5[CRtspPlayer::AddSample] check timestamp, ts_interval_v=8001 8000 0\r\n");
  EXPECT_TRUE(Add(0, 1160, 0));
  EXPECT_EQ(q_.Count(0), 2);
}

TEST_F(TrackQueuesTest, PullIntoASmallBufferReportsIt) {
  ASSERT_TRUE(Add(0, 10));
  ASSERT_TRUE(Add(0, 170));
  uint8_t buffer[2] = {9, 9};
  int length = 2, flag = 0;
  int64_t media = 0;
  uint32_t ts = 0;
  EXPECT_EQ(q_.GetSample(0, buffer, length, media, ts, flag), kSampleTooLarge);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(q_.Count(0), 1);  // the frame is gone, the next one waits
  length = 2;
  uint8_t big[8];
  length = sizeof big;
  EXPECT_EQ(q_.GetSample(0, big, length, media, ts, flag), kSampleDelivered);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(ts, 170u);
  EXPECT_EQ(q_.GetSample(0, big, length, media, ts, flag), kSampleNone);
}

TEST_F(TrackQueuesTest, FlushRestartsTheTimeBase) {
  ASSERT_TRUE(Add(1, 90000));
  ASSERT_TRUE(Add(1, 93600));
  EXPECT_EQ(q_.Track(1).frames_queued[0], 2u);
  q_.FlushQueues();
  EXPECT_EQ(q_.Count(1), 0);
  tPlayInfo info;
  info.entries[1].flags = kRtpInfoRtpTime;
  info.entries[1].rtptime = 500000;
  q_.SetPlayReference(info, false);
  ASSERT_TRUE(Add(1, 500000));
  EXPECT_EQ(Pull(1), 0);
}

// A 1 Hz clock whose stamps leap nearly 2^31 ticks a frame runs past what
// 100-ns units hold within a few hundred frames: the media times go on
// rising to the limit rather than wrapping back.
TEST_F(TrackQueuesTest, TimesPastWhatTheUnitsHoldDoNotWrap) {
  q_.SetClockRate(2, 1);
  q_.SetPlayReference(tPlayInfo{}, false);
  uint32_t ts = 0;
  int64_t last = 0;
  for (int i = 0; i < 500; ++i, ts += 0x7FFFFFFFu) {
    ASSERT_TRUE(Add(2, ts));
    const int64_t media = Pull(2);
    ASSERT_GE(media, last) << "frame " << i;
    last = media;
  }
  EXPECT_GT(last, int64_t{1} << 61);
}

TEST_F(TrackQueuesTest, TrackWithoutClockRateGetsTimeZero) {
  CTrackQueues q;
  const uint8_t b[1] = {1};
  ASSERT_TRUE(q.AddSample(2, 12345, b, 1, 0));
  uint8_t out[1];
  int length = 1, flag = 7;
  int64_t media = -1;
  uint32_t ts = 0;
  ASSERT_EQ(q.GetSample(2, out, length, media, ts, flag), kSampleDelivered);
  EXPECT_EQ(media, 0);
  EXPECT_EQ(flag, 7);  // only the audio track sets the flag
}

}  // namespace
}  // namespace QWRTSP
