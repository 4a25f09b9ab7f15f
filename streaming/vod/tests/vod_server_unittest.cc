// Video on demand through the whole server: MP4 files made by ffmpeg are
// played by ffmpeg over RTSP/TCP, and what arrives is held against what
// ffprobe reads from the file itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "streaming/server/server_api.h"
#include "streaming/server/tests/loopback_exchange.h"
#include "streaming/server/tests/rtsp_peer.h"
#include "streaming/server/tests/temp_folder.h"
#include "streaming/server/tests/test_server.h"
#include "streaming/vod/tests/hostile_media.h"
#include "streaming/vod/tests/rtsp_exchange.h"
#include "streaming/vod/tests/test_media.h"
#include "streaming/vod/tests/vod_server_suite.h"
#include "streaming/vod/vod_man.h"

namespace {

using namespace QWVODSESION::testing_support;  // NOLINT: the test's media files

struct Packet {
  std::string type;  // "video" or "audio"
  double time = 0;
  int size = 0;
  bool key = false;
};

// The packets of a file as ffprobe reads them, in file order.
std::vector<Packet> FilePackets(const std::string& path) {
  std::vector<Packet> packets;
  std::istringstream in(CommandOutput("ffprobe -v error -show_entries packet=codec_type,pts_time,size,flags -of csv=p=0 " + path));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ls(line);
    for (std::string item; std::getline(ls, item, ',');) f.push_back(item);
    if (f.size() < 4) continue;
    Packet p;
    p.type = f[0];
    p.time = f[1] == "N/A" ? 0 : std::stod(f[1]);
    p.size = std::stoi(f[2]);
    p.key = f[3].find('K') != std::string::npos;
    packets.push_back(p);
  }
  return packets;
}

// The packets ffmpeg copies from an RTSP URL (framecrc: one line each,
// the stream's media type and time base from the header). ffmpeg ends at
// the end of the file (an RTCP BYE per track), or 2 s after the data
// stops.
std::vector<Packet> StreamPackets(const std::string& url, const std::string& before_input = "") {
  const std::string out = CommandOutput("ffmpeg -nostdin -v error -rtsp_transport tcp -timeout 2000000 " + before_input + " -i " + url +
                              " -c copy -f framecrc -");
  std::map<int, std::string> types;
  std::map<int, double> time_base;
  std::vector<Packet> packets;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    int stream = 0;
    char type[16] = "";
    if (std::sscanf(line.c_str(), "#media_type %d: %15s", &stream, type) == 2) {
      types[stream] = type;
      continue;
    }
    int num = 0, den = 0;
    if (std::sscanf(line.c_str(), "#tb %d: %d/%d", &stream, &num, &den) == 3 && den != 0) {
      time_base[stream] = static_cast<double>(num) / den;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    long long dts = 0, pts = 0, duration = 0;
    int size = 0;
    if (std::sscanf(line.c_str(), "%d, %lld, %lld, %lld, %d", &stream, &dts, &pts, &duration, &size) != 5) continue;
    Packet p;
    p.type = types[stream];
    p.size = size;
    p.time = static_cast<double>(pts) * time_base[stream];
    packets.push_back(p);
  }
  return packets;
}

int Count(const std::vector<Packet>& packets, const std::string& type) {
  int n = 0;
  for (const Packet& p : packets) n += p.type == type;
  return n;
}

// Sends one request and gives back the reply's status line; the
// connection stays open when `keep` takes it.
std::string StatusOf(int port, const std::string& request, int* keep = nullptr) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      send(s, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
    timeval tv{20, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[2048];
    while (reply.find("\r\n") == std::string::npos) {
      const ssize_t n = recv(s, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, static_cast<std::size_t>(n));
    }
  }
  if (keep) {
    *keep = s;
  } else {
    close(s);
  }
  return reply.substr(0, reply.find("\r\n"));
}

