// Sound against picture as standard players meet an MP4 file on demand,
// through the whole server: ffmpeg and GStreamer decode files that ffmpeg
// makes (H.264 with its default B-frames, a key frame every 2 s, and AAC),
// over RTSP/TCP and UDP, from the start and after a seek. Each decoded
// picture and sound frame is told among the same tool's decode of the file
// itself by its checksum; the player's time for it less the file's is its
// offset, and the sound's median offset less the pictures' is how late the
// player hears the sound against what it shows (+ late), which must be
// within 25 ms of where the file has it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "streaming/vod/tests/test_media.h"
#include "streaming/vod/tests/vod_server_suite.h"

namespace {

using namespace QWVODSESION::testing_support;  // NOLINT: the test's media files

// One decoded picture ('v') or sound frame ('a'): its time in seconds on
// the decoder's time line (a file's presentation time; a stream's time as
// the player plays it), its duration, its checksum, and whether it came
// after the seek the play asked for.
struct Frame {
  char kind = 0;
  bool after_seek = false;
  double time = 0;
  double duration = 0;
  std::string sum;
};

// What a player decoded, and the end of what else it printed (for a
// failure's message).
struct Decoded {
  std::vector<Frame> frames;
  std::string rest;
  void Keep(const std::string& line) {
    rest += line + "\n";
    if (rest.size() > 600) rest.erase(0, rest.size() - 600);
  }
};

// What ffmpeg decodes from its input options (the input and, for RTSP,
// its transport and start): each frame's time and checksum, by its
// showinfo and ashowinfo filters.
Decoded FfmpegDecode(const std::string& input) {
  const std::string out = CommandOutput("ffmpeg -nostdin -nostats -v info " + input +
                                            " -map 0:v -vf showinfo -map 0:a -af ashowinfo -f null -",
                                        true);
  Decoded d;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const bool picture = line.find("Parsed_showinfo") != std::string::npos;
    const std::size_t t = line.find("pts_time:"), c = line.find(" checksum:");
    if ((!picture && line.find("Parsed_ashowinfo") == std::string::npos) || t == std::string::npos ||
        c == std::string::npos) {
      d.Keep(line);
      continue;
    }
    Frame f;
    f.kind = picture ? 'v' : 'a';
    f.time = std::atof(line.c_str() + t + 9);
    std::istringstream sum(line.substr(c + 10));
    sum >> f.sum;
    d.frames.push_back(f);
  }
  return d;
}

// What GStreamer decodes from a URI, by the probe (its options after the
// URI): a stream's frames at their running time, a file's at their stream
// time (the file's presentation time).
Decoded GstDecode(const std::string& uri, const std::string& options) {
  const std::string out = CommandOutput("/usr/bin/python3 " LIPSYNC_PROBE " " + uri + " " + options, true);
  const bool file = uri.rfind("file:", 0) == 0;
  Decoded d;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    char kind = 0;
    int phase = 0;
    long long running = 0, stream = 0, duration = 0;
    char sum[16] = "";
    if (std::sscanf(line.c_str(), "%c %d %lld %lld %lld %15s", &kind, &phase, &running, &stream, &duration, sum) != 6 ||
        (kind != 'v' && kind != 'a')) {
      d.Keep(line);
      continue;
    }
    if ((file ? stream : running) < 0) continue;
    d.frames.push_back({kind, phase == 1, (file ? stream : running) / 1e9, duration / 1e9, sum});
  }
  return d;
}

double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Where a play put the sound against the picture, against the file: the
// pictures and sound frames told among the file's, how late the sound is
// (ms), and the breaks in the sound (a jump of more than 10 ms between one
// frame's end and the next one's start), after its first frame.
struct Sync {
  int pictures = 0, sounds = 0;
  double late_ms = NAN;
  int breaks = 0;
  std::string where;   // each break: the frame's number and time, and the jump (ms)
  std::string output;  // the end of what the player printed besides its frames
};

