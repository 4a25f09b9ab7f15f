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

// Makes a file unless it exists; "" when ffmpeg failed.
inline std::string Make(const std::string& name, const std::string& args) {
  std::string path = Dir() + "/" + name;
  if (std::filesystem::exists(path)) return path;
  std::string temp = Dir() + "/tmp" + std::to_string(getpid()) + "_" + name;
  std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " " + temp;
  if (std::system(cmd.c_str()) != 0) return std::string();
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  return ec ? std::string() : path;
}

inline constexpr char kVideo[] = "-f lavfi -i testsrc2=size=160x120:rate=25:duration=6 ";
inline constexpr char kAudio[] = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=6 ";
inline constexpr char kH264[] = "-c:v libx264 -preset ultrafast -g 25 -bf 2 -pix_fmt yuv420p ";

inline std::string H264Aac() {
  return Make("h264_aac.mp4", std::string(kVideo) + kAudio + kH264 + "-c:a aac -ac 2");
}

}  // namespace QWVODSESION::testing_support
