// Media files for the VOD tests, made by ffmpeg once per test process in a
// temporary folder (short, small files: a few seconds of 160x120 video).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace QWVODSESION::testing_support {

struct Packet {
  long long pts, dts, duration, size;
  bool key;
};

// Standard output (and, with `with_errors`, standard error) of a shell
// command, bounded in time.
inline std::string CommandOutput(const std::string& command, bool with_errors = false) {
  std::string out;
  FILE* p = popen(("timeout 60 " + command + (with_errors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Media files are kept in the test's working folder (the build tree) and
// shared by the test processes: each is made once, under a temporary name
// and renamed into place, so processes running side by side never read a
// half-written file.
inline std::string Dir() {
  static const std::string dir = [] {
    std::string d = (std::filesystem::current_path() / "vod_media").string();
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// Makes a file by a shell command in which "{out}" stands for the path to
// write, unless the file exists; "" when the command failed.
inline std::string MakeBy(const std::string& name, std::string command) {
  std::string path = Dir() + "/" + name;
  if (std::filesystem::exists(path)) return path;
  std::string temp = Dir() + "/tmp" + std::to_string(getpid()) + "_" + name;
  for (std::size_t at = command.find("{out}"); at != std::string::npos;
       at = command.find("{out}", at + temp.size())) {
    command.replace(at, 5, temp);
  }
  if (std::system(command.c_str()) != 0) return std::string();
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  return ec ? std::string() : path;
}

// Makes a file with ffmpeg unless it exists; "" when ffmpeg failed.
inline std::string Make(const std::string& name, const std::string& args) {
  return MakeBy(name, "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " {out}");
}

inline constexpr char kVideo[] = "-f lavfi -i testsrc2=size=160x120:rate=25:duration=6 ";
inline constexpr char kAudio[] = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=6 ";
inline constexpr char kH264[] = "-c:v libx264 -preset ultrafast -g 25 -bf 2 -pix_fmt yuv420p ";

inline std::string H264Aac() {
  return Make("h264_aac.mp4", std::string(kVideo) + kAudio + kH264 + "-c:a aac -ac 2");
}

// One source (6 s of H.264 at 25 frames a second with B-frames and a key
// frame every second, and 44.1 kHz AAC) written in the fragmented layouts
// that ffmpeg and GStreamer make, fragments of a second each.
struct Layout {
  const char* name;
  std::string command;  // "{out}" stands for the file to write
  bool audio;           // it has the audio track (ffprobe's stream 1)
};

inline std::vector<Layout> FragmentedLayouts() {
  const std::string ffmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y " + std::string(kVideo) +
                             kAudio + kH264 + "-c:a aac -ac 2 ";
  const std::string gst =
      "gst-launch-1.0 -q videotestsrc num-buffers=150 ! video/x-raw,width=160,height=120,framerate=25/1 ! "
      "x264enc speed-preset=ultrafast key-int-max=25 bframes=2 ! h264parse ! queue ! ";
  const std::string gst_audio =
      " name=m ! filesink location={out} audiotestsrc num-buffers=259 samplesperbuffer=1024 ! "
      "audio/x-raw,rate=44100,channels=2 ! avenc_aac ! aacparse ! queue ! m.";
  return {
      // Fragments without a segment index, and a random-access box at the end.
      {"frag_keyframe.mp4", ffmpeg + "-movflags frag_keyframe+empty_moov {out}", true},
      // A segment index per track before each fragment (DASH).
      {"dash.mp4", ffmpeg + "-movflags dash {out}", true},
      // One segment index per track, up front, covering every fragment.
      {"global_sidx.mp4", ffmpeg + "-movflags dash+global_sidx {out}", true},
      {"cmaf.mp4", ffmpeg + "-movflags cmaf {out}", true},
      {"cmaf_global_sidx.mp4", ffmpeg + "-movflags cmaf+dash+global_sidx {out}", true},
      {"ismv.ismv", ffmpeg + "-f ismv {out}", true},
      // A DASH packager's segments (a type box and a segment index each)
      // joined after their initialisation segment.
      {"dash_segments_joined.mp4",
       "d=$(mktemp -d) && ffmpeg -nostdin -hide_banner -loglevel error " + std::string(kVideo) + kH264 +
           "-f dash -seg_duration 1 $d/m.mpd && cat $d/init-stream0.m4s $d/chunk-stream0-*.m4s > {out}; "
           "s=$?; rm -rf $d; exit $s",
       false},
      {"gst_mp4mux.mp4", gst + "mp4mux fragment-duration=1000" + gst_audio, true},
      {"gst_qtmux.mov", gst + "qtmux fragment-duration=1000" + gst_audio, true},
      {"gst_ismlmux.mp4", gst + "ismlmux fragment-duration=1000" + gst_audio, true},
  };
}

// H264Aac() rewritten without re-encoding (ffmpeg's -c copy) so that its
// tracks start at different times: fragments without edit lists (the first
// picture shown 80 ms in), the sound 0.5 s after the picture (an empty
// edit), the picture 0.3 s after the sound, and a cut `cut` seconds in
// (between key frames: its edit list starts after the key frame its samples
// start from). Each command has "{in}" for the source.
inline std::vector<Layout> StaggeredLayouts(const std::string& cut) {
  const std::string copy = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
  return {
      {"dash.mp4", copy + "-i {in} -c copy -movflags dash {out}", true},
      {"late_sound.mp4", copy + "-i {in} -itsoffset 0.5 -i {in} -map 0:v -map 1:a -c copy {out}", true},
      {"late_picture.mp4", copy + "-itsoffset 0.3 -i {in} -i {in} -map 0:v -map 1:a -c copy {out}", true},
      {"cut.mp4", copy + "-ss " + cut + " -i {in} -c copy {out}", true},
  };
}

// Makes `layout` from `source` under the name `prefix` + its name, unless
// that file exists; "" when the command failed.
inline std::string MakeFrom(const std::string& source, const Layout& layout, const std::string& prefix) {
  std::string command = layout.command;
  for (std::size_t at; (at = command.find("{in}")) != std::string::npos;) command.replace(at, 4, source);
  return MakeBy(prefix + layout.name, command);
}

}  // namespace QWVODSESION::testing_support
