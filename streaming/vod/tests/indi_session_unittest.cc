// CIndisession over recordings written by the fixture writer, paced by the
// test clock: file to file forward and backward, gap packets, the end
// packet, a growing last file, list reloads and the track choices.
#include "streaming/vod/indi_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "streaming/vod/tests/recording_writer.h"

namespace {

using QWVODSESION::testing_support::RecordingWriter;
namespace fs = std::filesystem;

struct Sent {
  int kind;
  std::uint32_t timestamp;
  std::string data;
  std::uint64_t at;
  // What the frame is: "K<time>" for a key frame, "gap", "end", "P", "A".
  std::string What() const {
    if (data.empty()) return "gap";
    if (data.size() == 1 && data[0] == 0x04) return "end";
    const std::size_t key = data.find("key@");
    if (key != std::string::npos) return "K" + data.substr(key + 4);
    return kind == 0 ? "A" : "P";
  }
};

class Recorder : public CVodSessionCallback {
 public:
  explicit Recorder(platform::TestClock* clock) : clock_(clock) {}
  int SendFrame(int kind, const QWRTSP::tRtpParam& f) override {
    sent.push_back({kind, f.timestamp, std::string(reinterpret_cast<const char*>(f.data), f.length), clock_->now()});
    ++*f.sequence;
    return 1;
  }
  void OnFileEvent(int code, int a, int b) override {
    if (code != 7) return;
    reloads.emplace_back(a, b);
    if (on_reload) on_reload(a);
  }
  // Key frames, gaps and the end, in order ("P" and "A" left out).
  std::vector<std::string> Marks() const {
    std::vector<std::string> out;
    for (const Sent& s : sent) {
      std::string w = s.What();
      if (w != "P" && w != "A") out.push_back(w);
    }
    return out;
  }
  std::vector<Sent> sent;
  std::vector<std::pair<int, int>> reloads;
  std::function<void(int)> on_reload;

