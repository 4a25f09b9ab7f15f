// The per-track media description that the file readers (MP4 files and
// recording files) fill and the file sessions read.
#pragma once

#include <cstdint>
#include <string>

namespace QWVODSESION {

struct tTrackInfo {
  std::string codec_name;        // sample entry name ("avc1", "mp4v", "mp4a", "samr"...)
  std::string profile_level_id;  // text for the fmtp line
  int payload_type = 0;
  int track_id = -1;  // -1 while the track is absent
  int in_use = 0;     // set by the owning session for each track it sends
  std::uint32_t sample_count = 0;
  std::uint32_t avg_bitrate = 0;  // bits per second
  std::uint32_t max_bitrate = 0;
  std::uint32_t max_sample_size = 0;  // bytes
  std::string sdp;                    // the track's SDP media section
  std::string param_text;  // sprop-parameter-sets or configuration text
  std::uint32_t time_base = 0;
  std::uint32_t rtp_clock = 0;
  double ratio = 0;     // RTP clock ticks per time-base tick
  double duration = 0;  // milliseconds
  int width = 0;
  int height = 0;
  int sample_rate = 0;
  int channels = 0;
  int object_type = 0;
  int cpresent = 0;
  int frames_per_packet = 0;
  // Set by CMP4File::BuildSdp when playback is limited to a range.
  std::uint32_t range_start_offset = 0;
  std::uint32_t range_end_sample = 0;
  std::uint64_t range_time_offset = 0;

  // Back to the state of an absent track.
  void Clear() { *this = tTrackInfo(); }
};

}  // namespace QWVODSESION
