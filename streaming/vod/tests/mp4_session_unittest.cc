// CMp4Session paced by the test clock: which frames leave when, with what
// RTP timestamps, and how seeks, RTP-Info and the audio skip size behave.
#include "streaming/vod/mp4_session.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/clock.h"
#include "streaming/vod/tests/test_media.h"

namespace QWVODSESION {
namespace {

using namespace testing_support;  // NOLINT: the test's media files

struct Sent {
  int kind;
  std::uint32_t ssrc, timestamp, tag;
  int length;
  std::uint64_t at;  // test-clock time
};

class Recorder : public CVodSessionCallback {
 public:
  explicit Recorder(platform::TestClock* clock) : clock_(clock) {}
  int SendFrame(int kind, const QWRTSP::tRtpParam& f) override {
    sent.push_back({kind, f.ssrc, f.timestamp, static_cast<std::uint32_t>(f.tag), f.length,
                    clock_->now()});
    ++*f.sequence;
    return 1;
  }
  void OnFileEvent(int state, int, int) override { states.push_back(state); }
  std::vector<Sent> sent;
  std::vector<int> states;
  int Count(int kind) const {
    int n = 0;
    for (const Sent& s : sent) n += s.kind == kind;
    return n;
  }

 private:
  platform::TestClock* clock_;
};

class Mp4Session : public testing::Test {
 protected:
  void SetUp() override { clock_.install(); }
  // Opens a file with the given tracks and seeks to `from` ms.
  bool Open(const std::string& path, int flags, std::uint32_t from = 0) {
    session_.SetCallback(&recorder_);
    session_.CreateVODSession(path);
    if (session_.OpenFile(flags) != 0) return false;
    session_.BuildSdp(0, 0, false);
    std::uint32_t pos = from;
    return session_.SetPlayTime(&pos) == 1;
  }
  // Runs the pacing for `ms` of test time in 5 ms steps.
  void Run(std::uint64_t ms) {
    for (std::uint64_t t = 0; t < ms; t += 5) {
      session_.OnTick();
      clock_.advance(5);
    }
  }