// 10 s of moving picture (25 frames a second) and of sound whose pitch
// tells the second: 300 Hz in the first, 100 Hz more in each next one.
constexpr int kToneRate = 48000;
constexpr char kToneSound[] = "-f lavfi -i 'aevalsrc=sin(2*PI*(300+100*floor(t))*t):s=48000:d=10' ";
const std::string kToneSource = std::string("-f lavfi -i testsrc2=size=160x120:rate=25:duration=10 ") + kToneSound;
const std::string kToneCodecs =
    "-c:v libx264 -preset ultrafast -g 50 -keyint_min 50 -sc_threshold 0 -bf 2 -pix_fmt yuv420p -c:a aac -ac 1 ";

class VodServer : public VodServerSuite {
 protected:
  static void SetUpTestSuite() {
    const std::string vod = MakeVodFolder();
    std::filesystem::create_directories(root_->file("hostile"));
    // Key frames every 3 s, so that a seek to 5 s has one to go back to.
    const std::string files[][2] = {
        {"a.mp4", H264Aac()},
        {"video.mp4", Make("h264_only.mp4", std::string(kVideo) + kH264)},
        {"audio.mp4", Make("aac_only.mp4", std::string(kAudio) + "-c:a aac -ac 2")},
        {"mpeg4.mp4", Make("mpeg4.mp4", std::string(kVideo) + "-c:v mpeg4 -g 25")},
        {"mp3.mp4", Make("mp3.mp4", std::string(kAudio) + "-c:a libmp3lame -b:a 64k")},
        {"gop3.mp4", Make("gop3.mp4", std::string("-f lavfi -i testsrc2=size=160x120:rate=25:duration=8 ") + kAudio +
                                          "-c:v libx264 -preset ultrafast -g 75 -keyint_min 75 -sc_threshold 0 "
                                          "-pix_fmt yuv420p -c:a aac -ac 1")},
        {"h263.mp4", Make("h263.mp4", "-f lavfi -i testsrc2=size=176x144:rate=25:duration=2 -c:v h263 -f mov")},
        // Sound that steps in pitch each second, with a key frame every
        // 2 s, as a whole file, fragmented and alone.
        {"tone.mp4", Make("tone.mp4", kToneSource + kToneCodecs + "-movflags +faststart")},
        {"tone_dash.mp4", Make("tone_dash.mp4", kToneSource + kToneCodecs + "-movflags dash")},
        {"tone_cmaf.mp4", Make("tone_cmaf.mp4", kToneSource + kToneCodecs + "-movflags cmaf")},
        {"tone_audio.mp4", Make("tone_audio.mp4", std::string(kToneSound) + "-c:a aac")}};
    for (const auto& f : files) {
      if (f[1].empty()) return;
      std::filesystem::copy_file(f[1], vod + "/" + f[0]);
    }
    // Fragmented files: with a segment index before each fragment, with one
    // up front, in the CMAF layout and from GStreamer.
    for (const Layout& l : FragmentedLayouts()) {
      for (const char* name : kLayouts) {
        if (std::string(l.name) != name) continue;
        const std::string made = MakeBy(l.name, l.command);
        if (made.empty()) return;
        std::filesystem::copy_file(made, vod + "/" + l.name);
      }
    }
    if (!WriteHostileFiles(root_->file("hostile"))) return;
    // A playable file outside the VOD folder that no URL may reach.
    std::filesystem::copy_file(files[0][1], root_->file("outside.mp4"));
    // With the HTTP server, whose status page counts the VOD sessions.
    StartServer(0x5 | kHttpServer,
                "[SS_RTSPSVR]\ntaskthread=2\n[SS_VOD]\ntaskthread=2\nopenerThread=1\nmaxSession=2\n[SS_HTTP]\ntaskthread=1\n"
                "[publish]\nname=vod,hostile\n[vod]\ntype=2\npath=" + vod + "\n[hostile]\ntype=2\npath=" +
                    root_->file("hostile") + "\n");
  }
  void SetUp() override {
    VodServerSuite::SetUp();
    if (IsSkipped()) return;
    // The tests count on both slots (maxSession) being free at their start.
    ASSERT_TRUE(NoSessionLeft());
  }
  static ::testing::AssertionResult NoSessionLeft() { return VodCountsAre(0, 0); }

