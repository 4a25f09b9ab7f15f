// CMP4File against files that ffmpeg makes at test time: the sample table
// it reads must be the one ffprobe reports (edit lists ignored on both
// sides), and the codec rules and ranges must hold.
#include "streaming/vod/mp4_file.h"
#include "streaming/vod/mp4_box_check.h"

#include "streaming/vod/tests/test_media.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace QWVODSESION {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;  // NOLINT: the test's media files

std::vector<Packet> Probe(const std::string& path, int stream) {
  std::string cmd = "ffprobe -v error -ignore_editlist 1 -select_streams " +
                    std::to_string(stream) +
                    " -show_entries packet=pts,dts,duration,size,flags -of csv=p=0 " + path;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  std::vector<Packet> out;
  char line[256];
  while (p && fgets(line, sizeof line, p.get())) {
    // A field ffprobe can't give reads "N/A" (the duration of a fragment's
    // first audio sample): it counts as 0.
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string item; std::getline(fields, item, ',');) f.push_back(item);
    if (f.size() != 5) continue;
    auto number = [](const std::string& text) { return std::atoll(text.c_str()); };
    out.push_back({number(f[0]), number(f[1]), number(f[2]), number(f[3]), f[4][0] == 'K'});
  }
  return out;
}

struct FileCase {
  const char* name;
  std::string command;  // makes the file: "{out}" stands for its path
  int video_stream;     // ffprobe's stream index of the video, -1 none
  int audio_stream;
  const char* video_codec;
  const char* audio_codec;
};

std::string Ffmpeg(const std::string& args) {
  return "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " {out}";
}

// Cases are named by their file in gtest's output.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class Mp4FileTable : public testing::TestWithParam<FileCase> {};

// Every sample as ffprobe reads it, in order, as many as the file's boxes
// state; then a seek into the last part of the file lands on the key frame
// there, a seek back to the start and forward again reads the same samples,
// and playback from there reads to the end and no further.
TEST_P(Mp4FileTable, SamplesMatchFfprobe) {
  const FileCase& c = GetParam();
  std::string path = MakeBy(c.name, c.command);
  ASSERT_FALSE(path.empty());
  CMP4File file;
  ASSERT_EQ(file.Open(path), 0);
  EXPECT_EQ(file.video().codec_name, c.video_codec);
  EXPECT_EQ(file.audio().codec_name, c.audio_codec);
  const Mp4BoxCheck stated = CheckMp4File(path);
  struct Track { tTrackInfo* info; int stream; } tracks[] = {
      {&file.video(), c.video_stream}, {&file.audio(), c.audio_stream}};
  for (const Track& t : tracks) {
    if (t.stream < 0) {
      EXPECT_EQ(t.info->track_id, -1);
      continue;
    }
    SCOPED_TRACE(t.stream);
    t.info->in_use = 1;
    std::vector<Packet> want = Probe(path, t.stream);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(t.info->sample_count, want.size());
    EXPECT_EQ(stated.track_samples.at(static_cast<std::uint32_t>(t.info->track_id)), want.size());
    std::vector<std::uint8_t> data;
    tMp4Sample s;
    auto expect_sample = [&](std::uint32_t n) {
      ASSERT_EQ(file.ReadSample(t.info->track_id, n, &data, &s), 1) << c.name << " " << n;
      const Packet& w = want[n - 1];
      EXPECT_EQ(s.start, w.dts) << c.name << " " << n;
      EXPECT_EQ(s.start + s.rendering_offset, w.pts) << c.name << " " << n;
      EXPECT_EQ(s.size, w.size) << c.name << " " << n;
      EXPECT_EQ(data.size(), w.size);
      EXPECT_EQ(s.sync, w.key) << c.name << " " << n;
    };
    for (std::uint32_t n = 1; n <= want.size() && !HasFatalFailure(); ++n) expect_sample(n);
    EXPECT_EQ(file.ReadSample(t.info->track_id, want.size() + 1, &data, &s), 0);

    std::size_t late = want.size() * 5 / 6;
    std::size_t key = late;
    while (key > 0 && !want[key].key) --key;
    std::uint32_t n = 0;
    ASSERT_EQ(file.GetSampleIdFromTime(want[late].dts, t.info->track_id, &n), 1);
    EXPECT_EQ(n, key + 1);
    expect_sample(n);
    expect_sample(1);
    std::uint32_t read = 0;
    while (file.ReadSample(t.info->track_id, n + read, &data, &s) == 1) ++read;
    EXPECT_EQ(n + read, want.size() + 1);
    EXPECT_EQ(t.info->sample_count, want.size());
  }
  file.BuildSdp(0, 0);
  std::string sdp = file.GetSdp();
  EXPECT_NE(sdp.find("c=IN IP4 0.0.0.0\r\n"), std::string::npos);
  EXPECT_NE(sdp.find("s=" + std::string(c.name) + "\r\n"), std::string::npos) << sdp;
  EXPECT_EQ(sdp.find(Dir()), std::string::npos);
  EXPECT_NE(sdp.find("a=range:npt=0-6."), std::string::npos) << sdp;
}