 private:
  platform::TestClock* clock_;
};

class IndiSession : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    clock_.install();
    dir_ = fs::temp_directory_path() / ("indisession_" + std::to_string(getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    session_ = std::make_unique<CIndisession>(dir_.string());
    session_->SetCallback(&recorder_);
    session_->SetRecordStart(kRecordStart);
  }
  void TearDown() override {
    session_.reset();
    fs::remove_all(dir_);
  }

  // Two seconds of groups every 500 ms (key frame, audio, frame, audio,
  // frame), written as dir/name.
  RecordingWriter Write(const std::string& name, std::uint32_t to = 2000) {
    RecordingWriter w;
    w.Gops(0, to, 500);
    w.Write((dir_ / name).string());
    return w;
  }
  // One list entry; seconds after the record start, end < 0: live.
  std::string Entry(const std::string& name, int start, int end, const char* last = "N") {
    auto date = [](int s) {
      char text[32];
      std::snprintf(text, sizeof text, "20260101%02d%02d%02d", 10 + s / 3600, s / 60 % 60, s % 60);
      return std::string(text);
    };
    return "<list><path>" + dir_.string() + "/</path><name>" + name + "</name><startDate>" + date(start) +
           "</startDate>" + (end >= 0 ? "<endDate>" + date(end) + "</endDate>" : "") + "<isLast>" + last +
           "</isLast></list>";
  }
  static std::string List(const std::string& entries) { return "<r><lists>" + entries + "</lists></r>"; }

  // What the VOD session does: list, create, open, describe, then the
  // viewer's scale, seek and play.
  void Start(const std::string& list, int npt, double scale = 1.0, int flags = 3) {
    ASSERT_EQ(session_->UpdateFileList(list), 1);
    session_->CreateVODSession("cam;" + std::to_string(npt));
    ASSERT_EQ(session_->OpenFile(flags), 0);
    session_->BuildSdp(0, 0, false);
    std::string sdp;
    ASSERT_EQ(session_->GetSdp(&sdp), 1);
    EXPECT_NE(sdp.find("a=range:npt=0-"), std::string::npos);
    if (scale != 1.0) {
      ASSERT_EQ(session_->SetScale(scale, scale < 0), 1);
    }
    std::uint32_t pos = static_cast<std::uint32_t>(npt) * 1000;
    ASSERT_EQ(session_->SetPlayTime(&pos), 1);
    ASSERT_EQ(session_->Play(1, 0), 1);
  }
  // Paces in 1 ms steps until playback ends or `ms` have passed.
  void Run(std::uint64_t ms) {
    for (std::uint64_t t = 0; t < ms && !session_->ended(); ++t) {
      session_->OnTick();
      clock_.advance(1);
    }
  }
  std::vector<const Sent*> Video() const {
    std::vector<const Sent*> out;
    for (const Sent& s : recorder_.sent) {
      if (s.kind == 1) out.push_back(&s);
    }
    return out;
  }
  void ExpectRunningClock() const {
    const std::vector<const Sent*> v = Video();
    for (std::size_t i = 1; i < v.size(); ++i) {
      EXPECT_GE(static_cast<std::int32_t>(v[i]->timestamp - v[i - 1]->timestamp), 0) << i;
    }
  }

  static constexpr std::int64_t kRecordStart = 1767261600;  // 2026-01-01 10:00:00 UTC
  platform::TestClock clock_;
  Recorder recorder_{&clock_};
  fs::path dir_;
  std::unique_ptr<CIndisession> session_;
};

std::vector<std::string> Gaps(int n) { return std::vector<std::string>(static_cast<std::size_t>(n), "gap"); }
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(IndiSession, ForwardAcrossAGapToTheEndOfTheLastFile) {
  Write("a");
  Write("b");
  Start(List(Entry("a", 0, 2) + Entry("b", 3, 5, "L")), 1);
  Run(20000);
  ASSERT_TRUE(session_->ended());
  // From the key frame at 1 s to the end of the first file, a bare packet
  // every 100 ms across the second without recordings, the second file,
  // then the one-byte end packet.
  EXPECT_EQ(recorder_.Marks(), Join({{"K1000", "K1500"}, Gaps(10), {"K0", "K500", "K1000", "K1500", "end"}}));
  ExpectRunningClock();
  // Gap packets 100 ms apart, on the test clock and in RTP time.
  const std::vector<const Sent*> v = Video();
  std::vector<const Sent*> gaps;
  for (const Sent* s : v) {
    if (s->What() == "gap") gaps.push_back(s);
  }
  ASSERT_EQ(gaps.size(), 10u);
  for (std::size_t i = 1; i < gaps.size(); ++i) {
    EXPECT_EQ(gaps[i]->at - gaps[i - 1]->at, 100u);
    EXPECT_EQ(gaps[i]->timestamp - gaps[i - 1]->timestamp, 9000u);
  }
  // The second file's first key frame carries its place in the recording.
  for (const Sent* s : v) {
    if (s->What() == "K0") {
      EXPECT_EQ(s->timestamp, 3000u * 90);
      break;
    }
  }
  // Every audio frame of the played spans went too.
  int audio = 0;
  for (const Sent& s : recorder_.sent) audio += s.kind == 0;
  EXPECT_EQ(audio, 2 * 2 + 4 * 2);
}

TEST_F(IndiSession, BackwardAcrossAGapToTheStartOfTheRecordings) {
  Write("a");
  Write("b");
  Start(List(Entry("a", 0, 2) + Entry("b", 3, 5, "L")), 4, -1.0);
  Run(30000);
  ASSERT_TRUE(session_->ended());
  // Backward only key frames play; the gap is bridged down to the first
  // file (the last file's start is not the end backward), and the start of
  // the recordings ends the stream.
  EXPECT_EQ(recorder_.Marks(), Join({{"K1000", "K500", "K0"}, Gaps(10), {"K1500", "K1000", "K500", "K0", "gap", "end"}}));
  ExpectRunningClock();
}

TEST_F(IndiSession, ALiveFileIsFollowedWhileItGrows) {
  RecordingWriter w;
  w.Gops(0, 1000, 500);
  w.Write((dir_ / "c").string());
  Start(List(Entry("c", 0, -1)), 0);
  for (int i = 0; i < 5000 && recorder_.Marks().size() < 2; ++i) {
    session_->OnTick();
    clock_.advance(1);
  }
  ASSERT_EQ(recorder_.Marks(), (std::vector<std::string>{"K0", "K500"}));
  w.Gops(1000, 2000, 500);  // the recorder goes on writing
  w.Write((dir_ / "c").string());
  Run(10000);
  ASSERT_TRUE(session_->ended());
  EXPECT_EQ(recorder_.Marks(), (std::vector<std::string>{"K0", "K500", "K1000", "K1500", "end"}));
}

TEST_F(IndiSession, ATimeWithoutFilesAsksForANewListAndBridgesTheGap) {
  Write("a");
  Write("d");
  // The list holds only the first file; the viewer starts at 10 s.
  recorder_.on_reload = [this](int t) {
    if (t >= 10 && session_->state() == VOD_Play) {
      session_->UpdateFileList(List(Entry("a", 0, 2) + Entry("d", 11, 13, "L")));
    }
  };
  Start(List(Entry("a", 0, 2)), 10);
  ASSERT_FALSE(recorder_.reloads.empty());
  EXPECT_EQ(recorder_.reloads.front(), std::make_pair(10, 0));
  Run(20000);
  ASSERT_TRUE(session_->ended());
  EXPECT_EQ(recorder_.Marks(), Join({Gaps(10), {"K0", "K500", "K1000", "K1500", "end"}}));
}

// A start too long for 32-bit milliseconds is held at the latest time,
// past every recording (a new list is asked for there): not wrapped to a
// time inside the first recording.
TEST_F(IndiSession, AStartPastMillisecondsInThirtyTwoBitsIsTheLatestTime) {
  Write("a");
  ASSERT_EQ(session_->UpdateFileList(List(Entry("a", 0, 2, "L"))), 1);
  // 18446744073709552 s is 384 ms once its milliseconds wrap in 64 bits.
  session_->CreateVODSession("cam;18446744073709552");
  ASSERT_FALSE(recorder_.reloads.empty());
  EXPECT_EQ(recorder_.reloads.front(), std::make_pair(4294967, 0));  // 0xFFFFFFFF ms, in seconds
}

TEST_F(IndiSession, TracksTheViewerDidNotAskForAndOversizedAudioAreSkipped) {
  RecordingWriter w;
  w.Frame('I', 0, "key@0");
  w.Frame('A', 10, std::string(1400, 'a'));
  w.Frame('A', 20, std::string(100, 'a'));
  w.Frame('P', 30, "p");
  w.Frame('I', 500, "key@500");
  w.duration = 1000;
  w.Write((dir_ / "a").string());
  const struct {
    int flags;
    std::uint32_t skip;
    std::vector<int> audio_lengths;
  } kCases[] = {{3, 0, {1400, 100}}, {3, 1300, {100}}, {2, 0, {}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.flags * 10000 + c.skip);
    session_ = std::make_unique<CIndisession>(dir_.string());
    session_->SetCallback(&recorder_);
    session_->SetRecordStart(kRecordStart);
    session_->SetSkipSize(c.skip);
    recorder_.sent.clear();
    Start(List(Entry("a", 0, 1, "L")), 0, 1.0, c.flags);
    Run(5000);
    std::vector<int> audio;
    for (const Sent& s : recorder_.sent) {
      if (s.kind == 0) audio.push_back(static_cast<int>(s.data.size()));
    }
    EXPECT_EQ(audio, c.audio_lengths);
    EXPECT_EQ(recorder_.Marks(), (std::vector<std::string>{"K0", "K500", "end"}));
  }
}

TEST_F(IndiSession, Scale) {
  Write("a");
  Start(List(Entry("a", 0, 2)), 0);
  const struct {
    double scale;
    int result;
    bool reverse;
  } kCases[] = {{12.0, 1, false}, {0.5, 0, false}, {-2.0, 1, true}, {2.0, 1, false}, {-12.0, 1, true}};
  for (const auto& c : kCases) {
    EXPECT_EQ(session_->SetScale(c.scale, c.scale < 0), c.result) << c.scale;
    EXPECT_EQ(session_->reverse(), c.reverse) << c.scale;
  }
}

TEST_F(IndiSession, ListedFilesOutsideTheRecordingFolderAreNotKept) {
  Write("a");
  const std::string outside = "<list><path>" + dir_.string() + "/../</path><name>x</name>"
                              "<startDate>20260101100000</startDate><endDate>20260101100002</endDate></list>";
  EXPECT_EQ(session_->UpdateFileList(List(outside)), 0);
  EXPECT_EQ(session_->ListSize(), 0u);
  EXPECT_EQ(session_->UpdateFileList(List(outside + Entry("a", 0, 2))), 1);
  EXPECT_EQ(session_->ListSize(), 1u);
}

}  // namespace
