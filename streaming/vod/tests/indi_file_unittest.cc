// CIndifile over recordings written by the test's fixture writer.
#include "streaming/vod/indi_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "streaming/vod/tests/recording_writer.h"

namespace QWVODSESION {
namespace {

using testing_support::RecordingWriter;
namespace fs = std::filesystem;

class IndiFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("indifile_" + std::to_string(getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    path_ = (dir_ / "rec").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Key frames at 1000, 2000, 3000 and 4000; each group: I, A, P, A, P.
  RecordingWriter FourGops() {
    RecordingWriter w;
    w.Gops(1000, 5000);
    return w;
  }
  // Reads frames until the reader stops: the times handed out.
  std::vector<std::uint32_t> Drain(CIndifile* f, std::vector<int>* tracks = nullptr) {
    std::vector<std::uint32_t> times;
    std::vector<std::uint8_t> frame;
    tFrameInfo info;
    while (times.size() < 100 && f->ReadFrame(&frame, &info)) {
      times.push_back(info.time);
      if (tracks) tracks->push_back(info.track_id);
    }
    return times;
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(IndiFile, OpenNeedsTheDataFile) {
  FourGops().Write(path_);
  fs::remove(path_ + ".itd");
  CIndifile f;
  EXPECT_EQ(f.Open(path_), 1);
  EXPECT_EQ(f.GetSdp(), "");
}

TEST_F(IndiFile, DescriptionsAndSessionDescription) {
  RecordingWriter w = FourGops();
  w.channels = 2;
  w.Write(path_);
  CIndifile f;
  ASSERT_EQ(f.Open(path_), 0);
  EXPECT_EQ(f.video().profile_level_id, "42001e");
  EXPECT_EQ(f.video().track_id, 2);
  EXPECT_EQ(f.audio().param_text, "400023203FC0");  // 48000 Hz stereo
  f.video().in_use = f.audio().in_use = 1;
  ASSERT_EQ(f.BuildSdp(0, 0), 1);
  EXPECT_EQ(f.range_length(), 5000u);
  std::string sdp = f.GetSdp();
  EXPECT_NE(sdp.find("a=range:npt={{RANGE}}\r\nc=IN IP4 0.0.0.0\r\n"), std::string::npos);
  EXPECT_NE(sdp.find("a=framesize:96 320-240\r\n"), std::string::npos) << sdp;
  EXPECT_NE(sdp.find("sprop-parameter-sets=" + w.sprop + "\r\nb=AS:50000\r\n"), std::string::npos);
  EXPECT_NE(sdp.find("bitrate=64000; cpresent=0; config=400023203FC0\r\nb=AS:64\r\n"),
            std::string::npos) << sdp;
  EXPECT_LT(sdp.find("m=audio"), sdp.find("m=video"));
  // Ranges: from a key frame; past the end, up to the duration.
  f.BuildSdp(1500, 2000);
  EXPECT_EQ(f.range_start(), 1000u);
  EXPECT_EQ(f.range_length(), 2000u);
  f.BuildSdp(9000, 9000);
  EXPECT_LE(f.range_length(), 5000u);
}

TEST_F(IndiFile, SeeksToKeyFrames) {
  FourGops().Write(path_);
  struct Case { bool reverse; std::uint32_t time; int ok; std::uint32_t lands; };
  const Case cases[] = {
      {false, 1500, 1, 2000}, {true, 1500, 1, 1000}, {false, 4000, 1, 4000},
      {false, 4001, 0, 0},    {true, 999, 0, 0},     {true, 1000, 1, 1000},     {true, 9999, 1, 4000},
  };
  for (const Case& c : cases) {
    CIndifile f;
    f.set_reverse(c.reverse);
    ASSERT_EQ(f.Open(path_), 0);
    std::uint32_t t = 0;
    EXPECT_EQ(f.Seek(c.time, &t), c.ok) << c.reverse << " " << c.time;
    if (c.ok) {
      EXPECT_EQ(t, c.lands) << c.reverse << " " << c.time;
    }
  }
}

TEST_F(IndiFile, ForwardPlayHandsOutEveryRecordThenEnds) {
  FourGops().Write(path_);
  CIndifile f;
  ASSERT_EQ(f.Open(path_), 0);
  std::uint32_t t = 0;
  ASSERT_EQ(f.Seek(3000, &t), 1);
  // Seeking to where playback stands reads nothing new.
  ASSERT_EQ(f.Seek(3000, &t), 1);
  std::vector<int> tracks;
  std::vector<std::uint32_t> times = Drain(&f, &tracks);
  ASSERT_EQ(times.size(), 10u);
  EXPECT_EQ(times.front(), 3000u);
  EXPECT_EQ(times.back(), 4666u);
  EXPECT_EQ(tracks, (std::vector<int>{2, 1, 2, 1, 2, 2, 1, 2, 1, 2}));
  std::vector<std::uint8_t> frame;
  tFrameInfo info;
  EXPECT_EQ(f.ReadFrame(&frame, &info), 0);
}

TEST_F(IndiFile, FastAndReversePlayDeliverKeyFramesOnly) {
  FourGops().Write(path_);
  struct Case { double scale; bool reverse; std::uint32_t seek; std::vector<std::uint32_t> times; };
  const Case cases[] = {
      // Scale 4: two entries a step, playback time at a quarter of the pace.
      {4, false, 1000, {3000, 3250}},
      // Backwards at 1x: one key frame a step, time growing from the base.
      {1, true, 4500, {4000, 5000, 6000, 7000}},
      {4, true, 4000, {2000, 2250}},
      // A scale below 1 plays at the recorded pace.
      {0.5, false, 4000, {4000, 4332, 4333, 4665, 4666}},
  };
  for (const Case& c : cases) {
    CIndifile f;
    f.set_reverse(c.reverse);
    f.set_scale(c.scale);
    ASSERT_EQ(f.Open(path_), 0);
    std::uint32_t t = 0;
    ASSERT_EQ(f.Seek(c.seek, &t), 1);
    EXPECT_EQ(Drain(&f), c.times) << c.scale << " " << c.reverse;
  }
}

TEST_F(IndiFile, GrowingRecordingPicksUpNewKeyFrames) {
  RecordingWriter w;
  w.Gops(1000, 3000);
  w.Write(path_);
  CIndifile f;
  f.set_growing(true);
  f.set_scale(4);
  ASSERT_EQ(f.Open(path_), 0);
  std::uint32_t t = 0;
  ASSERT_EQ(f.Seek(1000, &t), 1);
  EXPECT_EQ(t, 2000u);
  w.Gops(3000, 6000);  // the recorder goes on writing
  w.Write(path_);
  std::vector<std::uint32_t> times = Drain(&f);
  EXPECT_EQ(times, (std::vector<std::uint32_t>{2000, 2500, 2750}));
}

TEST_F(IndiFile, DamagedRecordingsFailCleanly) {
  RecordingWriter w = FourGops();
  std::string whole = w.data;
  // A key frame pointing past the data file.
  w.keys[1].second = 1u << 30;
  w.Write(path_);
  CIndifile f;
  ASSERT_EQ(f.Open(path_), 0);
  std::uint32_t t = 0;
  EXPECT_EQ(f.Seek(2000, &t), 0);
  // A record whose length runs past the end of the file.
  w = FourGops();
  w.data = whole.substr(0, whole.size() - 1);
  w.Write(path_);
  ASSERT_EQ(f.Open(path_), 0);
  ASSERT_EQ(f.Seek(4000, &t), 1);
  EXPECT_EQ(Drain(&f).size(), 4u);
  // No index at all: nothing to seek to.
  fs::remove(path_ + ".iti");
  ASSERT_EQ(f.Open(path_), 0);
  EXPECT_EQ(f.Seek(0, &t), 0);
  EXPECT_EQ(f.FindKeyTime(1000), 0);
}

}  // namespace
}  // namespace QWVODSESION