Sync Measure(const std::vector<Frame>& file, const Decoded& played, bool after_seek) {
  Sync r;
  r.output = played.rest;
  const std::vector<Frame>& play = played.frames;
  std::vector<double> offsets[2];
  for (const char kind : {'a', 'v'}) {
    // Each checksum the file's decode gives once, with its time.
    std::map<std::string, std::pair<int, double>> times;
    for (const Frame& f : file) {
      if (f.kind != kind) continue;
      auto& t = times[f.sum];
      t = {t.first + 1, f.time};
    }
    for (const Frame& f : play) {
      if (f.kind != kind || f.after_seek != after_seek) continue;
      const auto it = times.find(f.sum);
      if (it != times.end() && it->second.first == 1) offsets[kind == 'v'].push_back(f.time - it->second.second);
    }
  }
  r.sounds = static_cast<int>(offsets[0].size());
  r.pictures = static_cast<int>(offsets[1].size());
  r.late_ms = (Median(offsets[0]) - Median(offsets[1])) * 1000;
  const Frame* last = nullptr;
  int n = 0;
  for (const Frame& f : play) {
    if (f.kind != 'a' || f.after_seek != after_seek) continue;
    const double jump = last != nullptr ? f.time - (last->time + last->duration) : 0;
    if (std::abs(jump) > 0.010) {
      ++r.breaks;
      r.where += " frame " + std::to_string(n) + " at " + std::to_string(f.time) + " s: " +
                 std::to_string(jump * 1000) + " ms;";
    }
    last = &f;
    ++n;
  }
  return r;
}

class LipSync : public VodServerSuite {
 protected:
  static void SetUpTestSuite() {
    const std::string vod = MakeVodFolder();
    // 8 s of moving picture at 25 frames a second, H.264 with libx264's
    // B-frames (three, as a pyramid: pictures are shown up to five frames
    // after they are decoded) and a key frame every 2 s, and a mono 48 kHz
    // AAC sweep, so that every sound frame is told apart.
    const std::string source = Make(
        "lipsync.mp4",
        "-f lavfi -i testsrc2=size=320x240:rate=25:duration=8 "
        "-f lavfi -i 'aevalsrc=0.8*sin(2*PI*(300*t+40*t*t)):s=48000:d=8' "
        "-c:v libx264 -preset veryfast -bf 3 -g 50 -keyint_min 50 -sc_threshold 0 -pix_fmt yuv420p "
        "-c:a aac -ac 1 -movflags +faststart");
    if (source.empty()) return;
    const std::string copy = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
    const Layout layouts[] = {
        {"faststart.mp4", "cp {in} {out}", true},
        {"dash.mp4", copy + "-i {in} -c copy -movflags dash {out}", true},
        {"late_sound.mp4", copy + "-i {in} -itsoffset 0.5 -i {in} -map 0:v -map 1:a -c copy {out}", true},
    };
    for (const Layout& l : layouts) {
      const std::string path = MakeFrom(source, l, "lipsync_");
      if (path.empty()) return;
      std::filesystem::copy_file(path, vod + "/" + l.name);
    }
    StartServer(0x5, "[SS_RTSPSVR]\ntaskthread=2\n[SS_VOD]\ntaskthread=2\nopenerThread=2\n"
                     "[publish]\nname=vod\n[vod]\ntype=2\npath=" + vod + "\n");
  }
  static std::string Path(const std::string& name) { return root_->file("vod/" + name); }

  // Runs the plays side by side; each gives what the player decoded.
  template <typename Play>
  static std::vector<Decoded> Together(std::size_t count, Play play) {
    std::vector<Decoded> decoded(count);
    std::vector<std::thread> players;
    for (std::size_t i = 0; i < count; ++i) players.emplace_back([&, i] { decoded[i] = play(i); });
    for (std::thread& t : players) t.join();
    return decoded;
  }

  static void ExpectInSync(const std::string& name, const Sync& s) {
    std::printf("%s: sound %+.1f ms against the picture (%d pictures, %d sound frames told)\n", name.c_str(),
                s.late_ms, s.pictures, s.sounds);
    EXPECT_GE(s.pictures, 25) << "too few of the file's pictures to tell; the player said:\n" << s.output;
    EXPECT_GE(s.sounds, 10) << "too few of the file's sound frames to tell; the player said:\n" << s.output;
    EXPECT_NEAR(s.late_ms, 0, 25) << "the sound is " << s.late_ms << " ms late against the picture";
  }

