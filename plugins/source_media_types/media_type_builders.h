// The DirectShow media types of the source plug-ins' output pins, built from
// a stream description: the RTSP source's media-info blocks, the relay-media
// source's own descriptions and the adapter source's stream_format blocks.
// Every builder writes the pin's stored media type and answers whether it
// built one; a malformed description builds nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/media/media_type.h"
#include "plugins/interface/stream_format.h"

struct IBaseFilter;
struct IPin;

// The streaming library's numbering of a track's codec.
enum stream_codec_type : int {
  STREAM_CODEC_MPEG2_VIDEO = 2,
  STREAM_CODEC_MP4V_ES = 3,
  STREAM_CODEC_JPEG = 4,
  STREAM_CODEC_H264 = 5,
  STREAM_CODEC_MP4A_LATM = 8,
  STREAM_CODEC_AC3 = 9,
  STREAM_CODEC_MPEG_AUDIO_HEADER = 10,
  STREAM_CODEC_MPEG_AUDIO_HEADER2 = 11,
  STREAM_CODEC_MPA = 12,
  STREAM_CODEC_AMR = 13,
  STREAM_CODEC_SPEEX = 14,
  STREAM_CODEC_PCMU = 15,
  STREAM_CODEC_PCMA = 16,
};

// Which source the description comes from: the two share the builders but
// differ in a few (see media_type_builders.cc).
enum class description_source { rtsp, relay };

// Configuration areas the descriptions are carried in; a longer length is
// malformed.
constexpr std::size_t kRtspVideoConfigCapacity = 1024;
constexpr std::size_t kRtspAudioConfigCapacity = 64;
constexpr std::size_t kRelayConfigCapacity = 128;

// Picture sizes above this are refused before any sample buffer is sized
// from them.
constexpr int kMaxPictureDimension = 8192;

struct video_description {
  int codec_type = 0;
  int width = 0;
  int height = 0;
  int profile = 0;
  int level = 0;
  int clock_rate = 0;
  const std::uint8_t* config = nullptr;  // bytes, or the text of the parameter sets for H.264
  std::size_t config_length = 0;
  double frame_rate = 0;
  int rotation = 0;  // JPEG only: the trailing word of its format block
};

struct audio_description {
  int codec_type = 0;
  int sample_rate = 0;
  int channels = 0;
  int bit_rate = 0;
  const std::uint8_t* config = nullptr;
  std::size_t config_length = 0;
};

// duration, when given, receives the sample duration in 100 ns units that
// some builders know (0 otherwise).
bool make_video_media_type(const video_description& video, CMediaType* mt,
                           description_source source = description_source::rtsp, REFERENCE_TIME* duration = nullptr);
bool make_audio_media_type(const audio_description& audio, CMediaType* mt,
                           description_source source = description_source::rtsp, REFERENCE_TIME* duration = nullptr);

// The adapter source's one builder for audio and video format ids.
bool make_adapter_media_type(const stream_format& format, CMediaType* mt);

// The 2-byte AudioSpecificConfig of AAC LC at that rate and channel count.
// out must hold *length bytes (at least 2); *length becomes 2. A rate outside
// the standard's thirteen has no 2-byte form: false, *length 0, and the
// MP4A-LATM builders then build no type rather than a wrong rate.
bool make_aac_config(int sample_rate, int channels, std::uint8_t* out, int* length);

// The n-th pin (from 0) of that direction with a reference: S_OK, E_FAIL
// when there is none, E_POINTER for a null filter or output.
HRESULT find_pin_by_direction(IBaseFilter* filter, PIN_DIRECTION direction, int n, IPin** out);
