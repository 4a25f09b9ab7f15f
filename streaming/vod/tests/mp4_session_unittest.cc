// CMp4Session paced by the test clock: which frames leave when, with what
// RTP timestamps, and how seeks, RTP-Info and the audio skip size behave.
#include "streaming/vod/mp4_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
  // One second of 25 fps video, less the pictures held while B-frames
  // are reordered (their depth, two frames), and of 44.1 kHz AAC (1024
  // samples a frame), give or take the frame that falls due on the last
  // step.
  EXPECT_NEAR(recorder_.Count(1), 23, 1);
  EXPECT_NEAR(recorder_.Count(0), 44100 / 1024, 2);
  for (const Sent& s : recorder_.sent) EXPECT_EQ(s.tag, 7u);
  // Each track keeps the pace at which the file presents it: the AAC
  // encoder's priming frame, presented a frame (23 ms) before the time 0,
  // leaves at once; the first picture, presented at 0, 23 ms later.
  ASSERT_FALSE(recorder_.sent.empty());
  EXPECT_EQ(recorder_.sent[0].kind, 0);
  EXPECT_EQ(recorder_.sent[0].at, start);
  for (const Sent& s : recorder_.sent) {
    if (s.kind != 1) continue;
    EXPECT_GE(s.at - start, 20u);
    EXPECT_LE(s.at - start, 25u);
    break;
  }
  Run(6000);
  EXPECT_EQ(recorder_.Count(1), static_cast<int>(session_.reader().video().sample_count));
  EXPECT_EQ(recorder_.Count(0), static_cast<int>(session_.reader().audio().sample_count));
  EXPECT_EQ(session_.IsEnd(), 1);
}

// The time the file presents the first sample of its first `kind` ("v",
// "a") stream at, by ffprobe (after the file's edit lists).
double FirstPresented(const std::string& path, const char* kind) {
  const std::string out = CommandOutput(std::string("ffprobe -v error -select_streams ") + kind +
                                        ":0 -read_intervals %+#1 -show_entries packet=pts_time -of csv=p=0 " + path);
  return out.empty() ? NAN : std::atof(out.c_str());
}

// Each track keeps the pace at which the file presents it: the first
// frame of each leaves at the time the file presents it, counted from the
// earliest, whatever an edit list, fragments without one, or a cut put
// between the tracks.
TEST_F(Mp4Session, EachTrackStartsLeavingWhenTheFilePresentsIt) {
  const std::string source = H264Aac();
  ASSERT_FALSE(source.empty());
  for (const Layout& f : StaggeredLayouts("2.4")) {
    SCOPED_TRACE(f.name);
    const std::string path = MakeFrom(source, f, "pace_");
    ASSERT_FALSE(path.empty());
    const double video = FirstPresented(path, "v"), audio = FirstPresented(path, "a");
    ASSERT_FALSE(std::isnan(video) || std::isnan(audio));
    Recorder recorder(&clock_);
    CMp4Session session;
    session.SetCallback(&recorder);
    session.CreateVODSession(path);
    ASSERT_EQ(session.OpenFile(-1), 0);
    session.BuildSdp(0, 0, false);
    std::uint32_t from = 0;
    ASSERT_EQ(session.SetPlayTime(&from), 1);
    ASSERT_EQ(session.Play(1, 0), 1);
    const std::uint64_t start = clock_.now();
    std::uint64_t first[2] = {0, 0};
    for (std::uint64_t t = 0; t < 1000 && (first[0] == 0 || first[1] == 0); t += 1) {
      session.OnTick();
      for (const Sent& s : recorder.sent) {
        if (first[s.kind] == 0) first[s.kind] = s.at - start + 1;
      }
      clock_.advance(1);
    }
    ASSERT_NE(first[0], 0u);
    ASSERT_NE(first[1], 0u);
    const double earliest = std::min(video, audio);
    EXPECT_NEAR(static_cast<double>(first[1] - 1), (video - earliest) * 1000, 1.5);
    EXPECT_NEAR(static_cast<double>(first[0] - 1), (audio - earliest) * 1000, 1.5);
  }
}

// The reorder depth of a file's video: its largest rendering offset less
// its smallest, in ms.
double ReorderDepthMs(const std::string& path) {
  CMP4File f;
  if (f.Open(path) != 0) return NAN;
  std::vector<std::uint8_t> data;
  tMp4Sample s;
  std::int64_t smallest = INT64_MAX, largest = INT64_MIN;
  for (std::uint32_t n = 1; f.ReadSample(f.video().track_id, n, &data, &s); ++n) {
    smallest = std::min(smallest, s.rendering_offset);
    largest = std::max(largest, s.rendering_offset);
  }
  return static_cast<double>(largest - smallest) * 1000.0 / f.video().time_base;
}

