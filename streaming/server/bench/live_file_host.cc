// The live side of the fan-out benchmark: starts the streaming server and,
// as a host does, feeds one live channel through the rtpSender_ exports
// from an H.264 (+ AAC) MP4 file, over and over at its own pace. Prints
// "started rtsp=PORT" once serving and stops on SIGINT or SIGTERM. With
// --idle 1 only one sample in 25 of each track is fed (the server answers
// PLAY once its tracks have a clock): the memory of many viewers without
// the backlog of a server that cannot keep up.
//
//   ostrix_live_file_host --config-dir DIR --rtsp-port N --file F.mp4 [--name live] [--idle 1]
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "streaming/server/server_api.h"
#include "streaming/vod/mp4_file.h"

namespace {

using QWVODSESION::CMP4File;
using QWVODSESION::tTrackInfo;

// One sample as the host pushes it: its due time from the file's start,
// its RTP time, and its units (one NAL unit each, with a start code, for
// video; the raw frame for audio).
struct Sample {
  int track = 0;  // the exports' numbering: 1 video, 0 audio
  int payload_type = 0;
  std::int64_t due_us = 0;
  std::uint32_t rtp_time = 0;
  std::vector<std::string> units;
};

struct Clip {
  std::string sdp;
  std::vector<Sample> samples;  // in due-time order
  std::int64_t length_us = 0;
  std::uint32_t video_clock = 0, audio_clock = 0;
};

// An MP4 sample of length-prefixed NAL units, each with a start code.
std::vector<std::string> NalUnits(const std::vector<std::uint8_t>& data, std::size_t size) {
  std::vector<std::string> units;
  std::size_t at = 0;
  while (at + 4 <= size) {
    const std::size_t n = static_cast<std::size_t>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
    at += 4;
    if (n == 0 || n > size - at) break;
    units.push_back(std::string("\0\0\0\1", 4) + std::string(reinterpret_cast<const char*>(&data[at]), n));
    at += n;
  }
  return units;
}

bool ReadTrack(CMP4File& file, tTrackInfo& t, int track, Clip* clip) {
  if (t.track_id < 0) return true;
  std::vector<std::uint8_t> data;
  QWVODSESION::tMp4Sample s;
  for (std::uint32_t n = 1; file.ReadSample(t.track_id, n, &data, &s) != 0; ++n) {
    Sample out;
    out.track = track;
    out.payload_type = t.payload_type;
    out.due_us = s.start * 1000000 / t.time_base;
    out.rtp_time = static_cast<std::uint32_t>(static_cast<std::int64_t>((s.start + s.rendering_offset) * t.ratio));
    if (track == 1) {
      out.units = NalUnits(data, s.size);
    } else {
      out.units.emplace_back(reinterpret_cast<const char*>(data.data()), s.size);
    }
    clip->length_us = std::max(clip->length_us, (s.start + s.duration) * 1000000 / t.time_base);
    clip->samples.push_back(std::move(out));
  }
  return true;
}

bool LoadClip(const std::string& path, Clip* clip) {
  CMP4File file;
  if (file.Open(path) != 0 || file.video().track_id < 0) return false;
  file.video().in_use = 1;
  if (file.audio().track_id >= 0) file.audio().in_use = 1;
  file.BuildSdp(0, 0);
  // A live channel has no range.
  for (std::string line; const char c : file.GetSdp()) {
    line += c;
    if (c != '\n') continue;
    if (line.rfind("a=range:", 0) != 0) clip->sdp += line;
    line.clear();
  }
  clip->video_clock = file.video().rtp_clock;
  clip->audio_clock = file.audio().rtp_clock;
  ReadTrack(file, file.video(), 1, clip);
  ReadTrack(file, file.audio(), 0, clip);
  std::stable_sort(clip->samples.begin(), clip->samples.end(),
                   [](const Sample& a, const Sample& b) { return a.due_us < b.due_us; });
  return !clip->samples.empty() && clip->length_us > 0;
}

// The host's media thread: the clip over and over, each sample at its time,
// RTP times running on across the loops.
void Feed(int id, const Clip& clip, bool idle, const std::atomic<bool>& stop) {
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t counts[2] = {0, 0};
  for (std::int64_t loop = 0; !stop.load(); ++loop) {
    const std::int64_t base_us = loop * clip.length_us;
    for (const Sample& s : clip.samples) {
      if (stop.load()) return;
      if (idle && counts[s.track]++ % 25 != 0) continue;
      std::this_thread::sleep_until(start + std::chrono::microseconds(base_us + s.due_us));
      const std::uint32_t clock = s.track == 1 ? clip.video_clock : clip.audio_clock;
      const auto shift = static_cast<std::uint32_t>(base_us * clock / 1000000);
      for (const std::string& unit : s.units) {
        rtpSender_Pushsample(id, s.track, s.payload_type, s.rtp_time + shift, 0, unit.data(),
                             static_cast<int>(unit.size()));
      }
    }
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: ostrix_live_file_host --config-dir DIR --rtsp-port N --file F.mp4 [--name live] [--idle 1]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config, path, name = "live";
  int port = -1;
  bool idle = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--config-dir") config = std::string(argv[i + 1]) + "/config.ini";
    else if (key == "--rtsp-port") port = std::atoi(argv[i + 1]);
    else if (key == "--file") path = argv[i + 1];
    else if (key == "--name") name = argv[i + 1];
    else if (key == "--idle") idle = std::atoi(argv[i + 1]) != 0;
    else return Usage();
  }
  if (argc % 2 == 0 || config.empty() || path.empty() || port <= 0 || port > 65535) return Usage();
  Clip clip;
  if (!LoadClip(path, &clip)) {
    std::fprintf(stderr, "cannot read %s as an H.264 MP4 file\n", path.c_str());
    return 1;
  }
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const tServerStartParam param{0x11, 0, port, 0, 0, config.c_str(), "ostrix_live_file_host", "1.0"};
  if (!streamserver_Start(&param)) {
    std::fprintf(stderr, "start failed: %s\n", streamserver_GetLastErrorMsg());
    return 1;
  }
  const int id = rtpSender_OpenPullSession(name.c_str(), "", "", "", nullptr, nullptr, 0);
  if (id == 0 || !rtpSender_SetSDP(id, clip.sdp.c_str())) {
    std::fprintf(stderr, "the live channel could not be opened\n");
    streamserver_Stop();
    return 1;
  }
  std::atomic<bool> stop{false};
  std::thread feeder([&] { Feed(id, clip, idle, stop); });
  std::printf("started rtsp=%d\n", port);
  std::fflush(stdout);
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  stop = true;
  feeder.join();
  rtpSender_CloseSrcSession(id);
  streamserver_Stop();
  return 0;
}
