// Media files for the VOD tests, made by ffmpeg once per test process in a
// temporary folder (short, small files: a few seconds of 160x120 video).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace QWVODSESION::testing_support {

struct Packet {
  long long pts, dts, duration, size;
  bool key;
};

inline std::string Dir() {
  static const std::string dir = [] {
    std::string d =
        (std::filesystem::temp_directory_path() / ("vodmedia_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(d);
    std::atexit([] { std::error_code ec; std::filesystem::remove_all(Dir(), ec); });
    return d;
  }();
  return dir;
}

// Makes a file once per process; "" when ffmpeg failed.
inline std::string Make(const std::string& name, const std::string& args) {
  std::string path = Dir() + "/" + name;
  if (std::filesystem::exists(path)) return path;
  std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " " + path;
  return std::system(cmd.c_str()) == 0 ? path : std::string();
}

inline constexpr char kVideo[] = "-f lavfi -i testsrc2=size=160x120:rate=25:duration=6 ";
inline constexpr char kAudio[] = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=6 ";
inline constexpr char kH264[] = "-c:v libx264 -preset ultrafast -g 25 -bf 2 -pix_fmt yuv420p ";

inline std::string H264Aac() {
  return Make("h264_aac.mp4", std::string(kVideo) + kAudio + kH264 + "-c:a aac -ac 2");
}

}  // namespace QWVODSESION::testing_support