// On the play's time line, which the sender reports tell (an RTP time for
// each tick), every sound frame leaves when it is heard and every picture
// no earlier than it is shown, in decode order, at most the reorder depth
// after; from the start and after seeks, with B-frames (ffmpeg's shift in
// an edit list, or none in a fragmented file) and a cut. A play whose
// first tick comes late (the pacing thread kept from running) starts its
// line then, rather than sending what fell due meanwhile in a rush.
TEST_F(Mp4Session, NoPictureLeavesBeforeItIsShown) {
  const std::string source = Make("bframes.mp4", std::string(kVideo) + kAudio +
                                                     "-c:v libx264 -preset veryfast -bf 3 -g 25 -pix_fmt yuv420p "
                                                     "-c:a aac -ac 1");
  ASSERT_FALSE(source.empty());
  const double depth = ReorderDepthMs(source);
  ASSERT_GE(depth, 80) << "the fixture should reorder by two frames or more";
  struct Case {
    std::string path;
    std::uint32_t from;
    std::uint64_t held_up = 0;  // ms between the play and its first tick
  };
  std::vector<Case> cases = {{source, 0}, {source, 2500}, {source, 0, 150}, {source, 2500, 150}};
  for (const Layout& f : StaggeredLayouts("2.4")) {
    if (std::string(f.name) != "dash.mp4" && std::string(f.name) != "cut.mp4") continue;
    const std::string path = MakeFrom(source, f, "reorder_");
    ASSERT_FALSE(path.empty());
    cases.push_back({path, 0});
    cases.push_back({path, 1500});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " from " + std::to_string(c.from) + " ms, first tick " + std::to_string(c.held_up) +
                 " ms late");
    Recorder recorder(&clock_);
    CMp4Session session;
    session.SetCallback(&recorder);
    session.CreateVODSession(c.path);
    ASSERT_EQ(session.OpenFile(-1), 0);
    session.BuildSdp(0, 0, false);
    std::uint32_t from = c.from;
    ASSERT_EQ(session.SetPlayTime(&from), 1);
    ASSERT_EQ(session.Play(1, 0), 1);
    clock_.advance(c.held_up);
    const double clock[2] = {static_cast<double>(session.reader().audio().rtp_clock), 90000.0};
    std::size_t checked = 0;
    int pictures = 0, late = 0;
    for (int step = 0; step < 7000 && session.IsEnd() == 0; ++step) {
      session.OnTick();
      for (; checked < recorder.sent.size(); ++checked) {
        const Sent& s = recorder.sent[checked];
        std::uint32_t now = 0;
        ASSERT_TRUE(session.RtpTimeAt(s.kind, static_cast<std::uint32_t>(s.at), &now));
        // How long after its time on the line the frame left, in ms.
        const double after = static_cast<std::int32_t>(now - s.timestamp) * 1000.0 / clock[s.kind];
        if (s.kind == 0) {
          EXPECT_NEAR(after, 0, 1.0) << "sound frame " << checked;
        } else {
          EXPECT_GE(after, -0.1) << "picture " << pictures << " left before it is shown";
          EXPECT_LE(after, depth + 1) << "picture " << pictures;
          late += after > 1;
          ++pictures;
        }
      }
      clock_.advance(1);
    }
    EXPECT_EQ(session.IsEnd(), 1);
    EXPECT_GT(late, 0) << "reordered pictures are shown before they leave";
  }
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
  // The audio frame heard when the key frame is shown starts up to a frame
  // (23 ms) before it and leaves first; the key frame follows on its time.
  Run(25);
  ASSERT_EQ(recorder_.Count(0), 1);
  ASSERT_EQ(recorder_.Count(1), 1);
  const Sent& audio = recorder_.sent[0].kind == 0 ? recorder_.sent[0] : recorder_.sent[1];
  const Sent& key = recorder_.sent[0].kind == 1 ? recorder_.sent[0] : recorder_.sent[1];
  EXPECT_LE(audio.at, key.at);
  EXPECT_LE(static_cast<std::int32_t>(info.entries[0].rtptime - audio.timestamp), 1024);
  EXPECT_GE(static_cast<std::int32_t>(info.entries[0].rtptime - audio.timestamp), 0);
  EXPECT_EQ(key.timestamp, video_rtptime);
  EXPECT_EQ(key.tag, 2u);
  EXPECT_EQ(audio.tag, 2u);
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
