// The two audio configurations that are the first bytes of a frame: the
// AC-3 sync frame start (ATSC A/52) and the MPEG audio frame header
// (ISO/IEC 11172-3, 13818-3 and MPEG 2.5). Pure parsers over byte spans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

struct ac3_header {
  int fscod;
  int frmsizecod;
  int bsid;
  int acmod;
  int lfeon;
  int channels;       // of acmod, plus the LFE channel
  int sample_rate;    // Hz, reduced for bsid 9 to 11
  int bytes_per_sec;  // nominal bit rate / 8
};

// Exactly 7 bytes; refused for fscod 3, frmsizecod 38 and up, bsid 12 and up.
std::optional<ac3_header> parse_ac3_header(const std::uint8_t* data, std::size_t length);

struct mpeg_audio_header {
  int version;  // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
  int layer;    // 1 to 3
  bool crc_present;
  int bit_rate;     // bits per second
  int sample_rate;  // Hz
  int padding;
  bool private_bit;
  int mode;            // 3 single channel
  int mode_extension;
  bool copyright;
  bool original;
  int emphasis;
  int frame_length;       // bytes
  int samples_per_frame;
};

// Exactly 4 bytes; refused for a reserved version, layer, sampling index or
// emphasis, and for the bit-rate indexes 0 (free format) and 15.
std::optional<mpeg_audio_header> parse_mpeg_audio_header(const std::uint8_t* data, std::size_t length);