  static constexpr const char* kLayouts[] = {"dash.mp4", "global_sidx.mp4", "cmaf.mp4", "gst_mp4mux.mp4"};
};

std::vector<Packet> OfType(const std::vector<Packet>& packets, const std::string& type) {
  std::vector<Packet> out;
  for (const Packet& p : packets) {
    if (p.type == type) out.push_back(p);
  }
  return out;
}

// Each file's packets, track by track, as ffprobe reads them in the file:
// as many, each at its own time to the millisecond. Times are compared
// from each track's fourth packet on: ffmpeg's RTP reader takes a
// timestamp of 0 for "no base yet", so on a track that starts at time 0
// the first packets come out without a time or at a neighbour's (the
// session tests hold every frame's RTP timestamp to the file's).
void ExpectWhole(const std::string& path, const std::string& url, const std::vector<std::string>& types) {
  const std::vector<Packet> file = FilePackets(path);
  const std::vector<Packet> got = StreamPackets(url);
  ASSERT_FALSE(file.empty());
  for (const std::string& type : types) {
    SCOPED_TRACE(type);
    const std::vector<Packet> want = OfType(file, type), have = OfType(got, type);
    ASSERT_EQ(have.size(), want.size());
    constexpr std::size_t kFrom = 3;
    ASSERT_GT(want.size(), kFrom);
    int wrong = 0;
    for (std::size_t i = kFrom; i < want.size() && wrong < 5; ++i) {
      const double w = want[i].time - want[kFrom].time, h = have[i].time - have[kFrom].time;
      if (std::abs(w - h) > 0.0015) {
        ADD_FAILURE() << "packet " << i << ": at " << h << " s, in the file at " << w << " s";
        ++wrong;
      }
    }
  }
}

TEST_F(VodServer, EveryPacketOfTheFileArrives) {
  const struct {
    const char* name;
    std::vector<std::string> types;
  } kFiles[] = {{"a.mp4", {"video", "audio"}}, {"video.mp4", {"video"}}, {"audio.mp4", {"audio"}},
                {"mpeg4.mp4", {"video"}}, {"mp3.mp4", {"audio"}}};
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.name);
    ExpectWhole(root_->file(std::string("vod/") + f.name), Url(f.name), f.types);
  }
}

TEST_F(VodServer, SeekStartsAtTheKeyFrameBefore) {
  const std::vector<Packet> file = FilePackets(root_->file("vod/gop3.mp4"));
  const Packet* key = nullptr;
  int from_key = 0;
  for (const Packet& p : file) {
    if (p.type == "video" && p.key && p.time <= 5.0) key = &p;
  }
  ASSERT_NE(key, nullptr);
  ASSERT_GT(key->time, 0.0);  // not the first key frame: the seek must skip some
  for (const Packet& p : file) from_key += p.type == "video" && p.time >= key->time - 1e-6;
  const std::vector<Packet> got = StreamPackets(Url("gop3.mp4"), "-ss 5");
  int first = -1;
  for (std::size_t i = 0; i < got.size() && first < 0; ++i) {
    if (got[i].type == "video") first = static_cast<int>(i);
  }
  ASSERT_GE(first, 0);
  EXPECT_EQ(got[first].size, key->size);
  EXPECT_EQ(Count(got, "video"), from_key);
}

// Fragmented files play to their last packet, whether segment indexes
// cover them or not.
TEST_F(VodServer, EveryPacketOfAFragmentedFileArrives) {
  for (const char* name : kLayouts) {
    SCOPED_TRACE(name);
    ExpectWhole(root_->file(std::string("vod/") + name), Url(name), {"video", "audio"});
  }
}