  // One play of a file: over RTSP/TCP or UDP, from the start or with a
  // seek to `seek` seconds.
  struct Play {
    const char* file;
    const char* transport;
    double seek;
    std::string Name() const {
      return std::string(file) + " over " + transport +
             (seek > 0 ? " after a seek to " + std::to_string(seek) + " s" : " from the start");
    }
  };
  // Each of `files` over TCP and UDP, from the start and with a seek to
  // 3.5 s.
  static std::vector<Play> Plays(std::initializer_list<const char*> files) {
    std::vector<Play> plays;
    for (const char* file : files) {
      for (const char* transport : {"tcp", "udp"}) {
        for (const double seek : {0.0, 3.5}) plays.push_back({file, transport, seek});
      }
    }
    return plays;
  }
};

// ffmpeg times the tracks by the sender reports: over UDP and TCP alike, a
// file whose B-frames leave late, whose sound starts half a second after
// its picture, from the start and from a seek between key frames (the
// play starts at the key frame before, the sound with it).
TEST_F(LipSync, FfmpegHearsTheSoundWhereTheFileHasIt) {
  const std::vector<Play> cases = Plays({"faststart.mp4", "dash.mp4", "late_sound.mp4"});
  std::map<std::string, std::vector<Frame>> files;
  for (const Play& c : cases) {
    if (files.count(c.file) != 0) continue;
    files[c.file] = FfmpegDecode("-copyts -i " + Path(c.file)).frames;
    ASSERT_FALSE(files[c.file].empty()) << c.file;
  }
  // Four seconds of each play.
  const auto plays = Together(cases.size(), [&](std::size_t i) {
    const Play& c = cases[i];
    return FfmpegDecode(std::string("-rtsp_transport ") + c.transport + " -timeout 5000000 " +
                        (c.seek > 0 ? "-ss " + std::to_string(c.seek) + " " : "") + "-i " + Url(c.file) + " -t 4");
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Play& c = cases[i];
    const std::string name = "ffmpeg, " + c.Name();
    SCOPED_TRACE(name);
    ExpectInSync(name, Measure(files[c.file], plays[i], false));
  }
}

// GStreamer's rtspsrc, into decodebin and sinks on the pipeline clock:
// over UDP it times the tracks by their arrival and by the sender reports,
// over TCP by the reports alone (with the name they share), so pictures
// that came before they are shown put its picture clock ahead. After the
// first sound frame the sound must run on without a break. Over UDP the
// player takes its timing from when its first packets arrive: on a busy
// machine, where it reads them late, it moves the sound once it finds
// them on time; a play whose sound broke is played again, alone, up to
// twice (what the server does wrong breaks every play).
TEST_F(LipSync, GStreamerHearsTheSoundWhereTheFileHasIt) {
  const std::vector<Play> cases = Plays({"faststart.mp4", "dash.mp4"});
  std::map<std::string, std::vector<Frame>> files;
  for (const Play& c : cases) {
    if (files.count(c.file) != 0) continue;
    files[c.file] = GstDecode("file://" + Path(c.file), "").frames;
    ASSERT_FALSE(files[c.file].empty()) << c.file;
  }
  // From the start, four seconds; with a seek, to 3.5 s after a second of
  // play (the play goes on from the key frame at 2 s), to 6.5 s.
  auto play = [&](std::size_t i) {
    const Play& c = cases[i];
    return GstDecode(Url(c.file), std::string("--protocols ") + c.transport +
                                      (c.seek > 0 ? " --seek " + std::to_string(c.seek) + " --after 1 --until 6.5"
                                                  : " --until 4") +
                                      " --limit 40");
  };
  const auto plays = Together(cases.size(), play);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Play& c = cases[i];
    const std::string name = "GStreamer, " + c.Name();
    SCOPED_TRACE(name);
    Sync s = Measure(files[c.file], plays[i], c.seek > 0);
    std::string broke;  // the breaks of the plays before
    for (int again = 0; again < 2 && s.breaks > 0; ++again) {
      std::printf("%s: the sound broke:%s; played again\n", name.c_str(), s.where.c_str());
      broke += s.where;
      s = Measure(files[c.file], play(i), c.seek > 0);
    }
    ExpectInSync(name, s);
    EXPECT_EQ(s.breaks, 0) << "the sound broke in each of three plays:" << broke << s.where;
  }
}

}  // namespace
