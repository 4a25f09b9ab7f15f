// Codec configuration carried in session descriptions and media files:
// the MPEG-4 Visual VOL header, the MPEG-4 AudioSpecificConfig (reader and
// 2-byte builder) and hexadecimal configuration text.
#pragma once

#include <cstddef>
#include <cstdint>

struct tVolHeader {
  int width;
  int height;
  int not_8_bit;
  int reversible_vlc;
  int data_partitioned;
  int resync_marker_disable;
  int scalability;
  int vop_time_increment_resolution;
};

// Finds the first video_object_layer start code (00 00 01 20 to 2F) and
// parses the layer header. 1 when a start code was found (fields read up to
// where the data ended), 0 without one.
int ParseMpeg4VolHeader(const std::uint8_t* data, std::size_t length, tVolHeader* out);

struct tAudioSpecificConfig {
  int audioObjectType;
  int samplingFrequency;  // Hz; 0 for the reserved indexes 13 and 14
  int channelConfiguration;
  int frameLengthFlag;  // GA: 1 for 1024-sample frames, 0 for 960; CELP: isBaseLayer
  int isBWSLayer;
  int CELP_BRS_id;
  int bitsLeft;
  int ExcitationMode;
  int SampleRateMode;
  int FineRateControl;
  int RPE_Configuration;
  int MPE_Configuration;
  int NumEnhLayers;
  int BandwidthScalabilityMode;
  int frameLength;  // samples (CELP)
};

// The standard's samplingFrequencyIndex table (0 to 12), -1 when not there.
int AacSamplingIndex(int rate);
int AacSamplingRate(int index);

// Writes the 2-byte AudioSpecificConfig (object type, rate index, channels,
// three zero bits). 1 and *length 2; 0 and *length 0 when the rate is not
// one of the thirteen standard rates or the output has less than 2 bytes.
int MakeAacConfig(std::uint8_t* out, int object_type, int sampling_rate, int channels, int* length);

// Reads an AudioSpecificConfig; a read past the end keeps the fields read so
// far. 1 when at least the object type, rate and channels were read.
int ParseMpeg4AudioConfig(const std::uint8_t* data, std::size_t length, tAudioSpecificConfig* out);

bool IsGaObjectType(const tAudioSpecificConfig& config);

// The audio object type of the first program's first layer in an LATM
// StreamMuxConfig (the bytes of an MP4A-LATM fmtp "config"); 0 when the
// bytes end early or the stream mux version is not one the standard gives.
int AacObjectTypeOfStreamMuxConfig(const std::uint8_t* data, std::size_t length);

// Decodes hexadecimal text. *out null: a buffer of strlen(text) + 1 zeroed
// bytes is allocated (new[], the caller deletes it) and the capacity is
// strlen(text). Reads at most 2 x capacity characters; *capacity_length
// becomes the number of whole bytes. 0 for a character that is not a
// hexadecimal digit (nothing is allocated then) or a failed allocation.
int HexConfigToBytes(std::uint8_t** out, const char* text, int* capacity_length);