// A PLAY from 4.5 s lands in the file's fifth fragment of six: video starts
// at the key frame at or before 4.5 s (in decode time, as the file's sample
// table has it) and goes on to the end.
TEST_F(VodServer, ASeekLandsInALateFragment) {
  constexpr double kSeek = 4.5;
  for (const char* name : kLayouts) {
    SCOPED_TRACE(name);
    std::istringstream in(CommandOutput("ffprobe -v error -ignore_editlist 1 -select_streams v -show_entries "
                                "packet=dts_time,size,flags -of csv=p=0 " + root_->file(std::string("vod/") + name)));
    struct Frame {
      double dts;
      int size;
      bool key;
    };
    std::vector<Frame> frames;
    for (std::string line; std::getline(in, line);) {
      double dts = 0;
      int size = 0;
      char flags[8] = "";
      if (std::sscanf(line.c_str(), "%lf,%d,%7s", &dts, &size, flags) == 3) frames.push_back({dts, size, flags[0] == 'K'});
    }
    std::size_t key = frames.size();
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (frames[i].key && frames[i].dts <= kSeek) key = i;
    }
    ASSERT_LT(key, frames.size());
    ASSERT_GE(frames[key].dts, 4.0);  // in the fifth fragment
    const std::vector<Packet> got = StreamPackets(Url(name), "-ss " + std::to_string(kSeek));
    const std::vector<Packet> video = OfType(got, "video");
    ASSERT_FALSE(video.empty());
    EXPECT_EQ(video.front().size, frames[key].size);
    EXPECT_EQ(video.size(), frames.size() - key);
    EXPECT_GT(Count(got, "audio"), 0);
  }
}

// A seek after a pause: the PLAY answer's RTP-Info names, per track, the
// sequence number of the first packet the viewer then gets, and the RTP
// time at the answer's Range: the video's first packet is the key frame
// shown then; the audio's first frame is the one heard then, so it starts
// at most a frame (1024 samples) before, or, with the Range in whole
// milliseconds, up to a millisecond after. From the start (a seek before
// the second key frame) the first frame is the encoder's priming, a frame
// before the time 0. (H.264 with reordered frames, AAC, and each alone;
// whole files and fragmented ones.)
TEST_F(VodServer, RtpInfoAfterASeekNamesTheFirstPacketAndTheRtpTimeOfTheRange) {
  const struct {
    const char* file;
    double seek;
  } kCases[] = {{"a.mp4", 2.0},    {"gop3.mp4", 5.5},  {"gop3.mp4", 0.5},        {"video.mp4", 3.0},
                {"audio.mp4", 2.0}, {"cmaf.mp4", 3.5}, {"gst_mp4mux.mp4", 2.5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + " from " + std::to_string(c.seek));
    RtspPeer viewer(port_);
    const RtspPeer::Reply d = vod_test::Describe(viewer, Url(c.file));
    ASSERT_EQ(200, d.status);
    const std::vector<std::string> controls = vod_test::SetupInterleaved(viewer, Url(c.file), d.body);
    ASSERT_FALSE(controls.empty());
    vod_test::SeekAnswer a;
    ASSERT_NO_FATAL_FAILURE(vod_test::PlayAfterASeek(viewer, Url(c.file), controls, c.seek, 80, &a));
    for (std::size_t t = 0; t < controls.size(); ++t) {
      SCOPED_TRACE(controls[t]);
      const vod_test::RtpInfoEntry& e = a.info[controls[t]];
      const vod_test::RtpHead& first = a.first[static_cast<int>(t)];
      EXPECT_EQ(e.seq, first.sequence) << a.head;
      const auto ahead = static_cast<std::int32_t>(static_cast<std::uint32_t>(e.rtptime) - first.timestamp);
      if (controls[t] == vod_test::TrackControl(d.body, "video")) {
        EXPECT_EQ(ahead, 0) << a.head;
      } else {
        EXPECT_GE(ahead, -48) << a.head;  // a millisecond at up to 48 kHz
        EXPECT_LE(ahead, 1024) << a.head;
      }
    }
  }
}

