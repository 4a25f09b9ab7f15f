/*
 * Drives Tellan's filter one fetch at a time against the scripted client, without a graph. A test
 * sets the client's answers, opens Tellan, pushes frames into the client's queues and calls
 * fetch_sample directly, then checks the code, time and length that come back and the events the
 * host recorded. Stream times are in units of 100 ns, so 10000 make a millisecond. The model given
 * to open() selects the timing rules under test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/clock.h"
#include "plugins/interface/codes.h"
#include "plugins/rtsp_source/tests/tellan_fixture.h"

namespace {

class TellanFetchTest : public TellanTest {
 protected:
  struct result {
    int code;
    fetched_sample sample;
  };
  // sample.length goes in as the buffer's capacity and comes back as the sample's size. A fetch
  // that yields nothing leaves it alone, which is why such steps expect 1000.
  result fetch(int track, int buffer_size = 1000) {
    buffer_.assign(static_cast<std::size_t>(buffer_size), 0);
    result r;
    r.sample.length = buffer_size;
    r.code = filter()->fetch_sample(track, buffer_.data(), &r.sample);
    return r;
  }
  void push(int track, std::size_t size, std::int64_t media_time, unsigned rtp_time = 0) {
    fake_->push(track, std::vector<std::uint8_t>(size, 0x11), media_time, rtp_time);
  }

  std::vector<std::uint8_t> buffer_;
};

// Each track subtracts its own first media time: audio 50200000 - 50000000 gives 200000 (20 ms),
// while video starts at 0 again although its stamp is 70000000.
TEST_F(TellanFetchTest, TimesCountFromEachTracksFirstSample) {
  ASSERT_EQ(open().code, RESULT_OK);
  const unsigned char on = 1;
  tellan_->command(COMMAND_AUDIO_RECEIVED_EVENT, 0, 1, &on);
  push(TRACK_AUDIO, 160, 50000000, 8000);
  push(TRACK_AUDIO, 160, 50200000, 8160);
  push(TRACK_VIDEO, 300, 70000000, 90000);
  struct step {
    int track;
    int code;
    REFERENCE_TIME time;
    int length;
  };
  const step steps[] = {{TRACK_AUDIO, FETCH_SAMPLE, 0, 160},
                        {TRACK_AUDIO, FETCH_SAMPLE, 200000, 160},
                        {TRACK_VIDEO, FETCH_SAMPLE, 0, 300},
                        {TRACK_AUDIO, FETCH_NOTHING, 0, 1000},
                        {TRACK_META, FETCH_NOTHING, 0, 1000}};
  for (const step& s : steps) {
    const result r = fetch(s.track);
    EXPECT_EQ(r.code, s.code);
    EXPECT_EQ(r.sample.time, s.time);
    EXPECT_EQ(r.sample.length, s.length);
  }
  // Bytes of both tracks: 160 + 160 + 300.
  EXPECT_EQ(tellan_->get_counter(), 620u);
  const auto received = host_.with_code(EVENT_AUDIO_RECEIVED);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].param, 8160);
  EXPECT_TRUE(host_.with_code(EVENT_VIDEO_RECEIVED).empty());
}

// The 2000-byte frame doesn't fit the 1000-byte buffer. It must leave the queue all the same, or
// the 10-byte frame behind it would never be reached.
TEST_F(TellanFetchTest, FrameTooLargeForTheBufferIsSkipped) {
  ASSERT_EQ(open().code, RESULT_OK);
  push(TRACK_VIDEO, 2000, 0);
  push(TRACK_VIDEO, 10, 400000);
  EXPECT_EQ(fetch(TRACK_VIDEO).code, FETCH_NOTHING);
  const result r = fetch(TRACK_VIDEO);
  EXPECT_EQ(r.code, FETCH_SAMPLE);
  EXPECT_EQ(r.sample.length, 10);
}

// The end is final: a frame pushed afterwards is not delivered.
TEST_F(TellanFetchTest, ClosedClientEndsTheTrack) {
  ASSERT_EQ(open().code, RESULT_OK);
  fake_->state = 0;
  EXPECT_EQ(fetch(TRACK_AUDIO).code, FETCH_END);
  EXPECT_EQ(filter()->state(), FILTER_ENDED);
  push(TRACK_AUDIO, 10, 0);
  EXPECT_EQ(fetch(TRACK_AUDIO).code, FETCH_END);
}

// The message's numbers are big-endian: 1, 64 is 256 + 64 = 320, and 0x23, 0x28 is 9000. The
// sample at 8999 is one tick too early to announce the size.
TEST_F(TellanFetchTest, VideoSizeAnnouncedWithTheSampleThatReachesIt) {
  ASSERT_EQ(open().code, RESULT_OK);
  // Kind '1': rotation 0, 320 x 240 from RTP time 9000.
  fake_->fire_message({113, 0, 0, 17, '1', 0, 0, 0, 0, 0, 0, 1, 64, 0, 0, 0, 240, 0, 0, 0x23, 0x28});
  push(TRACK_VIDEO, 10, 0, 8999);
  push(TRACK_VIDEO, 10, 400000, 9000);
  fetch(TRACK_VIDEO);
  EXPECT_TRUE(host_.with_code(EVENT_VIDEO_SIZE).empty());
  fetch(TRACK_VIDEO);
  const auto size = host_.with_code(EVENT_VIDEO_SIZE);
  ASSERT_EQ(size.size(), 1u);
  EXPECT_EQ(size[0].int_value(0), 320);
  EXPECT_EQ(size[0].int_value(1), 240);
  EXPECT_EQ(size[0].int_value(2), 0);
}

TEST_F(TellanFetchTest, ReceiveTimeoutEndsTheStreamPausedOrNot) {
  ASSERT_EQ(open().code, RESULT_OK);
  // Starts at the present tick count, so times taken during open() don't lie ahead of the test
  // clock.
  platform::TestClock clock(GetTickCount64());
  clock.install();
  push(TRACK_AUDIO, 10, 0);
  EXPECT_EQ(fetch(TRACK_AUDIO).code, FETCH_SAMPLE);
  filter()->Stop();  // paused: the client is not asked
  // The limit is 5000 ms for this model and has to be exceeded: at exactly 5000 the track goes on,
  // at 5001 it ends.
  clock.advance(5000);
  EXPECT_EQ(fetch(TRACK_AUDIO).code, FETCH_NOTHING);
  clock.advance(1);
  EXPECT_EQ(fetch(TRACK_AUDIO).code, FETCH_END);
  const auto error = host_.with_code(EVENT_TEXT_ERROR);
  ASSERT_EQ(error.size(), 1u);
  EXPECT_EQ(error[0].text(), "Tellan:receive timeout:5001");
  ASSERT_FALSE(fake_->commands.empty());
  EXPECT_EQ(fake_->commands.back(), (std::pair<int, int>{2, 0}));
  EXPECT_EQ(filter()->state(), FILTER_ENDED);
}

// A 160-byte frame lasts 20 ms at 8000 bytes a second, so after 20 the next is due at 40. A stamp
// of 60 is 20 ms late and is handed out as 40; a stamp of 100 is 60 ms late and stands.
TEST_F(TellanFetchTest, Kvr2AbsorbsSmallGapsAndCountsLargeOnes) {
  struct row {
    std::vector<std::int64_t> stamps_ms;
    std::vector<REFERENCE_TIME> handed_ms;
  };
  const row rows[] = {{{0, 20, 60}, {0, 20, 40}}, {{0, 20, 100}, {0, 20, 100}}};
  for (const row& r : rows) {
    fake_ = reset_fake_ostrix();
    set_pcmu(&fake_->audio);
    ASSERT_EQ(open("KVR2").code, RESULT_OK);
    for (std::int64_t ms : r.stamps_ms) push(TRACK_AUDIO, 160, ms * 10000);
    std::vector<REFERENCE_TIME> handed;
    for (std::size_t i = 0; i < r.stamps_ms.size(); ++i) {
      const result f = fetch(TRACK_AUDIO);
      EXPECT_EQ(f.code, FETCH_SAMPLE);
      handed.push_back(f.sample.time / 10000);
    }
    EXPECT_EQ(handed, r.handed_ms);
  }
}

TEST_F(TellanFetchTest, Kvr2TwoByteFrameIsSkippedAndSilenceKeepsTime) {
  ASSERT_EQ(open("KVR2").code, RESULT_OK);
  push(TRACK_AUDIO, 160, 0);
  push(TRACK_AUDIO, 2, 200000);
  EXPECT_EQ(fetch(TRACK_AUDIO).sample.time, 0);
  EXPECT_EQ(fetch(TRACK_AUDIO).code, FETCH_NOTHING);  // the 2-byte frame
  EXPECT_EQ(fetch(TRACK_AUDIO).code, FETCH_NOTHING);  // an empty poll: +20 ms
  push(TRACK_AUDIO, 160, 400000);
  const result r = fetch(TRACK_AUDIO);
  EXPECT_EQ(r.code, FETCH_SAMPLE);
  // Handed out at 60 ms, which is 20 ms later than the frame's own stamp of 40 ms.
  EXPECT_EQ(r.sample.time, 600000);
}

// One queued frame yields three samples of 2 bytes, 200 ms apart from 0, so neither the frame's
// stamp nor its size reaches the graph. Video has nothing queued and still delivers, with length
// 0.
TEST_F(TellanFetchTest, Kvr4AudioPacesTheGraph) {
  ASSERT_EQ(open("KVR4").code, RESULT_OK);
  push(TRACK_AUDIO, 160, 123456789);
  std::vector<REFERENCE_TIME> times;
  for (int i = 0; i < 3; ++i) {
    const result r = fetch(TRACK_AUDIO);
    EXPECT_EQ(r.code, FETCH_SAMPLE);
    EXPECT_EQ(r.sample.length, 2);
    times.push_back(r.sample.time);
  }
  EXPECT_EQ(times, (std::vector<REFERENCE_TIME>{0, 2000000, 4000000}));
  const result video = fetch(TRACK_VIDEO);
  EXPECT_EQ(video.code, FETCH_SAMPLE);
  EXPECT_EQ(video.sample.length, 0);
}

// 15000000 units are 1500 ms, the value that goes to the client with command 0, after command 4.
// The later seek to 777 sends the audio pin to the same start, not to 777.
TEST_F(TellanFetchTest, SeekWhilePausedPlaysFromThePosition) {
  fake_->play_start_ms = 1500;
  fake_->video_queue_ms = 5000;
  ASSERT_EQ(open().code, RESULT_OK);
  const REFERENCE_TIME start = filter()->seek_track(15000000, TRACK_VIDEO, 1.0);
  EXPECT_EQ(start, 15000000);
  ASSERT_GE(fake_->commands.size(), 2u);
  EXPECT_EQ(fake_->commands[0], (std::pair<int, int>{4, 0}));
  EXPECT_EQ(fake_->commands[1], (std::pair<int, int>{0, 1500}));
  // The client now plays: the next pin gets its own start back.
  EXPECT_EQ(filter()->seek_track(777, TRACK_AUDIO, 1.0), 15000000);
}

}  // namespace