  platform::TestClock clock_;
  Recorder recorder_{&clock_};
  CMp4Session session_;
};

TEST_F(Mp4Session, FramesLeaveOnTheirOwnTimestamps) {
  std::string path = H264Aac();
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(Open(path, -1));
  const tFileTrack& v = session_.video_track();
  const tFileTrack& a = session_.audio_track();
  EXPECT_NE(v.ssrc, 0u);
  EXPECT_NE(a.ssrc, 0u);
  EXPECT_NE(v.ssrc, a.ssrc);
  ASSERT_EQ(session_.Play(7, 0), 1);
  EXPECT_EQ(session_.Play(7, 0), 0);  // already playing
  std::uint64_t start = clock_.now();
  Run(1000);
  // One second of 25 fps video and 44.1 kHz AAC (1024 samples a frame),
  // give or take the frame that falls due on the last step.
  EXPECT_NEAR(recorder_.Count(1), 25, 1);
  EXPECT_NEAR(recorder_.Count(0), 44100 / 1024, 2);
  for (const Sent& s : recorder_.sent) EXPECT_EQ(s.tag, 7u);
  // Video frame k of decode order is due at k x 40 ms.
  int k = 0;
  for (const Sent& s : recorder_.sent) {
    if (s.kind != 1) continue;
    EXPECT_LE(s.at - start, static_cast<std::uint64_t>(k * 40 + 5)) << k;
    ++k;
  }
  Run(6000);
  EXPECT_EQ(recorder_.Count(1), static_cast<int>(session_.reader().video().sample_count));
  EXPECT_EQ(recorder_.Count(0), static_cast<int>(session_.reader().audio().sample_count));
  EXPECT_EQ(session_.IsEnd(), 1);
}

TEST_F(Mp4Session, VideoRtpTimestampsArePresentationTimes) {
  std::string path = H264Aac();
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(Open(path, 2));
  std::vector<Packet> want = [&] {
    CMP4File f;
    f.Open(path);
    std::vector<Packet> out;
    std::vector<std::uint8_t> data;
    tMp4Sample s;
    for (std::uint32_t n = 1; f.ReadSample(f.video().track_id, n, &data, &s); ++n) {
      out.push_back({s.start + s.rendering_offset, s.start, 0, s.size, s.sync});
    }
    return out;
  }();
  session_.Play(1, 0);
  Run(7000);
  ASSERT_EQ(recorder_.sent.size(), want.size());
  double ratio = session_.reader().video().ratio;
  bool reordered = false;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(recorder_.sent[i].timestamp, static_cast<std::uint32_t>(want[i].pts * ratio)) << i;
    reordered |= want[i].pts != want[i].dts + (want[0].pts - want[0].dts);
  }
  EXPECT_TRUE(reordered) << "the fixture should have B-frames";
}

TEST_F(Mp4Session, SeekStartsAtTheKeyFrameBefore) {
  std::string path = H264Aac();
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(Open(path, -1));
  session_.Play(1, 0);
  Run(200);
  ASSERT_EQ(session_.Pause(), 1);
  EXPECT_EQ(session_.Pause(), 0);
  std::uint32_t pos = 2500;
  ASSERT_EQ(session_.SetPlayTime(&pos), 1);
  EXPECT_EQ(pos, 2000u);  // the key frame shown at 2 s
  QWRTSP::tPlayInfo info;
  ASSERT_EQ(session_.GetRTPInfo(&info), 1);
  EXPECT_EQ(info.entry_count, 2);
  EXPECT_EQ(info.entries[1].url, "2");
  EXPECT_EQ(info.entries[0].url, "1");
  std::uint32_t video_rtptime = info.entries[1].rtptime;
  recorder_.sent.clear();
  ASSERT_EQ(session_.Play(2, 0), 1);
  session_.OnTick();
  ASSERT_FALSE(recorder_.sent.empty());
  EXPECT_EQ(recorder_.sent[0].kind, 1);
  EXPECT_EQ(recorder_.sent[0].timestamp, video_rtptime);
  EXPECT_EQ(recorder_.sent[0].tag, 2u);
}

TEST_F(Mp4Session, VideoOnlyFileHasOneRtpInfoEntry) {
  std::string path = Make("h264.mp4", std::string(kVideo) + kH264);
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(Open(path, -1));
  EXPECT_EQ(session_.audio_track().ssrc, 0u);
  QWRTSP::tPlayInfo info;
  ASSERT_EQ(session_.GetRTPInfo(&info), 1);
  EXPECT_EQ(info.entry_count, 1);
  EXPECT_EQ(info.entries[1].url, "2");
  EXPECT_EQ(session_.SetScale(4, true), 1);
}

TEST_F(Mp4Session, LargeAudioFramesAreSkippedAndTheTrackGoesOn) {
  std::string path = Make("aac.mp4", std::string(kAudio) + "-c:a aac");
  ASSERT_FALSE(path.empty());
  session_.SetSkipSize(200);
  ASSERT_TRUE(Open(path, -1));
  session_.Play(1, 0);
  Run(7000);
  int samples = static_cast<int>(session_.reader().audio().sample_count);
  EXPECT_GT(recorder_.Count(0), 0);
  EXPECT_LT(recorder_.Count(0), samples);
  for (const Sent& s : recorder_.sent) EXPECT_LE(s.length, 200);
  EXPECT_EQ(session_.IsEnd(), 1);
}

TEST_F(Mp4Session, MpegAudioRunsOnA90kHzClock) {
  std::string path = Make("mp3.mp4", std::string(kAudio) + "-c:a libmp3lame -ac 1");
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(Open(path, -1));
  session_.Play(1, 0);
  Run(1000);
  ASSERT_GE(recorder_.sent.size(), 3u);
  // 1152 samples a frame at 44.1 kHz: 2351 ticks of 90 kHz apart.
  EXPECT_NEAR(recorder_.sent[2].timestamp - recorder_.sent[1].timestamp, 1152.0 * 90000 / 44100, 1);
}

TEST_F(Mp4Session, RefusedFileClosesTheSession) {
  session_.CreateVODSession(Dir() + "/no-such.mp4");
  EXPECT_EQ(session_.OpenFile(-1), 1);
  EXPECT_EQ(session_.state(), VOD_Close);
  EXPECT_STREQ(CFileSession::GetStateName(session_.state()), "VOD_Close");
  EXPECT_STREQ(CFileSession::GetStateName(9), "null");
}

}  // namespace
}  // namespace QWVODSESION
