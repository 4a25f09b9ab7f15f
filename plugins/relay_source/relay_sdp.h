// The session description a talker sends with its lock, read into the two
// media descriptions Mirrat needs and from there into stream descriptions.
// Pure functions over text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plugins/relay_source/stream_description.h"

enum class sdp_media_kind { audio, video, other };

struct sdp_media_description {
  std::string media;
  sdp_media_kind kind = sdp_media_kind::other;
  int port = 0;
  int payload_type = 0;
  std::string encoding;
  int clock_rate = 0;
  int channels = 0;
  std::string profile_level_id;
  int object = 0, bitrate = 0, cpresent = 0, mode = 0;
  std::string config;
  std::string packetization_mode;
  std::string sprop_parameter_sets;
  int width = 0, height = 0;
  int rotation = 0;
  double frame_rate = 0.0;
  int packet_time = 0;
  int bandwidth = 0;
};

struct sdp_record {
  std::string text;
  std::vector<sdp_media_description> media;  // at most two
};

sdp_record parse_relay_sdp(std::string_view text);

kvr_audio_description audio_description_of(const sdp_record& sdp);
kvr_video_description video_description_of(const sdp_record& sdp);

// The two-byte AudioSpecificConfig of AAC LC for a rate and channel count.
std::string make_aac_config(int sample_rate, int channels);
