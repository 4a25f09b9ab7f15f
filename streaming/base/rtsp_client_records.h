// The records that the RTSP client functions take and give: the binary
// contract between the streaming library and the RTSP source plug-in.
// Field order and integer widths are fixed; pointer fields are native
// pointers, so the offsets below are those of the 64-bit build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/net/winsock.h"

// Codec numbers carried in codec_type (encoding names compared without
// regard to case).
enum RtspCodecType {
  kCodecNone = 0,
  kCodecMp4vEs = 3,
  kCodecJpeg = 4,
  kCodecH264 = 5,
  kCodecMp4aLatm = 8,
  kCodecMpa = 12,
  kCodecAmr = 13,
  kCodecSpeex = 14,
  kCodecPcmu = 15,
  kCodecPcma = 16,
  kCodecMetadata = 18,
};

// The codec number of an rtpmap encoding name; 0 for names without a
// depacketiser (the metadata track is recognised by its media kind).
int RtspCodecTypeFromName(const char* encoding_name);

// Code 1: the session closed; code 2: no media for the receive time-out.
using RTSPClientStateCallback = void (*)(void* user_data, int user_value, int code, int error_code, int sys_error);
// One RTCP application message from the server (payload after the 12-byte
// RTCP header), valid only during the call.
using RTSPClientMessageCallback = void (*)(void* user_data, int user_value, int length, const unsigned char* data);

struct tRtspClientParam {
  std::int32_t mode;  // 0 connect to url; 1 take over the socket of protocol_info
  const char* url;
  const char* remote_ip;
  std::int32_t remote_port;
  const char* key;  // hexadecimal payload cipher key; empty when not enciphered
  const char* clock_start;
  WSAPROTOCOL_INFOA* protocol_info;
  std::int32_t receive_media;
  std::int32_t receive_timeout_ms;
  std::int32_t track_mask;  // bit 0 audio, 1 video, 2 metadata
  RTSPClientStateCallback state_callback;
  RTSPClientMessageCallback message_callback;
  void* user_data;
  std::int32_t user_value;
  std::int32_t auto_play;
  const char* product;
  const char* version;
  const char* user;
  const char* password;
  const char* dump_folder;
  std::int32_t dump_seconds;
};

struct tAudioMediaInfo {
  std::int32_t codec_type;
  std::uint8_t reserved1[16];
  std::int32_t clock_rate;
  std::int32_t channels;
  std::int32_t bit_rate;
  std::uint8_t reserved2[8];
  std::uint8_t config[64];
  std::int32_t config_length;
};

struct tVideoMediaInfo {
  std::int32_t codec_type;
  std::uint8_t reserved1[8];
  std::int32_t width;
  std::int32_t height;
  std::int32_t profile_idc;
  std::int32_t constraint_flags;
  std::int32_t level_idc;
  std::int32_t clock_rate;
  std::uint8_t config[1024];
  std::int32_t config_length;
  double frame_rate;
  std::int32_t rotation;
  std::uint8_t reserved2[12];
};

struct tMetaMediaInfo {
  std::int32_t codec_type;
  std::int32_t reserved[2];
  std::int32_t clock_rate;
};

struct tTrackNetStat {
  std::uint32_t packets;
  std::uint32_t bytes;
  std::uint32_t bytes_this_second;
  std::uint32_t bit_rate;
  std::uint32_t gaps;
  std::uint32_t last_seq;
  std::uint32_t first_time_ms;
  std::uint32_t span_ms;
};

struct tNetStat {
  tTrackNetStat track[3];  // audio, video, metadata
  std::uint32_t total_gaps;
  std::uint32_t packets_this_second;
  std::uint32_t packets_last_second;
  std::uint32_t total_packets;
  std::uint32_t average_bit_rate;
  std::uint32_t bit_rate;
};

static_assert(sizeof(void*) == 8, "the record offsets below are those of the 64-bit build");
static_assert(offsetof(tRtspClientParam, url) == 8 && offsetof(tRtspClientParam, remote_port) == 24 &&
                  offsetof(tRtspClientParam, protocol_info) == 48 && offsetof(tRtspClientParam, receive_media) == 56 &&
                  offsetof(tRtspClientParam, track_mask) == 64 && offsetof(tRtspClientParam, state_callback) == 72 &&
                  offsetof(tRtspClientParam, user_value) == 96 && offsetof(tRtspClientParam, auto_play) == 100 &&
                  offsetof(tRtspClientParam, product) == 104 && offsetof(tRtspClientParam, dump_folder) == 136 &&
                  offsetof(tRtspClientParam, dump_seconds) == 144 && sizeof(tRtspClientParam) == 152,
              "tRtspClientParam layout");
static_assert(offsetof(tAudioMediaInfo, clock_rate) == 20 && offsetof(tAudioMediaInfo, bit_rate) == 28 &&
                  offsetof(tAudioMediaInfo, config) == 40 && offsetof(tAudioMediaInfo, config_length) == 104 &&
                  sizeof(tAudioMediaInfo) == 108,
              "tAudioMediaInfo layout");
static_assert(offsetof(tVideoMediaInfo, width) == 12 && offsetof(tVideoMediaInfo, level_idc) == 28 &&
                  offsetof(tVideoMediaInfo, config) == 36 && offsetof(tVideoMediaInfo, config_length) == 1060 &&
                  offsetof(tVideoMediaInfo, frame_rate) == 1064 && offsetof(tVideoMediaInfo, rotation) == 1072 &&
                  sizeof(tVideoMediaInfo) == 1088,
              "tVideoMediaInfo layout");
static_assert(offsetof(tMetaMediaInfo, clock_rate) == 12 && sizeof(tMetaMediaInfo) == 16, "tMetaMediaInfo layout");
static_assert(sizeof(tTrackNetStat) == 32 && offsetof(tNetStat, total_gaps) == 96 &&
                  offsetof(tNetStat, bit_rate) == 116 && sizeof(tNetStat) == 120,
              "tNetStat layout");
