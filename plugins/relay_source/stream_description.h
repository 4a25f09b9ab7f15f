// What Mirrat knows of the talker's two streams, derived once from the
// session description when it opens.
#pragma once

#include <cstdint>
#include <string>

// Stream codec types, the streaming library's numbering.
enum kvr_codec_type : int {
  KVR_CODEC_NONE = 0,
  KVR_CODEC_MP4V_ES = 3,
  KVR_CODEC_JPEG = 4,
  KVR_CODEC_H264 = 5,
  KVR_CODEC_MP4A_LATM = 8,
  KVR_CODEC_MPA = 12,
  KVR_CODEC_AMR = 13,
  KVR_CODEC_SPEEX = 14,
};

struct kvr_video_description {
  int codec_type = KVR_CODEC_NONE;
  int width = 0;
  int height = 0;
  std::uint8_t profile = 0, constraint = 0, level = 0;
  // MP4V-ES: the decoder configuration (at most 128 bytes). H.264: the
  // sprop-parameter-sets text, kept whole so its Base64 parts stay intact.
  std::string config;
  double clock = 0.0;
  int rotation = 0;
};

struct kvr_audio_description {
  int codec_type = KVR_CODEC_NONE;
  int sample_rate = 0;
  int channels = 0;
  std::string config;  // at most 64 bytes
};

constexpr std::size_t kVideoConfigCapacity = 128;
constexpr std::size_t kAudioConfigCapacity = 64;

// Frame sizes come from the network; a size outside these bounds is taken
// as unknown (0), so no buffer is ever sized from it.
constexpr int kMaxFrameSide = 4096;
constexpr std::int64_t kMaxFrameArea = 4096LL * 2160;
bool frame_size_acceptable(std::int64_t width, std::int64_t height);

// Audio rates and channel counts size the audio pin's buffer; outside these
// the stream is taken as unknown.
constexpr int kMaxSampleRate = 384000;
constexpr int kMaxChannels = 8;