// What ffmpeg decodes from a file or an RTSP URL played from `seek`
// seconds, at the times the source states (a file's presentation times; a
// stream's play range and RTP-Info): each picture's time (90 kHz) and
// checksum from the key frame before `seek` on, and the sound from `seek`
// on, mono at kToneRate.
struct Decoded {
  std::vector<std::pair<long long, std::string>> pictures;
  std::vector<std::int16_t> sound;
};

Decoded Decode(const std::string& source, double seek, bool video, const std::string& pcm) {
  const std::string from = std::to_string(seek);
  // A decode that writes nothing must not leave an earlier case's sound.
  std::filesystem::remove(pcm);
  const bool rtsp = source.rfind("rtsp:", 0) == 0;
  const std::string pictures =
      video ? "-map 0:v -fps_mode passthrough -enc_time_base 1/90000 -f framecrc - " : "";
  const std::string out =
      CommandOutput("ffmpeg -nostdin -v error -y " + std::string(rtsp ? "-rtsp_transport tcp -timeout 2000000 " : "") +
            "-ss " + from + " -noaccurate_seek -i " + source + " -copyts " + pictures + "-map 0:a -af atrim=start=" +
            from + " -ac 1 -ar " + std::to_string(kToneRate) + " -c:a pcm_s16le -f s16le " + pcm);
  Decoded d;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    long long dts = 0, pts = 0, duration = 0;
    int stream = 0, size = 0;
    char crc[16] = "";
    if (std::sscanf(line.c_str(), "%d, %lld, %lld, %lld, %d, %15s", &stream, &dts, &pts, &duration, &size, crc) == 6) {
      d.pictures.emplace_back(pts, crc);
    }
  }
  const std::string bytes = TempFolder::read(pcm);
  d.sound.resize(bytes.size() / 2);
  std::memcpy(d.sound.data(), bytes.data(), d.sound.size() * 2);
  return d;
}

// Where the sound changes pitch: the sample at the middle of the first
// window heard at the new pitch, with the pitches before and after (their
// index among the tones). The pitch of a window is the tone with the most
// power in it (Goertzel).
struct PitchStep {
  std::size_t at;
  int from, to;
};
constexpr std::size_t kPitchWindow = 512, kPitchHop = 128;

std::vector<PitchStep> PitchSteps(const std::vector<std::int16_t>& sound) {
  std::vector<PitchStep> steps;
  int last = -1;
  for (std::size_t i = 0; i + kPitchWindow <= sound.size(); i += kPitchHop) {
    int best = -1;
    double most = 0;
    for (int k = 0; k < 12; ++k) {
      const double w = 2 * std::cos(2 * M_PI * (300 + 100 * k) / kToneRate);
      double s1 = 0, s2 = 0;
      for (std::size_t j = i; j < i + kPitchWindow; ++j) {
        const double s0 = sound[j] + w * s1 - s2;
        s2 = s1;
        s1 = s0;
      }
      const double power = s1 * s1 + s2 * s2 - w * s1 * s2;
      if (power > most) {
        most = power;
        best = k;
      }
    }
    if (last >= 0 && best != last) steps.push_back({i + kPitchWindow / 2, last, best});
    last = best;
  }
  return steps;
}