std::string CaseName(const testing::TestParamInfo<FileCase>& i) {
  std::string n = i.param.name;
  for (char& ch : n) if (ch == '.') ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, Mp4FileTable,
    testing::Values(
        FileCase{"h264_aac.mp4", Ffmpeg(std::string(kVideo) + kAudio + kH264 + "-c:a aac -ac 2"), 0, 1,
                 "avc1", "mp4a"},
        FileCase{"h264.mp4", Ffmpeg(std::string(kVideo) + kH264), 0, -1, "avc1", ""},
        FileCase{"aac.mp4", Ffmpeg(std::string(kAudio) + "-c:a aac"), -1, 0, "", "mp4a"},
        FileCase{"mpeg4.mp4", Ffmpeg(std::string(kVideo) + "-c:v mpeg4 -g 25"), 0, -1, "mp4v", ""},
        FileCase{"mp3.mp4", Ffmpeg(std::string(kAudio) + "-c:a libmp3lame -ac 1"), -1, 0, "", "mp4a"}),
    CaseName);

// Fragmented files, with and without segment indexes.
std::vector<FileCase> LayoutCases() {
  std::vector<FileCase> cases;
  for (const Layout& l : FragmentedLayouts()) {
    cases.push_back({l.name, l.command, 0, l.audio ? 1 : -1, "avc1", l.audio ? "mp4a" : ""});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, Mp4FileTable, testing::ValuesIn(LayoutCases()), CaseName);

TEST(Mp4File, DescriptionsOfH264AndAac) {
  std::string path = H264Aac();
  ASSERT_FALSE(path.empty());
  CMP4File file;
  ASSERT_EQ(file.Open(path), 0);
  const tTrackInfo& v = file.video();
  EXPECT_EQ(v.payload_type, 102);
  EXPECT_EQ(v.width, 160);
  EXPECT_EQ(v.height, 120);
  EXPECT_EQ(v.profile_level_id.size(), 6u);
  EXPECT_NE(v.sdp.find("a=framesize:102 160-120\r\n"), std::string::npos) << v.sdp;
  EXPECT_NE(v.sdp.find("sprop-parameter-sets=Z"), std::string::npos) << v.sdp;
  const tTrackInfo& a = file.audio();
  EXPECT_EQ(a.payload_type, 110);
  EXPECT_EQ(a.sample_rate, 44100);
  EXPECT_EQ(a.channels, 2);
  EXPECT_EQ(a.param_text, "400024203FC0");
  EXPECT_NE(a.sdp.find("a=rtpmap:110 MP4A-LATM/44100/2\r\n"), std::string::npos) << a.sdp;
  // Only tracks in use are described in the session.
  file.video().in_use = 1;
  file.BuildSdp(0, 0);
  EXPECT_EQ(file.GetSdp().find("m=audio"), std::string::npos);
  EXPECT_NE(file.GetSdp().find("m=video"), std::string::npos);
}

TEST(Mp4File, Mpeg4VisualCarriesItsConfigurationInHex) {
  std::string path = Make("mpeg4.mp4", std::string(kVideo) + "-c:v mpeg4 -g 25");
  ASSERT_FALSE(path.empty());
  CMP4File file;
  ASSERT_EQ(file.Open(path), 0);
  const tTrackInfo& v = file.video();
  EXPECT_EQ(v.payload_type, 97);
  EXPECT_EQ(v.rtp_clock, 1000u);
  ASSERT_FALSE(v.param_text.empty());
  // The VOS start code, in upper-case hexadecimal.
  EXPECT_EQ(v.param_text.substr(0, 8), "000001B0") << v.param_text;
  // The picture size on a line of its own: inside the fmtp line it would
  // hide the configuration from clients.
  EXPECT_NE(v.sdp.find("a=framesize:97 160-120\r\na=fmtp:97 profile-level-id=8;config=" + v.param_text +
                       "\r\n"),
            std::string::npos) << v.sdp;
  file.Close();
  EXPECT_EQ(file.GetSdp(), "");
  EXPECT_EQ(file.video().track_id, -1);
}

TEST(Mp4File, MonoMp3IsAnnouncedWithOneChannel) {
  std::string path = Make("mp3.mp4", std::string(kAudio) + "-c:a libmp3lame -ac 1");
  ASSERT_FALSE(path.empty());
  CMP4File file;
  ASSERT_EQ(file.Open(path), 0);
  EXPECT_EQ(file.audio().channels, 1);
  EXPECT_NE(file.audio().sdp.find("a=rtpmap:14 MPA/90000/1\r\n"), std::string::npos);
}

TEST(Mp4File, UnsupportedCodecsAreRefusedWithTwo) {
  std::string h263 = Make("h263.3gp", "-f lavfi -i testsrc2=size=176x144:rate=25:duration=1 -c:v h263");
  ASSERT_FALSE(h263.empty());
  CMP4File file;
  EXPECT_EQ(file.Open(h263), 2);
}

TEST(Mp4File, TextTrackBesideTheMediaIsSkipped) {
  std::string srt = Dir() + "/a" + std::to_string(getpid()) + ".srt";
  std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:01,000\nhello\n";
  std::string path = Make("text.mp4", std::string(kVideo) + "-i " + srt + " " + kH264 +
                                          "-c:s mov_text -map 0 -map 1");
  fs::remove(srt);
  ASSERT_FALSE(path.empty());
  CMP4File file;
  EXPECT_EQ(file.Open(path), 0);
  EXPECT_NE(file.video().track_id, -1);
}

TEST(Mp4File, RangeStartsAtTheKeyFrameBeforeTheStart) {
  std::string path = H264Aac();
  ASSERT_FALSE(path.empty());
  CMP4File file;
  ASSERT_EQ(file.Open(path), 0);
  file.video().in_use = file.audio().in_use = 1;
  file.BuildSdp(2500, 0);  // key frames every second: video starts at 2 s
  EXPECT_TRUE(file.has_range());
  const tTrackInfo& v = file.video();
  EXPECT_EQ(v.range_start_offset, 50u);
  EXPECT_EQ(v.range_time_offset, 2u * v.time_base);
  std::vector<std::uint8_t> data;
  tMp4Sample s;
  ASSERT_EQ(file.ReadSample(v.track_id, 1, &data, &s), 1);
  EXPECT_TRUE(s.sync);
  EXPECT_EQ(s.start, 0);
  EXPECT_EQ(file.range_length(), 4000u);
  // A bounded range stops before its end sample.
  file.BuildSdp(1000, 2000);
  std::uint32_t end = file.video().range_end_sample - file.video().range_start_offset;
  EXPECT_EQ(end, 51u);
  EXPECT_EQ(file.ReadSample(v.track_id, end - 1, &data, &s), 1);
  EXPECT_EQ(file.ReadSample(v.track_id, end, &data, &s), 0);
  // Seeking inside the range: the key frame at or before 1.5 s into it.
  std::uint32_t n = 0;
  ASSERT_EQ(file.GetSampleIdFromTime(v.time_base * 3 / 2, v.track_id, &n), 1);
  EXPECT_EQ(n, 26u);
}

TEST(Mp4File, RangePastAShortAudioTrackEndsOnlyThatTrack) {
  std::string path = Make("short_audio.mp4",
      std::string(kVideo) + "-f lavfi -i sine=sample_rate=44100:duration=2 " + kH264 + "-c:a aac");
  ASSERT_FALSE(path.empty());
  CMP4File file;
  ASSERT_EQ(file.Open(path), 0);
  file.video().in_use = file.audio().in_use = 1;
  file.BuildSdp(1000, 4000);
  std::vector<std::uint8_t> data;
  tMp4Sample s;
  std::uint32_t audio = 0, video = 0;
  while (file.ReadSample(file.audio().track_id, audio + 1, &data, &s)) ++audio;
  while (file.ReadSample(file.video().track_id, video + 1, &data, &s)) ++video;
  EXPECT_NEAR(audio, 44100 / 1024, 3u);  // the second of audio left after 1 s
  EXPECT_EQ(video, 100u);
}

// Damaged and unusual files: refused or played, never a crash (this suite
// also runs under ASan).
TEST(Mp4File, HostileFilesAreRefusedOrPlayed) {
  std::string good = H264Aac();
  std::string fragmented = Make("frag.mp4", std::string(kVideo) + kH264 +
                                                "-movflags frag_keyframe+empty_moov");
  std::string faststart = Make("fast.mp4", std::string(kVideo) + kH264 + "-movflags faststart");
  ASSERT_FALSE(good.empty() || fragmented.empty() || faststart.empty());
  std::ifstream in(good, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  auto write = [](const std::string& name, const std::string& b) {
    std::string p = Dir() + "/" + name;
    std::ofstream(p, std::ios::binary) << b;
    return p;
  };
  // A sample size in the stsz table raised to 256 MB.
  std::string huge = bytes;
  std::size_t stsz = huge.find("stsz");
  ASSERT_NE(stsz, std::string::npos);
  std::size_t first = stsz + 4 + 4 + 4 + 4;  // version+flags, sample size, count
  huge[first] = 0x10;
  struct Case { std::string path; bool opens; } cases[] = {
      {write("empty.mp4", ""), false},
      {write("truncated.mp4", bytes.substr(0, bytes.size() / 2)), false},
      {write("huge.mp4", huge), true},
      {fragmented, true},
      {faststart, true},
      {Dir() + "/missing.mp4", false}};
  for (const Case& c : cases) {
    CMP4File file;
    int rc = file.Open(c.path);
    EXPECT_EQ(rc == 0, c.opens) << c.path;
    if (rc != 0) continue;
    file.video().in_use = file.audio().in_use = 1;
    file.BuildSdp(0, 0);
    std::vector<std::uint8_t> data;
    tMp4Sample s;
    std::uint32_t n = 0;
    while (n < 1000 && file.ReadSample(file.video().track_id, n + 1, &data, &s)) ++n;
    EXPECT_LE(data.capacity(), Mp4Demuxer::kMaxSampleBytes) << c.path;
  }
}

}  // namespace
}  // namespace QWVODSESION
