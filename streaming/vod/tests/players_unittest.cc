// Standard players and publishers at their default settings against the
// whole server: ffprobe, ffmpeg (default transport, UDP, TCP) and
// GStreamer's playbin (rtsp:// and rtspt://) each play a live channel and
// an MP4 on demand for 5 s of media; ffmpeg (UDP and TCP) and GStreamer's
// rtspclientsink publish live channels that ffprobe then plays. Every row
// reads the codec and the picture size from the client's own output and
// checks, loosely, that playback starts soon and runs in real time.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "streaming/server/server_api.h"
#include "streaming/server/tests/temp_folder.h"
#include "streaming/server/tests/test_server.h"
#include "streaming/vod/tests/test_media.h"
#include "streaming/vod/tests/vod_server_suite.h"
#include "streaming/vod/vod_man.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A child process in the background (a publisher), ended by its pid.
class Child {
 public:
  explicit Child(const std::string& command) {
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

 private:
  pid_t pid_ = -1;
};

// What one player run showed: each shown frame (or, for ffmpeg, each
// progress report) with when it came and where in the media it was, and
// when the run ended. All times count from the player's own start, so
// that a player slow to start on a loaded machine (Python loading
// GStreamer takes seconds there) shifts them all alike.
struct Played {
  struct Shown {
    double at;     // s from the player's start
    double media;  // s of media (the frame's timestamp)
  };
  int frames = 0;
  std::string codec;  // as the client names it
  int width = 0, height = 0;
  std::vector<Shown> shown;
  double ended = -1;   // s from the player's start: the end of stream, or the exit
  std::string output;  // for the failure message

  double Start() const { return shown.empty() ? -1 : shown.front().at; }
  // The wall seconds over which the media from `from` (an index of
  // `shown`) to the end was shown, and how much media that was.
  double Wall(std::size_t from = 0) const { return shown.empty() ? 0 : shown.back().at - shown[from].at; }
  double Media(std::size_t from = 0) const { return shown.empty() ? 0 : shown.back().media - shown[from].media; }
  // The first of `shown` in the second half of the media.
  std::size_t SecondHalf() const {
    std::size_t i = 0;
    while (i + 1 < shown.size() && shown[i].media - shown.front().media < Media() / 2) ++i;
    return i;
  }
};

// Each line of a command's standard output with the time it arrived.
std::vector<std::pair<double, std::string>> TimedLines(const std::string& command, Clock::time_point began) {
  std::vector<std::pair<double, std::string>> lines;
  FILE* p = popen(("timeout 90 " + command).c_str(), "r");
  if (!p) return lines;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) {
    std::string line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    lines.emplace_back(Since(began), line);
  }
  pclose(p);
  return lines;
}

std::string Value(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key + "=");
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size() + 1;
  return text.substr(from, text.find_first_of(" \n", from) - from);
}