// After a seek between key frames every track starts at the key frame's
// time, the time the PLAY answer's Range and RTP-Info name: what a viewer
// decodes is, at each time they give it, the file's own picture and sound
// of that time, up to the end of the file. Sound can start only at one of
// its frames (1024 samples), so it may be late by less than a frame; the
// pitch steps are placed to a hop of the pitch window.
TEST_F(VodServer, AfterASeekPictureAndSoundAreOfTheTimeTheyArePlayedAt) {
  const struct {
    const char* file;
    double seek;
    bool video;
  } kCases[] = {{"tone.mp4", 3.5, true},      {"tone.mp4", 7.0, true},       {"tone.mp4", 8.7, true},
                {"tone_dash.mp4", 7.0, true}, {"tone_cmaf.mp4", 5.5, true}, {"tone_audio.mp4", 7.3, false}};
  constexpr std::size_t kAudioFrame = 1024;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + " from " + std::to_string(c.seek));
    ASSERT_TRUE(NoSessionLeft());
    const Decoded want = Decode(root_->file(std::string("vod/") + c.file), c.seek, c.video, root_->file("want.pcm"));
    const Decoded got = Decode(Url(c.file), c.seek, c.video, root_->file("got.pcm"));
    if (c.video) {
      ASSERT_FALSE(want.pictures.empty());
      ASSERT_EQ(got.pictures.size(), want.pictures.size());
      // ffmpeg times the tracks by the sender reports, from the first,
      // which the server makes as the play's first frame leaves: the sound
      // frame that holds the start, up to a frame (21 ms) before it. Every
      // picture is then that much late, as is the sound (the pitch steps
      // below are placed to more than a frame). A report names the whole
      // millisecond it is made in, so the shift is known to a millisecond
      // (90 ticks) either way.
      ASSERT_GE(got.pictures.size(), 2u);
      const long long shift = got.pictures[1].first - want.pictures[1].first;
      EXPECT_GE(shift, -90);
      EXPECT_LE(shift, 1024 * 90000 / kToneRate + 90);
      for (std::size_t i = 0; i < want.pictures.size(); ++i) {
        EXPECT_EQ(got.pictures[i].second, want.pictures[i].second) << "picture " << i;
        // ffmpeg's RTP reader gives the first packet no time of its own;
        // the reports' times are whole milliseconds.
        if (i > 0) {
          EXPECT_NEAR(got.pictures[i].first - shift, want.pictures[i].first, 90) << "picture " << i;
        }
      }
    }
    // The steps after the first two frames: the first decoded frame of a
    // stream holds the decoder's start.
    std::vector<PitchStep> steps[2] = {PitchSteps(want.sound), PitchSteps(got.sound)};
    for (auto& list : steps) {
      while (!list.empty() && list.front().at < 2 * kAudioFrame) list.erase(list.begin());
    }
    ASSERT_FALSE(steps[0].empty());
    ASSERT_EQ(steps[1].size(), steps[0].size());
    for (std::size_t i = 0; i < steps[0].size(); ++i) {
      const PitchStep &w = steps[0][i], &g = steps[1][i];
      EXPECT_EQ(g.from, w.from);
      EXPECT_EQ(g.to, w.to);
      EXPECT_NEAR(static_cast<double>(g.at), static_cast<double>(w.at), kAudioFrame + kPitchHop)
          << "the step to " << 300 + 100 * w.to << " Hz";
    }
    EXPECT_NEAR(static_cast<double>(got.sound.size()), static_cast<double>(want.sound.size()), kAudioFrame);
  }
}

// The description of each file passes a strict SDP check, with the
// address the viewer reached as its origin.
TEST_F(VodServer, TheDescriptionIsWellFormedWithTheServersAddress) {
  for (const char* file : {"a.mp4", "video.mp4", "audio.mp4", "mpeg4.mp4", "mp3.mp4"}) {
    SCOPED_TRACE(file);
    RtspPeer viewer(port_);
    const RtspPeer::Reply d = vod_test::Describe(viewer, Url(file));
    ASSERT_EQ(200, d.status);
    const std::string path = root_->write(std::string(file) + ".sdp", d.body);
    EXPECT_EQ(CommandOutput("/usr/bin/python3 " SDP_CHECK " " + path, true), "origin=127.0.0.1\n") << d.body;
  }
}