// ffmpeg decoding `seconds` of the video (0: all of it) to nothing; its
// progress report (one block every half second) tells when frames came and
// how much media.
Played RunFfmpeg(const std::string& options, const std::string& url, const TempFolder& dir, int seconds = 5) {
  Played r;
  const std::string log = dir.file("ffmpeg.log");
  const Clock::time_point began = Clock::now();
  const auto lines = TimedLines("ffmpeg -nostdin -hide_banner -nostats " + options + " -i " + url +
                                    " -map 0:v" + (seconds > 0 ? " -t " + std::to_string(seconds) : "") +
                                    " -f null - -progress pipe:1 2>" + log,
                                began);
  r.ended = Since(began);
  double media = 0;
  int frame = 0;
  for (const auto& [t, line] : lines) {
    if (line.rfind("frame=", 0) == 0) frame = std::atoi(line.c_str() + 6);
    if (line.rfind("out_time_us=", 0) == 0) media = std::atoll(line.c_str() + 12) / 1e6;
    if (line.rfind("progress=", 0) == 0 && frame > 0) {
      r.shown.push_back({t, media});
      r.frames = frame;
    }
  }
  const std::string err = TempFolder::read(log);
  r.output = err;
  // "Stream #0:1: Video: h264 (Constrained Baseline), yuv420p(...), 320x240 [SAR ..."
  const std::size_t v = err.find("Video: ");
  if (v != std::string::npos) {
    r.codec = err.substr(v + 7, err.find_first_of(" ,", v + 7) - v - 7);
    const std::string rest = err.substr(v, err.find('\n', v) - v);
    for (std::size_t x = rest.find('x'); x != std::string::npos; x = rest.find('x', x + 1)) {
      int w = 0, h = 0;
      std::size_t b = x;
      while (b > 0 && std::isdigit(static_cast<unsigned char>(rest[b - 1]))) --b;
      if (b < x && std::sscanf(rest.c_str() + b, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
        r.width = w;
        r.height = h;
        break;
      }
    }
  }
  return r;
}

// ffprobe decoding the frames of 5 s of the video stream.
Played RunFfprobe(const std::string& url) {
  Played r;
  const Clock::time_point began = Clock::now();
  const auto lines = TimedLines("ffprobe -v warning -select_streams v:0 -read_intervals %+5 "
                                "-show_entries stream=codec_name:frame=width,height,best_effort_timestamp_time "
                                "-of compact=p=0 " + url + " 2>&1",
                                began);
  for (const auto& [t, line] : lines) {
    r.output += line + "\n";
    if (line.rfind("codec_name=", 0) == 0) r.codec = line.substr(11);
    const std::string fields = " " + line;
    const std::size_t w = fields.find("|width=");
    if (w == std::string::npos) continue;
    std::sscanf(fields.c_str() + w, "|width=%d|height=%d", &r.width, &r.height);
    double ts = 0;
    std::sscanf(fields.c_str() + fields.find("time=") + 5, "%lf", &ts);
    r.shown.push_back({t, ts});
    ++r.frames;
  }
  return r;
}

// playbin showing `seconds` of the video, or until the end of the stream.
Played RunPlaybin(const std::string& url, int seconds = 5) {
  Played r;
  const Clock::time_point began = Clock::now();
  const auto lines =
      TimedLines("/usr/bin/python3 " PLAYBIN_PROBE " " + url + " " + std::to_string(seconds) + " 60 2>&1", began);
  for (const auto& [t, line] : lines) {
    double at = 0, media = 0;
    if (std::sscanf(line.c_str(), "shown at=%lf media=%lf", &at, &media) == 2) r.shown.push_back({at, media});
    else r.output += line + "\n";
  }
  r.frames = std::atoi(Value(r.output, "frames").c_str());
  r.width = std::atoi(Value(r.output, "width").c_str());
  r.height = std::atoi(Value(r.output, "height").c_str());
  r.codec = Value(r.output, "codec");
  // The probe's own clock, the one its frames were timed by.
  const std::string ended = Value(r.output, "ended");
  r.ended = ended.empty() ? -1 : std::atof(ended.c_str());
  return r;
}

class Players : public VodServerSuite {
 protected:
  static void SetUpTestSuite() {
    const std::string vod = MakeVodFolder();
    const std::string clip = QWVODSESION::testing_support::Make(
        "players_320x240.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=10 "
                               "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 "
                               "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -ac 1");
    if (clip.empty()) return;
    std::filesystem::copy_file(clip, vod + "/a.mp4");
    if (!StartServer(0x5, "[SS_RTSPSVR]\ntaskthread=2\n[SS_VOD]\ntaskthread=2\nopenerThread=1\n"
                          "[publish]\nname=vod\n[vod]\ntype=2\npath=" + vod + "\n")) {
      return;
    }
    // The live channel: a publisher at its defaults, in real time.
    live_ = new Child(Publisher("-f rtsp -rtsp_transport tcp", "live1"));
    // Until the channel is there.
    for (int i = 0; i < 40 && !Describes("live1"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  static void TearDownTestSuite() {
    delete live_;
    VodServerSuite::TearDownTestSuite();
  }

  static std::string Base(const char* scheme = "rtsp") {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + "/";
  }
  // A command that publishes 320x240 H.264 at 25 frames a second to the
  // channel: ffmpeg with the output options `how`, or GStreamer ("gst").
  static std::string Publisher(const std::string& how, const std::string& channel) {
    const std::string url = Base() + channel;
    if (how == "gst") {
      return "exec gst-launch-1.0 -q videotestsrc is-live=true ! "
             "video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! "
             "x264enc tune=zerolatency key-int-max=25 ! rtspclientsink location=" + url + " >/dev/null 2>&1";
    }
    return "exec ffmpeg -nostdin -v error -re -f lavfi -i testsrc2=size=320x240:rate=25 -c:v libx264 -preset "
           "ultrafast -tune zerolatency -g 25 -pix_fmt yuv420p " + how + " " + url + " >/dev/null 2>&1";
  }
  static bool Describes(const std::string& channel) {
    FILE* p = popen(("timeout 10 ffprobe -v quiet -rtsp_transport tcp -show_entries stream=codec_name -of csv=p=0 " +
                     Base() + channel + " 2>/dev/null").c_str(), "r");
    if (!p) return false;
    char buf[64] = "";
    const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
    pclose(p);
    return got && std::string(buf).rfind("h264", 0) == 0;
  }

  static Child* live_;
};
Child* Players::live_ = nullptr;

// Real time, loosely: 5 s of media shown over about as much wall time,
// and the first frame without a wait for a client's time-out. A player fed
// at a third of real speed fails, and so does one fed all at once; a
// player that starts late (a loaded machine) and then catches up on what
// waited for it in its socket is fine, so "all at once" is judged on the
// second half of the media, after any catching up. A player that got no
// UDP packets retries over TCP after its time-out (ffmpeg's 10 s,
// GStreamer's 5 s) and says so: that is judged from its words, and the
// bound on the first frame only catches a start that waits for longer.
void ExpectPlayedInRealTime(const Played& r, const char* codec) {
  EXPECT_GE(r.frames, 100) << r.output;  // 5 s at 25 frames a second
  EXPECT_NE(std::string::npos, r.codec.find(codec)) << r.codec;
  EXPECT_EQ(320, r.width);
  EXPECT_EQ(240, r.height);
  EXPECT_GE(r.Start(), 0) << r.output;
  for (const char* fallback : {"retrying with TCP", "Retrying using a tcp connection"})
    EXPECT_EQ(std::string::npos, r.output.find(fallback)) << "fell back to TCP after a time-out:\n" << r.output;
  EXPECT_LT(r.Start(), 20.0) << "no frame within 20 s";
  EXPECT_GE(r.Media(), 4.0) << r.output;
  const std::size_t half = r.SecondHalf();
  EXPECT_GT(r.Wall(half), 0.5 * r.Media(half)) << "shown faster than real time: " << r.Media(half)
                                                << " s of media in " << r.Wall(half) << " s";
  EXPECT_LT(r.Wall(), 2.0 * r.Media() + 1.0) << "shown slower than real time";
}

TEST_F(Players, EachClientAtItsDefaultsPlaysEachSource) {
  const char* const sources[] = {"live1", "vod/a.mp4"};
  const char* const clients[] = {"ffprobe", "ffmpeg", "ffmpeg udp", "ffmpeg tcp", "playbin rtsp", "playbin rtspt"};
  for (const char* source : sources) {
    for (const char* client : clients) {
      SCOPED_TRACE(std::string(client) + " / " + source);
      const std::string c = client;
      Played r;
      if (c == "ffprobe") {
        r = RunFfprobe(Base() + source);
        ExpectPlayedInRealTime(r, "h264");
      } else if (c.rfind("ffmpeg", 0) == 0) {
        const std::string options = c == "ffmpeg" ? "" : "-rtsp_transport " + c.substr(7);
        r = RunFfmpeg(options, Base() + source, *root_);
        ExpectPlayedInRealTime(r, "h264");
      } else {
        r = RunPlaybin(Base(c == "playbin rtspt" ? "rtspt" : "rtsp") + source);
        ExpectPlayedInRealTime(r, "H.264");
      }
      const std::size_t half = r.SecondHalf();
      std::printf("%-14s %-10s frames=%d %s %dx%d start=%.1fs %.1fs media in %.1fs (second half %.1fs in %.1fs)\n",
                  client, source, r.frames, r.codec.c_str(), r.width, r.height, r.Start(), r.Media(), r.Wall(),
                  r.Media(half), r.Wall(half));
    }
  }
}

// An MP4 on demand ends for a standard player when the file does: ffmpeg
// at its defaults (UDP) and over TCP exits on its own soon after the last
// of the 10 s of media rather than at its own receive time-out, and
// playbin posts end-of-stream.
TEST_F(Players, AnMp4OnDemandEndsForThePlayerWithTheFile) {
  constexpr double kMedia = 10.0;
  // The file's end, measured from the first frame shown; a loaded machine
  // gets plenty of room, a player left to its own time-out does not.
  constexpr double kAfterEnd = 8.0;
  for (const char* client : {"ffmpeg", "ffmpeg tcp", "playbin"}) {
    SCOPED_TRACE(client);
    const std::string c = client;
    Played r;
    if (c == "playbin") {
      r = RunPlaybin(Base() + "vod/a.mp4", 60);
      EXPECT_EQ("1", Value(r.output, "eos")) << r.output;
    } else {
      r = RunFfmpeg(c == "ffmpeg" ? "" : "-rtsp_transport tcp", Base() + "vod/a.mp4", *root_, 0);
    }
    ASSERT_GE(r.Start(), 0) << r.output;
    ASSERT_GE(r.ended, r.Start()) << r.output;
    EXPECT_GE(r.Media(), kMedia - 1.5) << "the whole file was played";
    const double after = r.ended - r.Start() - kMedia;
    EXPECT_LT(after, kAfterEnd) << "ended " << after << " s after the file";
    std::printf("%-10s first frame at %.1fs, exit %.1fs after the file's end\n", client, r.Start(), after);
  }
}

// The standard publishing flow (ANNOUNCE, SETUP, RECORD) over UDP and TCP;
// ffprobe at its defaults then plays what was published.
TEST_F(Players, PublishersAtTheirDefaultsFeedAChannelThatPlays) {
  const struct {
    const char* how;
    const char* channel;
  } rows[] = {
      {"-f rtsp -rtsp_transport udp", "pub_ffmpeg_udp"},
      {"-f rtsp -rtsp_transport tcp", "pub_ffmpeg_tcp"},
      {"gst", "pub_gst"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.how);
    Child publisher(Publisher(row.how, row.channel));
    bool there = false;
    for (int i = 0; i < 40 && !there; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      there = Describes(row.channel);
    }
    ASSERT_TRUE(there) << "the channel never appeared";
    const Played r = RunFfprobe(Base() + row.channel);
    ExpectPlayedInRealTime(r, "h264");
  }
}

// The audio packets' hashes of a media file or stream, in order, as
// ffprobe reads them.
std::vector<std::string> AudioPacketHashes(const std::string& input) {
  std::vector<std::string> hashes;
  FILE* p = popen(("timeout 60 ffprobe -v error -select_streams a:0 -show_data_hash MD5 "
                   "-show_entries packet=data_hash -of csv=p=0 " + input + " 2>/dev/null").c_str(), "r");
  if (!p) return hashes;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) {
    std::string line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) hashes.push_back(line);
  }
  pclose(p);
  return hashes;
}

// A live channel fed with the MP4's packets as they are, received over UDP
// by ffmpeg copying them to a file: every audio frame it got is one of the
// file's, byte for byte, in the file's order. The server sends a step's
// RTP packets of unequal lengths together, padded, and the player must see
// them as sent.
TEST_F(Players, UdpViewerGetsTheChannelsAudioFramesByteForByte) {
  const std::string clip = root_->file("vod") + "/a.mp4";
  const std::vector<std::string> source = AudioPacketHashes(clip);
  ASSERT_GT(source.size(), 200u);
  // One audio frame per RTP packet (no waiting to fill one), over and over.
  Child publisher("exec ffmpeg -nostdin -v error -re -stream_loop -1 -i " + clip +
                  " -c copy -max_delay 0 -f rtsp -rtsp_transport tcp " + Base() + "fromfile >/dev/null 2>&1");
  bool there = false;
  for (int i = 0; i < 40 && !there; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    there = Describes("fromfile");
  }
  ASSERT_TRUE(there) << "the channel never appeared";
  const std::string copy = root_->file("udp_copy.mkv");
  const std::string log = root_->file("udp_copy.log");
  ASSERT_EQ(0, std::system(("timeout 60 ffmpeg -nostdin -v error -y -rtsp_transport udp -i " + Base() +
                            "fromfile -map 0:a -c copy -t 4 " + copy + " 2>" + log).c_str()))
      << TempFolder::read(log);
  const std::vector<std::string> got = AudioPacketHashes(copy);
  EXPECT_GE(got.size(), 100u) << "about 43 frames a second for 4 s";
  // In the file's order from wherever the copy joined (the file loops); a
  // frame lost on the way is skipped, a frame that is none of the file's
  // is a fault.
  std::size_t at = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    std::size_t step = 0;
    while (step < source.size() && source[(at + step) % source.size()] != got[i]) ++step;
    if (step == source.size()) {
      ADD_FAILURE() << "frame " << i << " of the copy is none of the file's";
      break;
    }
    at = (at + step + 1) % source.size();
  }
}

}  // namespace