TEST_F(VodServer, RefusedRequestsAreAnswered) {
  // A codec that cannot be sent, a missing file and paths that leave the
  // folder are all answered "not found".
  const std::string out = CommandOutput("ffprobe -v error -rtsp_transport tcp " + Url("h263.mp4"), true);
  EXPECT_NE(out.find("404"), std::string::npos) << out;
  for (const std::string& path : std::vector<std::string>{"vod/missing.mp4", "vod/../outside.mp4", "vod/sub/../../outside.mp4",
                                 "vod//" + root_->file("outside.mp4")}) {
    SCOPED_TRACE(path);
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port_) + "/" + path;
    const std::string status = StatusOf(port_, "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 2\r\nUser-Agent: test\r\nAccept: application/sdp\r\n\r\n");
    EXPECT_EQ(status.substr(0, 12), "RTSP/1.0 404") << status;
  }
  // The server still plays after the refusals.
  EXPECT_GT(Count(StreamPackets(Url("audio.mp4")), "audio"), 0);
}

TEST_F(VodServer, AtMostMaxSessionPlaybacksRunAtOnce) {
  // maxSession is 2: two DESCRIBEs are served and held, the third is
  // refused, and a slot frees when a viewer leaves.
  const std::string describe =
      "DESCRIBE " + Url("a.mp4") + " RTSP/1.0\r\nCSeq: 2\r\nUser-Agent: test\r\nAccept: application/sdp\r\n\r\n";
  int held[2] = {-1, -1};
  for (int& s : held) EXPECT_EQ(StatusOf(port_, describe, &s), "RTSP/1.0 200 OK");
  EXPECT_EQ(StatusOf(port_, describe).substr(0, 12), "RTSP/1.0 404");
  close(held[0]);
  std::string status;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (status != "RTSP/1.0 200 OK" && std::chrono::steady_clock::now() < deadline) {
    if (held[0] >= 0) close(held[0]);
    held[0] = -1;
    status = StatusOf(port_, describe, &held[0]);
  }
  EXPECT_EQ(status, "RTSP/1.0 200 OK");
  for (int s : held) {
    if (s >= 0) close(s);
  }
}

// DESCRIBE; when it is answered 200, SETUP of every track and PLAY, then
// the RTP packets that come before a pause of a second (at most 200). The
// status of the DESCRIBE, or of the PLAY when that is refused (0: the
// connection ended without an answer).
int PlayRaw(int port, const std::string& url, int* packets) {
  *packets = 0;
  RtspPeer viewer(port);
  const RtspPeer::Reply d = vod_test::Describe(viewer, url);
  if (d.status != 200) return d.status;
  EXPECT_FALSE(vod_test::SetupInterleaved(viewer, url, d.body).empty());
  viewer.Request("PLAY", url, "Range: npt=0.000-\r\n");
  const int play = viewer.NextReply().status;
  if (play != 200) return play;
  while (*packets < 200 && viewer.Readable(1000)) {
    const RtspPeer::Frame f = viewer.NextFrame();
    if (f.channel < 0) break;
    *packets += f.channel % 2 == 0;
  }
  return 200;
}

TEST_F(VodServer, HostileFilesAreRefusedOrPlayedWithoutHarm) {
  const std::string base = "rtsp://127.0.0.1:" + std::to_string(port_) + "/hostile/";
  for (const HostileFile& f : kHostileFiles) {
    SCOPED_TRACE(f.name);
    // One viewer at a time: the one before has left the server.
    ASSERT_TRUE(NoSessionLeft());
    int packets = 0;
    const int status = PlayRaw(port_, base + f.name, &packets);
    if (f.expect == Expect::kRefused) {
      EXPECT_EQ(status, 404);
    }
    if (f.expect == Expect::kPlayed) {
      EXPECT_EQ(status, 200);
      EXPECT_GT(packets, 0);
    }
    // Otherwise: refused (at DESCRIBE, or the connection ends when the
    // first frame cannot be read at PLAY) or played.
    if (f.expect == Expect::kEither) {
      EXPECT_TRUE(status == 200 || status == 404 || status == 0) << status;
    }
  }
  ASSERT_TRUE(NoSessionLeft());
  int packets = 0;
  EXPECT_EQ(PlayRaw(port_, base + "good.mp4", &packets), 200);
  EXPECT_GT(packets, 0);
}

}  // namespace
